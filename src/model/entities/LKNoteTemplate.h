#pragma once

#include "model/entities/LKManagedObjectClass.h"
#include "model/generated/LKNoteTemplateGenerated.h"

#include <QList>
#include <QString>

namespace lk {

class LKNote;
class ManagedObjectContext;

// A stored pattern for new notes: the property list of a model note (its
// facets with their roles and settings, without their content) under a
// title. The default templates come from the resource "DefaultNoteTemplates"
// and are renewed from it at every load; a default template's uniqueId is
// its unlocalized title, so the same default made on two devices merges
// into one after a sync. User templates are made by the note editor.
class LKNoteTemplate : public generated::LKNoteTemplate
{
public:
    using generated::LKNoteTemplate::LKNoteTemplate;

    static void registerEntityClass();

    static const QString LocalizedTitleKey;                      // "localizedTitle"
    static const QString DefaultNoteTemplateUniqueIdentifierKey; // "LKDefaultNoteTemplateUniqueIdentifier"
    static const QString FallbackDefaultUniqueId;                // "Question and Answer"
    static const QString DefaultTemplatesResource;               // ":/DefaultNoteTemplates.plist"
    static const QString StringsTableResource;                   // ":/DefaultNoteTemplates.strings"

    // Sets the note's attributes and relationships in place from the
    // template, then has the note rebuild its prompt/response pairs.
    void applyToNote(LKNote *note) const;

    // A default template's title through the "DefaultNoteTemplates" strings
    // table (the title itself when the table has none); a user template's
    // own title.
    QString localizedTitle() const;
    // Sets the title, announced as a change of "localizedTitle".
    void setLocalizedTitle(const QString &title);

    // --- Class operations ------------------------------------------------------
    // The template whose uniqueId is the user default
    // "LKDefaultNoteTemplateUniqueIdentifier", or "Question and Answer" when
    // that is unset; null when there is none or without a context.
    static LKNoteTemplate *defaultNoteTemplateInManagedObjectContext(ManagedObjectContext *context);
    // Creates the default templates the resource lists and renews those
    // whose property list or position changed; unchanged ones are not
    // written. Not undoable.
    static void makeDefaultTemplatesInManagedObjectContext(ManagedObjectContext *context);
    // Same, from an already read list (entries {"title", "propertyList"}).
    static void makeDefaultTemplatesFromList(const QVariantList &entries, ManagedObjectContext *context);
    // 0 without a context or when the count fails.
    static quint64 countOfNoteTemplatesInManagedObjectContext(ManagedObjectContext *context);
    // By orderIndex.
    static QList<LKNoteTemplate *> allNoteTemplatesInManagedObjectContext(ManagedObjectContext *context);
    // The localized name of a default title.
    static QString localizedDefaultTitle(const QString &title);

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
};

// Class side: duplicates (one default template made on two devices) are
// merged after a sync, the older one surviving with the cases of both.
class LKNoteTemplateClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const override;
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override;
};

} // namespace lk
