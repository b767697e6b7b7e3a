// The class side of LKSmartCase: the nine standard cases the library makes at
// every load, and the look-ups by their fixed ids.

#include "model/entities/LKSmartCase.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>

namespace lk {

// The standard smart cases come from one static table whose rows hold an id, a title key, a
// predicate and, for some, a sort order and refresh triggers. Creation walks the table and hands
// each id with its translated title to the class side of the entity. configureStandardCase finds
// the row again through the case's uniqueId and copies its settings onto the object, so the id is
// what ties a stored object to its row. The look-ups at the end go by id alone and configure
// nothing, so they are of use once the cases have been created.
const QString LKSmartCase::AllNotesCaseId = QStringLiteral("LKAllNotesSmartCase");
const QString LKSmartCase::LooseNotesCaseId = QStringLiteral("LKLooseNotesSmartCase");
const QString LKSmartCase::TrashCaseId = QStringLiteral("LKTrashSmartCase");
const QString LKSmartCase::DueForStudyCaseId = QStringLiteral("LKDueForStudySmartCase");
const QString LKSmartCase::RecentlyStudiedCaseId = QStringLiteral("LKRecentlyStudiedSmartCase");
const QString LKSmartCase::LastWrongCaseId = QStringLiteral("LKLastWrongSmartCase");
const QString LKSmartCase::RecentlyAddedCaseId = QStringLiteral("LKRecentlyAddedSmartCase");
const QString LKSmartCase::LastImportCaseId = QStringLiteral("LKLastImportSmartCase");
const QString LKSmartCase::FlaggedCaseId = QStringLiteral("LKFlaggedSmartCase");

namespace {

struct StandardCase
{
    // An address, not a copy: the text is read only when standardCaseNamed or the creation loop
    // dereferences it.
    const QString *id;
    const char *title; // key of the translations
    // Goes through QString::fromLatin1 and is parsed anew for each case configured, so keep it
    // within Latin-1.
    const char *predicate;
    QList<SortDescriptor> order; // empty: the default order
    // When empty, configureStandardCase leaves the triggers of the case as they are.
    QStringList refreshTriggers;
};

// Built at the first call and shared afterwards; C++ guarantees that a local static is initialised
// once even when threads race for it. The order of the rows is also the order of the list that the
// creation method returns.
const QList<StandardCase> &standardCases()
{
    using S = SortDescriptor;
    // Apart from Trash itself, each predicate starts with "isTrash = NO", so a flagged note moved
    // to the trash leaves Flagged and shows up in Trash alone. A new row needs the same clause to
    // keep that rule.
    static const QList<StandardCase> table = {
        {&LKSmartCase::AllNotesCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "All Notes"),
         "isTrash = NO",
         {S(QStringLiteral("creationDate"), true)},
         {}},
        {&LKSmartCase::LooseNotesCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Loose Notes"),
         "isTrash = NO AND noteOccurrences.@count = 0",
         {S(QStringLiteral("lastModifiedDate"), false)},
         {}},
        {&LKSmartCase::TrashCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Trash"),
         "isTrash = YES",
         {S(QStringLiteral("lastModifiedDate"), false)},
         {}},
        // Earliest due date first; notes with nothing due come last.
        {&LKSmartCase::DueForStudyCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Due for Study"),
         "isTrash = NO AND ANY facetPermutations.scheduleProgress.isDueForStudy = YES",
         {S(QStringLiteral("nextDueForStudyDate"), true, S::Comparator::Compare, true)},
         {LKSmartCase::DueNotesDidUpdateNotification}},
        {&LKSmartCase::RecentlyStudiedCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Recently Studied"),
         "isTrash = NO AND ANY facetPermutations.mostRecentlyStudiedDate > $TWODAYSAGO",
         {S(QStringLiteral("lastStudiedDate"), false)},
         {}},
        {&LKSmartCase::LastWrongCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Recently Incorrect"),
         "isTrash = NO AND numberOfConsecutiveIncorrectResponses > 0",
         {},
         {}},
        {&LKSmartCase::RecentlyAddedCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Recently Added"),
         "isTrash = NO AND creationDate > $TWODAYSAGO",
         {},
         {}},
        {&LKSmartCase::LastImportCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Last Import"),
         "isTrash = NO AND wasInLastImport = YES",
         {},
         {}},
        {&LKSmartCase::FlaggedCaseId,
         QT_TRANSLATE_NOOP("LKSmartCase", "Flagged"),
         "isTrash = NO AND isFlagged = YES",
         {},
         {}},
    };
    return table;
}

// Compares the texts, not the pointers, and case counts. The result points into the static table,
// so it stays valid without being owned; null means that the id is not a standard one.
const StandardCase *standardCaseNamed(const QString &id)
{
    for (const StandardCase &c : standardCases()) {
        if (*c.id == id)
            return &c;
    }
    return nullptr;
}

// May be null; both callers test for that and then give back null or an empty list.
const LKCaseClass *smartCaseClass(ManagedObjectContext *context)
{
    return LKCase::caseClass(LKSmartCase::EntityName, context);
}

} // namespace

