#pragma once

#include "model/entities/LKManagedObjectClass.h"
#include "model/generated/LKTagGenerated.h"

#include <QStringList>

namespace lk {

// A free label that any number of notes carry. Tags are found by label
// ignoring case, and take the capitalisation last typed.
class LKTag : public generated::LKTag
{
public:
    using generated::LKTag::LKTag;

    // Registers the class with its class side.
    static void registerEntityClass();

    // --- Class operations (null or empty without a context) ---------------
    // The tag whose label equals the given one ignoring case (one with the
    // very same label first), else a new tag; either way relabelled with
    // the given text. The label is compared as text: "*" and "?" typed in a
    // label are ordinary characters, never wildcards. Null for an empty label.
    static LKTag *tagWithLabel(const QString &label, ManagedObjectContext *context);
    // The labels of all tags, ascending.
    static QStringList allTagLabelsInManagedObjectContext(ManagedObjectContext *context);
    // Tags that no note carries.
    static QList<LKTag *> unusedTagsInManagedObjectContext(ManagedObjectContext *context);

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
};

// Merges tags with the very same label (case counts) after a sync merge;
// the older tag survives and takes over the notes of the other.
class LKTagClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    void performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const override;
    LKManagedObject *mergeObject(LKManagedObject *first, LKManagedObject *second) const override;
};

} // namespace lk
