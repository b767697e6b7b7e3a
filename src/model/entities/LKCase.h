#pragma once

#include "model/entities/LKManagedObjectClass.h"
#include "model/generated/LKCaseGenerated.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace lk {

class LKCaseClass;
class LKNote;
class ManagedObjectContext;

// An item of the source list that gathers notes. The three kinds derive from
// it: a collection (a folder of cases), a manual case (a hand-ordered stack
// that owns its notes) and a smart case (a stored query over all notes).
//
// Every kind answers the same questions: which notes it holds, how many,
// how many are due, which cases lie at and below it. The kinds answer them
// by overriding the virtual members below; the counts that are expensive
// (manual and smart cases) are cached here per object and dropped by
// clearCounts() whenever what a case contains or what is due changes.
class LKCase : public generated::LKCase
{
public:
    using generated::LKCase::LKCase;

    // Registers LKCase with its class side (LKCaseClass). Every concrete kind
    // registers a class side derived from LKCaseClass too, so that the
    // class operations below work on it.
    static void registerEntityClass();

    // The class side of the entity named `entityName` in the context's
    // model; null without a context or when that entity is not a case.
    static const LKCaseClass *caseClass(const QString &entityName, ManagedObjectContext *context);

    // --- What a case holds (each kind overrides these) ----------------------
    // (The entity is abstract, so these bodies only keep the class concrete
    // for the generated registration: no case, empty, the case alone.)
    // The distinct notes of the case, in no particular order.
    virtual QList<LKNote *> notes() const { return {}; }
    // The notes in the case's own order; here `notes` by creation date.
    virtual QList<LKNote *> orderedNotes() const;
    virtual quint64 countOfNotes() const { return 0; }
    // Here: the notes whose isDueForStudy holds, counted every time.
    virtual quint64 countOfNotesDueForStudy() const;
    // The case itself and every case below it.
    virtual QList<LKCase *> descendentCases() const;
    // The same in pre-order: the case, then each child's own list in order.
    virtual QList<LKCase *> orderedDescendentCases() const;
    virtual bool ownsContainedNotes() const { return false; }
    virtual bool canContainDescendentCases() const { return false; }

    // --- Cached counts -------------------------------------------------------
    // Empty when not cached. The kinds that cache fill them.
    std::optional<quint64> cachedNoteCount() const { return m_cachedNoteCount; }
    std::optional<quint64> cachedDueNoteCount() const { return m_cachedDueNoteCount; }
    // Both counts (notes, due notes) as far as they are known without
    // counting: here the cached ones, both or none; a collection knows its
    // sums only when every case below it knows its own.
    virtual std::optional<std::pair<quint64, quint64>> knownCounts() const;
    // Fills both caches with counts made elsewhere (counted for many cases
    // at once, off the main thread).
    void setCachedCounts(quint64 notes, quint64 dueNotes);
    // Goes up with every clearCounts(): a count begun before it went up
    // counted what the case held before, and is not to be kept.
    quint64 countsEpoch() const { return m_countsEpoch; }
    void clearCounts();
    // Here: clearCounts(). Smart cases also drop their result.
    virtual void refresh();

    // --- Source-list icon --------------------------------------------------
    // The image set on the case (standard cases); otherwise the application
    // image "SL<kind>.png" of the case's kind, looked up on every call.
    QImage icon() const;
    QImage highlightedIcon() const { return icon(); }
    void setIcon(const QImage &icon) { m_icon = icon; }
    void setHighlightedIcon(const QImage &icon) { m_highlightedIcon = icon; }

    // --- Place in the tree -----------------------------------------------------
    // The collections above the case, nearest first, the case excluded.
    QList<LKCase *> ancestorCases() const;
    // "00002 00013": the order index of each ancestor from the root down and
    // then the case's own, five digits each, one space between. Sorting by
    // it sorts cases in tree order.
    QString pathOfOrderIndexes() const;
    static const QString PathOfOrderIndexesKey; // "pathOfOrderIndexes", also through valueForKey
    QVariant valueForKey(const QString &key) const override;
    // Moves the case into `collection` (null: to the root) and closes the
    // gap it leaves among its former siblings. Cycles are checked by
    // LKCollectionCase::addCase, the way to move a case the user asked for.
    void changeCollection(LKCollectionCase *collection);