// Picks the first store of type "InMemory" in the coordinator's order. Null stands for a missing
// context as well as for a context without such a store.
PersistentStore *LKSmartCase::inMemoryStore(ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    for (PersistentStore *store : context->persistentStoreCoordinator()->persistentStores()) {
        if (store->type() == QLatin1String("InMemory"))
            return store;
    }
    return nullptr;
}

// The class side hands back a general case; the cast turns one that is not a smart case into null,
// the same answer as for an unknown id.
LKSmartCase *LKSmartCase::fetchCaseWithUniqueId(const QString &uniqueId, ManagedObjectContext *context)
{
    const LKCaseClass *cls = smartCaseClass(context);
    return cls ? dynamic_cast<LKSmartCase *>(cls->fetchCaseWithUniqueId(uniqueId, context)) : nullptr;
}

// Needs the uniqueId to be set already, since the row is found by it. The base configuration runs
// before the row is applied, so the settings of the row have the last word.
void LKSmartCaseClass::configureStandardCase(LKCase *aCase) const
{
    auto *smartCase = dynamic_cast<LKSmartCase *>(aCase);
    if (!smartCase)
        return;
    LKCaseClass::configureStandardCase(aCase);
    const StandardCase *row = standardCaseNamed(smartCase->uniqueId());
    // Without a row there is no predicate to give the case. The base configuration has already run
    // when this throws.
    if (!row)
        throw LKException(
            QStringLiteral("Unknown case id %1 in configureStandardCase").arg(smartCase->uniqueId()));

    // Standard cases are rebuilt at every load: they must never reach the
    // library file or another device.
    ManagedObjectContext *context = smartCase->managedObjectContext();
    // Assigns only when the store differs, so a case already in memory is not moved again when it
    // is configured once more. Without an in-memory store the configuration still goes on, after a
    // warning.
    if (PersistentStore *store = LKSmartCase::inMemoryStore(context)) {
        if (smartCase->objectID().persistentStore() != store)
            context->assignObjectToPersistentStore(smartCase, store);
    } else if (context) {
        qCWarning(lcModel) << "No in-memory store for the standard smart case" << smartCase->uniqueId();
    }
    // Stands outside the branch above because it applies whichever store the case ended in.
    smartCase->setExcludeFromSync(true);

    // No date is passed in for $TWODAYSAGO: it is left in the text as a variable, so the moment of
    // configuration is not frozen into the case.
    smartCase->setBindablePredicate(Predicate::withFormat(QString::fromLatin1(row->predicate)));
    // An empty order is not written, so the case keeps what it has. Recently Incorrect, Recently
    // Added, Last Import and Flagged take this path.
    if (!row->order.isEmpty())
        smartCase->setStoredSortDescriptors(row->order);
    if (!row->refreshTriggers.isEmpty())
        smartCase->setRefreshTriggeringNotifications(row->refreshTriggers);
}

// The cases come in table order, but a row that yields no smart case is skipped. Find a case in
// the list by its id, not by its position.
QList<LKSmartCase *>
LKSmartCase::createStandardSmartCasesInManagedObjectContext(ManagedObjectContext *context)
{
    QList<LKSmartCase *> cases;
    const LKCaseClass *cls = smartCaseClass(context);
    if (!cls)
        return cases;
    for (const StandardCase &row : standardCases()) {
        // The context string must equal the one in the QT_TRANSLATE_NOOP entries, or the English
        // source text comes back. Translators have to be installed before this call, since the
        // title is translated here and not looked up later.
        const QString title = QCoreApplication::translate("LKSmartCase", row.title);
        if (auto *c = dynamic_cast<LKSmartCase *>(cls->standardCaseWithUniqueId(*row.id, title, context)))
            cases.append(c);
    }
    return cases;
}

// This look-up and those below differ only in the id. Each call asks the class side again, as no
// pointer is kept here, and the translated title plays no part in finding the case.
LKSmartCase *LKSmartCase::allNotesCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(AllNotesCaseId, context);
}

LKSmartCase *LKSmartCase::looseNotesCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(LooseNotesCaseId, context);
}

LKSmartCase *LKSmartCase::trashedNotesCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(TrashCaseId, context);
}

LKSmartCase *LKSmartCase::dueForStudyCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(DueForStudyCaseId, context);
}

LKSmartCase *LKSmartCase::recentlyStudiedCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(RecentlyStudiedCaseId, context);
}

LKSmartCase *LKSmartCase::lastWrongCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(LastWrongCaseId, context);
}

LKSmartCase *LKSmartCase::recentlyAddedCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(RecentlyAddedCaseId, context);
}

LKSmartCase *LKSmartCase::lastImportCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(LastImportCaseId, context);
}

LKSmartCase *LKSmartCase::flaggedCaseInManagedObjectContext(ManagedObjectContext *context)
{
    return fetchCaseWithUniqueId(FlaggedCaseId, context);
}

} // namespace lk