    LKManagedObject *parentForIndexing() const override;

    // An application image by name (":/images/<name>"); null when missing.
    static QImage applicationImageNamed(const QString &name);

    // --- Class operations on the LKCase entity (all kinds) ---------------------
    // See LKCaseClass for their meaning; these use the abstract entity.
    static LKCase *fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context);
    static QList<LKCase *> rootCasesInManagedObjectContext(ManagedObjectContext *context);
    static QList<LKCase *> rootUserCasesInManagedObjectContext(ManagedObjectContext *context);
    static QList<LKCase *> allCasesDescendentFromCase(LKCase *aCase, ManagedObjectContext *context);
    static QList<LKCase *> allCasesInManagedObjectContext(ManagedObjectContext *context);
    static QList<LKCase *> allUserCasesInManagedObjectContext(ManagedObjectContext *context);
    static void clearCountsOfAllCasesInManagedObjectContext(ManagedObjectContext *context);

    // The cases at or below the given ones that cannot hold cases, each once,
    // in the order met walking each given case in pre-order.
    static QList<LKCase *> uniqueLeafCasesDescendentFromCases(const QList<LKCase *> &cases);
    // The ordered notes of those leaf cases, concatenated in leaf order; a
    // note standing in two leaves is listed twice.
    static QList<LKNote *> notesInUniqueLeafCasesDescendentFromCases(const QList<LKCase *> &cases);

    // True when any prompt/response pair of the note is marked due.
    static bool noteIsDueForStudy(const LKNote *note);

protected:
    void awakeFromInsert() override;
    void willSave() override;

    void setCachedNoteCount(std::optional<quint64> count) { m_cachedNoteCount = count; }
    void setCachedDueNoteCount(std::optional<quint64> count) { m_cachedDueNoteCount = count; }

private:
    QImage m_icon;
    QImage m_highlightedIcon;
    std::optional<quint64> m_cachedNoteCount;
    std::optional<quint64> m_cachedDueNoteCount;
    quint64 m_countsEpoch = 0;
};

// The class side shared by every kind of case. Each operation works on the
// entity of the class it was made for, whose fetches include its
// sub-entities (LKCase: all cases; LKManualCase: manual cases only).
class LKCaseClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;

    // The last case of the entity with the unique id, or null.
    LKCase *fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context) const;
    // Makes a case a standard one: not user-created, not editable, not removable.
    virtual void configureStandardCase(LKCase *aCase) const;
    // The standard case with the id, inserted and configured when missing
    // (an existing one keeps its title); its icons are set every time from
    // the image named after the id ("LKAllNotesSmartCase" on LKSmartCase:
    // SLAllNotes.png). Null without a context or for an abstract entity.
    LKCase *standardCaseWithUniqueId(const QString &uniqueId, const QString &title,
                                     ManagedObjectContext *context) const;
    // The icon name of a standard case's id for this class.
    QString standardIconNameForUniqueId(const QString &uniqueId) const;

    // Cases without a collection, by orderIndex.
    QList<LKCase *> rootCasesInManagedObjectContext(ManagedObjectContext *context) const;
    // User-created cases without a collection, by orderIndex.
    QList<LKCase *> rootUserCasesInManagedObjectContext(ManagedObjectContext *context) const;
    // The case followed by every case below it, in pre-order.
    QList<LKCase *> allCasesDescendentFromCase(LKCase *aCase, ManagedObjectContext *context) const;
    // The pre-order expansion of every root (user) case, in root order.
    QList<LKCase *> allCasesInManagedObjectContext(ManagedObjectContext *context) const;
    QList<LKCase *> allUserCasesInManagedObjectContext(ManagedObjectContext *context) const;
    void clearCountsOfAllCasesInManagedObjectContext(ManagedObjectContext *context) const;

    bool reindexParentlessInstances() const override { return true; }
    // Renumbers the root user cases (always of the LKCase entity).
    void reindexParentlessInstancesInManagedObjectContext(ManagedObjectContext *context) const override;

protected:
    QList<LKCase *> fetchCases(const PredicatePtr &predicate, ManagedObjectContext *context,
                               bool byOrderIndex) const;
};

} // namespace lk
