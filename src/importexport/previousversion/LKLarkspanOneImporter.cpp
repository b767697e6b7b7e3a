/*
 * Copies an old store into the library through a context that is a child of the main context.
 * Cases are made first and remembered by their old keys, then the notes find their cases by those
 * keys. Notes of a library are pushed into the main context in portions, and the ids of what was
 * pushed are kept so that a failure can delete it there. A scope object in importFromPath ends the
 * run on each path out, putting the main context's undo manager back and emptying the maps.
 * Settings read from old preference files fill in what an item or its collection does not decide
 * itself.
 */
#include "importexport/previousversion/LKLarkspanOneImporter.h"

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedUnarchiver.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/ImageIntake.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/UndoManager.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/MediaProbe.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"
#include "study/scheduling/LKRegularScheduleProgress.h"
#include "study/scheduling/LKRegularStudyScheduler.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKTargetedScheduleProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace lk {

namespace {

using Entity = LKLarkspanOneStore::Entity;
using OldObject = LKLarkspanOneStore::Object;

// Both intervals count old items: progress is reported at every 20th, and a library import saves
// at every 100th.
constexpr qint64 ProgressInterval = 20;
constexpr qint64 SaveInterval = 100;

Error unexpectedSaveError()
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("An unexpected error occurred while saving imported data."));
}

// The old image class keeps its picture under keys we were never told;
// its first data value that decodes as an image is the picture.
class OldImage : public KeyedCoding
{
public:
    QString classNameForArchiver() const override { return QStringLiteral("CSGImage"); }
    // Objects of this class are decoded here and not written, so encoding has nothing to do.
    void encodeWithCoder(KeyedArchiver &) const override {}
    QImage image;
};

// Built once, on first use, and shared by later calls; the language makes the initialisation of a
// local static wait for other threads.
const ArchiveClassRegistry &oldImageRegistry()
{
    static const ArchiveClassRegistry registry = [] {
        ArchiveClassRegistry made;
        made.registerClass(QStringLiteral("CSGImage"), [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
            auto image = std::make_shared<OldImage>();
            for (const QString &key : coder.allKeys()) {
                if (!coder.containsDataForKey(key))
                    continue;
                const QImage decoded = ImageIntake::decode(coder.decodeDataForKey(key)).image;
                if (!decoded.isNull()) {
                    image->image = decoded;
                    break;
                }
            }
            // When no key gave a picture the object still comes back, with a null image;
            // decodeImageContent passes that on and addImageMedia logs it and leaves the picture
            // out.
            return image;
        });
        return made;
    }();
    return registry;
}

// Runs on the main thread and waits, as the main context must only be
// touched there.
void onMain(LKLibrary *library, const std::function<void()> &fn)
{
    // Callers hand in lambdas that capture their locals by reference, which works because this
    // call does not return before fn has run.
    library->environment().mainExecutor().runOnMainAndWait(fn);
}

} // namespace

QStringList LKLarkspanOneImporter::importTypes()
{
    return {QStringLiteral("larkspan"), QStringLiteral("larkspanlib")};
}

// --- Defaults ----------------------------------------------------------------------

void LKLarkspanOneImporter::setDefaultsForFileType(const QString &extension, const Paths &paths)
{
    // The reset comes first so that nothing from an earlier run of the same importer carries over.
    // An archive stops after it: its notes are not reversible, its text is plain, and its empty
    // schedule id leads schedulerForScheduleId to long-term study.
    m_notesAreReversibleDefault = false;
    m_textIsHTMLDefault = false;
    m_learningScheduleIdDefault.clear();
    if (extension.compare(QLatin1String("larkspanlib"), Qt::CaseInsensitive) != 0)
        return;

    // The previous version spelled the HTML key both ways.
    const QStringList htmlKeys = {QStringLiteral("AllowXMLTagsInNotes"),
                                  QStringLiteral("AllowXMLTagsInNote")};
    const auto read = [](const QString &path) -> QVariantMap {
        const QFileInfo info(path);
        // A link, a missing file and a property list whose root is not a map all give an empty
        // map, so the lookups further down find nothing and the defaults stay.
        if (!info.isFile() || info.isSymLink())
            return {};
        const QVariant root = PropertyList::fromFile(path);
        return root.typeId() == QMetaType::QVariantMap ? root.toMap() : QVariantMap();
    };
    const QDir folder(paths.configDirectory());
    QVariantMap preferences;
    bool found = false;
    const QString first = folder.filePath(QStringLiteral("com.tarnwick.larkspan.mac.plist"));
    if (QFileInfo(first).isFile()) {
        preferences = read(first);
        // This file counts as found when it holds at least one of the five keys. If it exists
        // without any of them, the search goes on to the other two files, and their content
        // replaces what was read here.
        for (const QString &key : QStringList{QStringLiteral("reversible"), QStringLiteral("viewingTime"),
                                              QStringLiteral("learningScheduleUniqueId")} +
                                      htmlKeys)
            found = found || preferences.contains(key);
    }
    for (const QString &name : {QStringLiteral("com.brevane.larkspan.plist"),
                                QStringLiteral("com.tarnwick.larkspanvimble.mac.plist")}) {
        if (found)
            break;
        const QString path = folder.filePath(name);
        if (QFileInfo(path).isFile()) {
            preferences = read(path);
            // Unlike the first file, these two need no known key: the first of them that exists
            // ends the search, even when read() returned an empty map.
            found = true;
        }
    }
    if (!found)
        return;
    const QVariant reversible = preferences.value(QStringLiteral("reversible"));
    // The stored value must be a real boolean; a number or a string leaves notes not reversible.
    m_notesAreReversibleDefault = reversible.typeId() == QMetaType::Bool && reversible.toBool();
    // The first spelling that holds a boolean decides. With true under the first key and false
    // under the second the text is HTML; with a string under the first, the second is asked.
    for (const QString &key : htmlKeys) {
        const QVariant html = preferences.value(key);
        if (html.typeId() == QMetaType::Bool) {
            m_textIsHTMLDefault = html.toBool();
            break;
        }
    }
    const QVariant schedule = preferences.value(QStringLiteral("learningScheduleUniqueId"));
    if (schedule.typeId() == QMetaType::QString)
        m_learningScheduleIdDefault = schedule.toString();
}

// --- The import --------------------------------------------------------------------

bool LKLarkspanOneImporter::importFromPath(const QString &path, LKLibrary *library, Error *error)
{
    // 1-2. The kind of store by its extension.
    const QString extension = QFileInfo(path).suffix().toLower();
    // An extension of another kind is answered with an exception, not with false and an error, and
    // before any progress is reported. The suffix was lowercased above, so "LARKSPAN" is taken as
    // well.
    LKLarkspanOneStore::Kind kind;
    if (extension == QLatin1String("larkspan"))
        kind = LKLarkspanOneStore::Kind::Archive;
    else if (extension == QLatin1String("larkspanlib"))
        kind = LKLarkspanOneStore::Kind::Library;
    else
        throw LKException(QStringLiteral("Invalid file type in importFromPath:..."));
    reportProgress(0.0);
    // Each return below passes through here, so progress ends at 1.0 on failure too, and the
    // caller's error is written on failure alone and may be null.
    const auto answer = [&](bool ok, const Error &failure) {
        if (!ok && error)
            *error = failure;
        reportProgress(1.0);
        return ok;
    };
    LKManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return answer(false, unexpectedSaveError());
    // This flag decides whether creation dates and unique ids are carried over and whether notes
    // are saved in portions; an archive gets neither.
    m_importingFromLibrary = kind == LKLarkspanOneStore::Kind::Library;
    m_importDate = library->environment().clock().now();
    m_noteCount = 0;

    // 3. The old store, read-only.
    Error failure;
    m_workFolder = LarkspanTwoArchive::makeWorkFolder(library->environment().paths(),
                                                      QStringLiteral("PreviousVersionImport"), &failure);
    if (m_workFolder.isEmpty())
        return answer(false, failure);
    // Declared before the store and therefore destroyed after it: the store is gone by the time
    // the guard ends.
    LarkspanTwoArchive::WorkFolderGuard workGuard(m_workFolder);
    LKLarkspanOneStore::Limits limits = m_storeLimits;
    // Opening can take long, so the store gets the cancellation flag as well. A store that did not
    // open after a cancel is reported as cancelled, whatever error it gave.
    limits.cancelled = cancellationFlag();
    std::unique_ptr<LKLarkspanOneStore> store =
        LKLarkspanOneStore::open(path, kind, m_workFolder, &failure, limits);
    if (!store)
        return answer(false, isCancelled() ? cancelledError() : failure);

    // 4. The import context, without undo.
    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, main);
    context.setUndoManager(nullptr);

    // 6 and 8. The main context keeps nothing to undo from the import, and
    // gets its undo manager back however the import ends. Any failure takes
    // out again what intermediate saves had pushed into the main context.
    struct Scope
    {
        LKLarkspanOneImporter *importer;
        LKLibrary *library;
        LKManagedObjectContext *main;
        ManagedObjectContext &context;
        UndoManager *undo = nullptr;
        // Starts as false so that leaving by an exception is treated as a failure and the pushed
        // objects are taken out.
        bool succeeded = false;
        // Declared after the context and the store, so it runs before they are destroyed;
        // endImport still needs the context to reset it.
        ~Scope() { importer->endImport(library, main, context, undo, succeeded); }
    } scope{this, library, main, context};
    onMain(library, [&] {
        // Changes still pending are processed while the old undo manager is attached, and its
        // actions are then removed with the rest. The user's earlier undo steps are therefore gone
        // after an import: endImport gives back the manager, not its history.
        main->processPendingChanges();
        scope.undo = main->undoManager();
        if (scope.undo)
            scope.undo->removeAllActions();
        main->setUndoManager(nullptr);
    });

    // 5.
    m_numberOfPreexistingParentlessCases = int(LKCase::rootUserCasesInManagedObjectContext(&context).size());
    setDefaultsForFileType(extension, library->environment().paths());

    const bool ok = copyAndSave(*store, context, failure);
    scope.succeeded = ok;
    return answer(ok, failure);
}

// The main context gets its undo manager back however the import ends; a
// failure takes out again what intermediate saves had pushed.
void LKLarkspanOneImporter::endImport(LKLibrary *library, LKManagedObjectContext *main,
                                      ManagedObjectContext &context, UndoManager *undo, bool succeeded)
{
    // This runs from a destructor, where an exception that escaped would end the program, so it is
    // logged instead and the maps below are still emptied.
    try {
        // What was not saved is dropped here, so after a failure only the objects named in
        // m_pushed are left to take out.
        context.reset();
        const QList<ObjectID> pushed = succeeded ? QList<ObjectID>() : m_pushed;
        onMain(library, [&] {
            for (const ObjectID &id : pushed) {
                // Deleting one object may already have deleted others on the list, and an id may
                // no longer be registered; both are passed over.
                if (ManagedObject *object = main->objectRegisteredForID(id); object && !object->isDeleted())
                    main->deleteObject(object);
            }
            // The deletions are processed while no undo manager is attached. With the two calls
            // swapped they could be recorded as something the user can undo.
            main->processPendingChanges();
            main->setUndoManager(undo);
        });
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote()
            << "Failed to restore the library after import:" << exception.what();
    }
    // The first two maps hold pointers to objects of the context, which ends with the import, so
    // they must not outlive the run.
    m_collectionCasesByOldCollection.clear();
    m_manualCasesByOldCase.clear();
    m_oldGroups.clear();
    m_oldCollections.clear();
    m_pushed.clear();
    m_workFolder.clear();
}

// Cases, then notes, then the one save into the main context; false with
// the failure set (a read that stopped is error 100, or the cancel's).
bool LKLarkspanOneImporter::copyAndSave(LKLarkspanOneStore &store, ManagedObjectContext &context,
                                        Error &failure)
{
    bool ok = false;
    try {
        // The order is fixed: manual cases look up their parents among the collections,
        // reindexCases reads both maps, and notes look up the manual cases. Ordering the cases
        // before the notes also means that the first portion saved carries the finished tree.
        copyCaseCollections(store, &context);
        copyManualCases(store, &context);
        reindexCases();
        ok = copyNotes(store, &context, &failure);
        // Catches a cancel that came after the last check inside copyNotes, while the last item
        // was copied; without it the import would still be saved.
        if (ok && isCancelled()) {
            ok = false;
            failure = cancelledError();
        }
        if (ok) {
            ok = context.save(&failure);
            if (!ok)
                qCWarning(lcImportExport).noquote() << "Failed to save:" << failure.toString();
        }
    } catch (const LKLarkspanOneStore::ReadError &stopped) {
        // Handled apart from other exceptions because a read also stops when the store sees the
        // cancellation flag, and the user should then get the cancel's error and not one about an
        // unreadable store.
        qCWarning(lcImportExport).noquote() << "Error reading import store:" << stopped.what();
        ok = false;
        failure = isCancelled() ? cancelledError() : LKLarkspanOneStore::unreadableStoreError();
    } catch (const std::exception &exception) {
        qCWarning(lcImportExport).noquote() << "Exception thrown during import:" << exception.what();
        ok = false;
        failure = unexpectedSaveError();
    }
    // A false result always comes with an error, even when the failing step supplied none.
    if (!ok && failure.isNull())
        failure = unexpectedSaveError();
    return ok;
}

// Title and sync setting come over from both kinds of store. Creation date and unique id come from
// a library alone, and just when the old object has them; otherwise the new case keeps what it got
// when it was inserted.
void LKLarkspanOneImporter::copyCommonCaseValues(const OldObject &old, LKCase *made) const
{
    made->setTitle(old.string(QStringLiteral("name")));
    made->setIncludeInWiFiSync(old.boolean(QStringLiteral("syncWithTouchDevice")));
    if (!m_importingFromLibrary)
        return;
    if (const auto created = old.date(QStringLiteral("creationDate")))
        made->setCreationDate(*created);
    const QString uniqueId = old.string(QStringLiteral("uniqueId"));
    if (!uniqueId.isEmpty())
        made->setUniqueId(uniqueId);
}

void LKLarkspanOneImporter::copyCaseCollections(LKLarkspanOneStore &store, ManagedObjectContext *context)
{
    // All groups are made before any is given its parent, because a child may be listed ahead of
    // its parent. A parent key of 0 stands for the top level.
    const QList<OldObject> groups = store.objects(Entity::CollectionGroup);
    for (const OldObject &old : groups) {
        auto *made = context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
        copyCommonCaseValues(old, made);
        m_collectionCasesByOldCollection.insert(old.key, made);
        m_oldGroups.insert(old.key, {old.reference(QStringLiteral("group")), made->title()});
    }
    // A damaged store may make a group its own ancestor; such a group goes
    // to the top level rather than into a loop.
    const auto leadsToLoop = [&](qint64 start) {
        // Follows the parents up from start. If groups 1 and 2 name each other, start 1 goes to 2
        // and back to 1, which is a loop. A group 3 below them never meets itself again, so the
        // step limit ends the walk with a key other than 0, and that counts as a loop too.
        qint64 at = m_oldGroups.value(start).parent;
        for (qsizetype steps = 0; at != 0 && steps <= m_oldGroups.size(); ++steps) {
            if (at == start)
                return true;
            at = m_oldGroups.value(at).parent;
        }
        return at != 0;
    };
    for (auto it = m_oldGroups.begin(); it != m_oldGroups.end(); ++it) {
        // Parents are cut while the walk goes on, and later checks see the earlier cuts. Of two
        // groups that name each other, the one visited first goes to the top level and the other
        // stays below it. A parent key without a group is cut as well.
        if (it->parent != 0 &&
            (!m_collectionCasesByOldCollection.contains(it->parent) || leadsToLoop(it.key())))
            it->parent = 0;
    }
    // Linking waits until all loops are cut, so changeCollection never gets a parent that would
    // close a circle.
    for (auto it = m_oldGroups.cbegin(); it != m_oldGroups.cend(); ++it) {
        if (it->parent != 0)
            m_collectionCasesByOldCollection.value(it.key())->changeCollection(
                m_collectionCasesByOldCollection.value(it->parent));
    }
    context->processPendingChanges();
}

LKStudyScheduler *LKLarkspanOneImporter::schedulerForScheduleId(const QString &identifier,
                                                                ManagedObjectContext *context)
{
    // The empty id belongs to this list, so a case for which no schedule was named gets long-term
    // study.
    static const QStringList longTerm = {QString(), QStringLiteral("StandardSchedule"),
                                         QStringLiteral("IntenseSchedule"),
                                         QStringLiteral("VeryIntenseSchedule")};
    // The values are periods in days: "WeeklySchedule" makes a regular scheduler with a period of
    // 7 days, and a month counts as 30.
    static const QHash<QString, double> regular = {{QStringLiteral("DailySchedule"), 1.0},
                                                   {QStringLiteral("WeeklySchedule"), 7.0},
                                                   {QStringLiteral("MonthlySchedule"), 30.0},
                                                   {QStringLiteral("YearlySchedule"), 365.0}};
    if (longTerm.contains(identifier.isEmpty() ? QString() : identifier))
        return LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::LongTermStudyMode, context);
    const auto days = regular.constFind(identifier);
    // An unknown id gives no scheduler, and copyManualCases then leaves the new case's scheduler
    // as it is.
    if (days == regular.cend())
        return nullptr;
    auto *scheduler = dynamic_cast<LKRegularStudyScheduler *>(
        LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::RegularStudyMode, context));
    if (scheduler)
        scheduler->setTimePeriodInDays(*days);
    return scheduler;
}

void LKLarkspanOneImporter::copyManualCases(LKLarkspanOneStore &store, ManagedObjectContext *context)
{
    // Collections refer to a schedule by its key in the old store, while schedulerForScheduleId
    // works on the unique id, so this map joins the two.
    QHash<qint64, QString> scheduleIds;
    for (const OldObject &schedule : store.objects(Entity::LearningSchedule))
        scheduleIds.insert(schedule.key, schedule.string(QStringLiteral("uniqueId")));
    LKNoteTemplate *noteTemplate = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context);
    for (const OldObject &old : store.objects(Entity::ManualKnowledgeCollection)) {
        auto *made = context->insert<LKManualCase>(LKManualCase::EntityName);
        made->setNoteTemplate(noteTemplate);
        copyCommonCaseValues(old, made);

        QString scheduleId = m_learningScheduleIdDefault;
        const qint64 schedule = old.reference(QStringLiteral("learningSchedule"));
        // A collection's own schedule counts when the override is set and the key is known; in any
        // other case the default from the preferences applies. With an override to a schedule
        // whose id is "DailySchedule", the case gets a period of 1 day whatever the default says.
        if (old.boolean(QStringLiteral("overridesLearningSchedule")) && scheduleIds.contains(schedule))
            scheduleId = scheduleIds.value(schedule);
        if (LKStudyScheduler *scheduler = schedulerForScheduleId(scheduleId, context))
            made->changeStudyScheduler(scheduler);

        const qint64 group = old.reference(QStringLiteral("group"));
        // Group 0 or an unknown key finds no parent, and the case stays at the top level.
        if (LKCollectionCase *parent = m_collectionCasesByOldCollection.value(group))
            made->changeCollection(parent);
        m_manualCasesByOldCase.insert(old.key, made);
        // The reversibility settings have no place on the new case; they are kept here for
        // copyItem, which needs them for each note.
        m_oldCollections.insert(old.key,
                                {group, made->title(), old.boolean(QStringLiteral("overridesReversibility")),
                                 old.boolean(QStringLiteral("reversible"))});
    }
    context->processPendingChanges();
}

void LKLarkspanOneImporter::reindexCases()
{
    // QString's operator compares code units and not by language, so "Zebra" sorts before "apple".
    const auto byTitle = [](const LKCase *a, const LKCase *b) { return a->title() < b->title(); };
    QHash<LKCollectionCase *, QList<LKCase *>> children;
    QList<LKCase *> rootCollections;
    QList<LKCase *> rootManualCases;
    for (LKCollectionCase *made : std::as_const(m_collectionCasesByOldCollection)) {
        if (LKCollectionCase *parent = made->collection())
            children[parent].append(made);
        else
            rootCollections.append(made);
    }
    for (LKManualCase *made : std::as_const(m_manualCasesByOldCase)) {
        if (LKCollectionCase *parent = made->collection())
            children[parent].append(made);
        else
            rootManualCases.append(made);
    }
    for (LKCollectionCase *made : std::as_const(m_collectionCasesByOldCollection)) {
        // Collections were appended ahead of manual cases and the sort is stable, so at equal
        // titles a collection comes first.
        QList<LKCase *> list = children.value(made);
        std::stable_sort(list.begin(), list.end(), byTitle);
        made->setOrderedCases(list);
    }
    std::stable_sort(rootCollections.begin(), rootCollections.end(), byTitle);
    std::stable_sort(rootManualCases.begin(), rootManualCases.end(), byTitle);
    // New top-level cases follow those already in the library, collections before manual cases.
    // With 3 existing cases and 2 new top-level collections, the collections get 3 and 4 and the
    // manual cases start at 5.
    int index = m_numberOfPreexistingParentlessCases;
    for (LKCase *made : rootCollections + rootManualCases)
        made->setOrderIndex(index++);
}

bool LKLarkspanOneImporter::intermediateSave(ManagedObjectContext *context, Error *error)
{
    // Taken before the save, after which these objects no longer count as inserted. The first
    // portion also holds the cases and whatever else was made for them.
    const QList<ManagedObject *> inserted = context->insertedObjects();
    // Permanent ids stay the same in the main context whatever it saves
    // meanwhile, so a failure can still find these objects there.
    if (!context->obtainPermanentIDsForObjects(inserted, error))
        return false;
    QList<ObjectID> ids;
    ids.reserve(inserted.size());
    for (ManagedObject *object : inserted)
        ids.append(object->objectID());
    if (!context->save(error))
        return false;
    // Noted once the save has succeeded, so m_pushed names just what reached the main context.
    m_pushed += ids;
    return true;
}

namespace {

// Oldest first; items without a date (and with equal dates) keep the
// store's order, ahead of dated ones.
void sortByCreation(QList<OldObject> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const OldObject &a, const OldObject &b) {
        const auto da = a.date(QStringLiteral("creationDate"));
        const auto db = b.date(QStringLiteral("creationDate"));
        // Two undated items compare as equal in both directions, as the sort requires; an undated
        // one comes before a dated one, and a dated one never before an undated one.
        if (!db)
            return false;
        return !da || *da < *db;
    });
}

} // namespace

bool LKLarkspanOneImporter::copyNotes(LKLarkspanOneStore &store, ManagedObjectContext *context, Error *error)
{
    QList<OldObject> items = store.objects(Entity::KnowledgeItem);
    sortByCreation(items);
    const auto role = [context](const char *title) {
        return LKNoteFacetRole::fetchDefaultNoteFacetRoleWithTitle(QString::fromLatin1(title), context);
    };
    // Looked up once ahead of the loop and used for all notes. The five values are given in the
    // order of the struct's members.
    const SideRoles roles{role("prompt"), role("response"), role("note"), role("first side"),
                          role("second side")};
    m_noteCount = 0;
    QList<LKNote *> sinceLastSave;
    const qint64 total = items.size();

    for (const OldObject &item : std::as_const(items)) {
        // Stopped like a failure: what was pushed so far is taken out again.
        if (isCancelled()) {
            if (error)
                *error = cancelledError();
            return false;
        }
        ++m_noteCount;
        // With 50 items, the 20th reports 0.4. The total cannot be 0 here, since an empty list
        // never enters the loop.
        if (m_noteCount % ProgressInterval == 0)
            reportProgress(double(m_noteCount) / double(total));
        // The save comes before the current item is copied: at item 100 the 99 notes before it are
        // saved, at item 200 the next 100. The remainder, and an archive as a whole, is left to
        // the save in copyAndSave.
        if (m_importingFromLibrary && m_noteCount % SaveInterval == 0 &&
            !saveNotesSoFar(context, sinceLastSave, error))
            return false;
        LKNote *note = copyItem(store, item, roles, context);
        sinceLastSave.append(note);
        // Must follow copyItem, because the schedule is written to the note's facet pairs and
        // those need the facets to be there.
        carrySchedule(item, note);
    }
    context->processPendingChanges();
    return true;
}

bool LKLarkspanOneImporter::saveNotesSoFar(ManagedObjectContext *context, QList<LKNote *> &sinceLastSave,
                                           Error *error)
{
    // A local error is used so that the log has its text even when the caller passed none.
    Error saveError;
    if (!intermediateSave(context, &saveError)) {
        qCWarning(lcImportExport).noquote() << "Failed to save:" << saveError.toString();
        if (error)
            *error = saveError;
        return false;
    }
    // Saved notes go back to faults to bound memory; the cases and roles
    // stay in use.
    for (LKNote *note : std::as_const(sinceLastSave))
        context->refreshObject(note, false);
    // Emptied so that the next portion does not refresh these notes a second time.
    sinceLastSave.clear();
    return true;
}

// One old item as a note: a prompt side when it has one, the other side,
// and its place in the trash or at the end of its case.
LKNote *LKLarkspanOneImporter::copyItem(LKLarkspanOneStore &store, const OldObject &item,
                                        const SideRoles &roles, ManagedObjectContext *context)
{
    auto *note = context->insert<LKNote>(LKNote::EntityName);
    // Notes of a migrated library are not marked as part of the last import.
    if (!m_migratingLibrary)
        note->setWasInLastImport(true);
    if (m_importingFromLibrary) {
        if (const auto created = item.date(QStringLiteral("creationDate")))
            note->setCreationDate(*created);
        const QString uniqueId = item.string(QStringLiteral("uniqueId"));
        if (!uniqueId.isEmpty())
            note->setUniqueId(uniqueId);
    }

    const qint64 collection = item.reference(QStringLiteral("knowledgeCollection"));
    // The item's own setting wins, then its collection's, then the preference. An item without an
    // override in a collection that overrides to true is reversible even when the preference says
    // false.
    bool reversible = m_notesAreReversibleDefault;
    if (item.boolean(QStringLiteral("overridesReversibility")))
        reversible = item.boolean(QStringLiteral("reversible"));
    else if (const auto old = m_oldCollections.constFind(collection);
             old != m_oldCollections.cend() && old->overridesReversibility)
        reversible = old->reversible;

    const auto media = [&](const char *name, Entity entity) -> qint64 {
        const qint64 key = item.reference(QString::fromLatin1(name));
        // A reference counts when the old store has an object for it. Otherwise a dangling key
        // would give the note a prompt side with nothing on it.
        return key > 0 && store.object(entity, key) ? key : 0;
    };
    const QString prompt = item.string(QStringLiteral("prompt"));
    const qint64 promptAudio = media("promptAudioMedia", Entity::AudioMedia);
    const qint64 promptImage = media("promptImageContent", Entity::ImageMedia);
    // A prompt of white space alone, without sound or picture, makes no prompt side, and the note
    // gets a single facet.
    const bool hasPromptSide = !prompt.trimmed().isEmpty() || promptAudio || promptImage;
    if (hasPromptSide) {
        LKNoteFacet *facet = note->addNoteFacet();
        facet->setCanBePrompt(true);
        // The roles depend on two facts: a reversible item has a first and a second side, a
        // one-way item a prompt and a response, and an item without a prompt side has one facet
        // with the note role.
        facet->setNoteFacetRole(reversible ? roles.firstSide : roles.prompt);
        if (!prompt.isEmpty())
            addText(prompt, facet);
        if (promptAudio)
            addAudioMedia(store, promptAudio, facet);
        if (promptImage)
            addImageMedia(store, promptImage, facet);
    }
    {
        // This facet is added even when the old item has no text or media for it, so that each
        // note has at least one.
        LKNoteFacet *facet = note->addNoteFacet();
        facet->setCanBePrompt(reversible);
        facet->setNoteFacetRole(hasPromptSide ? (reversible ? roles.secondSide : roles.response)
                                              : roles.note);
        const QString text = item.string(QStringLiteral("textContent"));
        if (!text.trimmed().isEmpty())
            addText(text, facet);
        if (const qint64 audio = media("audioMedia", Entity::AudioMedia))
            addAudioMedia(store, audio, facet);
        if (const qint64 image = media("imageContent", Entity::ImageMedia))
            addImageMedia(store, image, facet);
    }

    // A trashed note is not added to its old case. A note whose collection is unknown stays
    // outside any case too.
    if (item.boolean(QStringLiteral("isTrash"))) {
        note->setIsTrash(true);
    } else if (LKManualCase *manualCase = m_manualCasesByOldCase.value(collection)) {
        note->addToManualCase(manualCase);
        context->processPendingChanges();
    }
    return note;
}

// The old schedule, when it makes sense: both dates within the calendar's
// range and the next not before the last.
void LKLarkspanOneImporter::carrySchedule(const OldObject &item, LKNote *note)
{
    // An item that was never scheduled falls back to the date it was last viewed; with neither, no
    // schedule is carried.
    const std::optional<QDateTime> last = item.date(QStringLiteral("lastScheduledDate"))
                                              ? item.date(QStringLiteral("lastScheduledDate"))
                                              : item.date(QStringLiteral("lastViewedDate"));
    const std::optional<QDateTime> next = item.date(QStringLiteral("nextDisplayDate"));
    if (!last || !next || *next < *last)
        return;
    // Equal dates are accepted and give 0 seconds; dates three days apart give 259200.
    const double seconds = double(last->msecsTo(*next)) / 1000.0;
    for (LKFacetPermutation *pair : note->facetPermutations()) {
        LKScheduleProgress *progress = pair->scheduleProgress();
        if (!progress)
            continue;
        progress->setLastScheduleChangeDate(*last);
        // Long-term progress needs the position in its series of intervals besides the due date.
        // The old store gives dates alone, so intervalIndex works out both numbers from the
        // seconds between them. The other two kinds take just the due date.
        if (auto *longTerm = dynamic_cast<LKLongTermScheduleProgress *>(progress)) {
            longTerm->setDueDate(*next);
            quint32 index = 0;
            quint32 length = 0;
            LKLongTermStudyScheduler::intervalIndex(&index, &length, seconds);
            longTerm->setIntervalIndex(int(index));
            longTerm->setLengthOfCurrentInterval(int(length));
        } else if (auto *regular = dynamic_cast<LKRegularScheduleProgress *>(progress)) {
            regular->setDueDate(*next);
        } else if (auto *targeted = dynamic_cast<LKTargetedScheduleProgress *>(progress)) {
            targeted->setDueDate(*next);
        }
    }
}

void LKLarkspanOneImporter::addText(const QString &text, LKNoteFacet *facet) const
{
    LKScalableText *scalable = facet ? facet->scalableText() : nullptr;
    if (!scalable)
        return;
    // The flag is false for an archive, so its text is set as plain text and any tags in it are
    // kept as characters.
    if (m_textIsHTMLDefault)
        scalable->setAllTextWithHTMLText(text);
    else
        scalable->setAllTextWithPlainText(text);
}

QString LKLarkspanOneImporter::extensionForMimeType(const QString &mimeType)
{
    static const QHash<QString, QString> known = {
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mpeg3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/x-mp3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/x-aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/wave"), QStringLiteral("wav")},
        {QStringLiteral("audio/vnd.wave"), QStringLiteral("wav")},
        {QStringLiteral("audio/aiff"), QStringLiteral("aiff")},
        {QStringLiteral("audio/x-aiff"), QStringLiteral("aiff")},
    };
    // Case and surrounding blanks do not matter: " Audio/MPEG " finds "mp3".
    const QString lower = mimeType.trimmed().toLower();
    if (const auto found = known.constFind(lower); found != known.cend())
        return *found;
    // A bare word such as "ogg" is taken as the extension itself, while "audio/ogg" is not in the
    // table and gives none. No slash or dot from the store can thus reach the file name made in
    // addAudioMedia.
    static const QRegularExpression token(QStringLiteral("^[a-z0-9]{1,10}$"));
    return token.match(lower).hasMatch() ? lower : QString();
}

std::optional<QByteArray> LKLarkspanOneImporter::decodeAudioContent(const QByteArray &contentData)
{
    // No classes are registered, since the archive is expected to hold plain data; a result of any
    // other type counts as corrupt.
    static const ArchiveClassRegistry none;
    Error error;
    const QVariant decoded = KeyedUnarchiver::unarchiveObjectWithData(contentData, none, &error);
    if (decoded.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return decoded.toByteArray();
}

QImage LKLarkspanOneImporter::decodeImageContent(const QByteArray &contentData)
{
    Error error;
    const QVariant decoded =
        KeyedUnarchiver::unarchiveObjectWithData(contentData, oldImageRegistry(), &error);
    // When the old class was decoded its image is the answer even if null; the bare data is tried
    // just when the archive holds no such object.
    if (const auto image = codingFromVariant<OldImage>(decoded))
        return image->image;
    // An image archived as its bare data.
    if (decoded.typeId() == QMetaType::QByteArray)
        return ImageIntake::decode(decoded.toByteArray()).image;
    return {};
}

void LKLarkspanOneImporter::addAudioMedia(LKLarkspanOneStore &store, qint64 key, LKNoteFacet *facet)
{
    const std::optional<QByteArray> sound = decodeAudioContent(store.contentData(Entity::AudioMedia, key));
    if (!sound) {
        qCWarning(lcImportExport).noquote() << "Corrupt audio data encountered. Ignoring.";
        return;
    }
    const std::optional<OldObject> old = store.object(Entity::AudioMedia, key);
    const QString extension = extensionForMimeType(old ? old->string(QStringLiteral("mimeType")) : QString());
    // A fresh name for each sound keeps two of them from meeting in the work folder, and opening
    // with NewOnly refuses a file that is already there.
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    const QString file = QDir(m_workFolder).filePath(name);
    QFile out(file);
    // A short write counts as a failure too. The partial file is removed and the note goes on
    // without this sound.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(*sound) != sound->size()) {
        qCWarning(lcImportExport).noquote() << "Could not write imported sound:" << out.errorString();
        QFile::remove(file);
        return;
    }
    // Closing writes out what is still buffered; otherwise the duration would be measured on an
    // incomplete file.
    out.close();
    facet->addAudioFileAtPath(file, LKNoteFacet::mediaProbe().durationOfFile(file));
    // The file goes away at once, so the facet has to take over its content within the call above.
    QFile::remove(file);
}

void LKLarkspanOneImporter::addImageMedia(LKLarkspanOneStore &store, qint64 key, LKNoteFacet *facet)
{
    const QImage image = decodeImageContent(store.contentData(Entity::ImageMedia, key));
    if (image.isNull()) {
        qCWarning(lcImportExport).noquote() << "Corrupt image data encountered. Ignoring.";
        return;
    }
    // An item's prompt picture and its other picture get the same name, because the count moves on
    // per item. This works as the first file is removed before the second is written.
    const QString file =
        QDir(m_workFolder)
            .filePath(QStringLiteral("ImportedImage_%1_%2.png").arg(dateString()).arg(m_noteCount));
    // The picture is encoded anew as PNG, whatever format the old store held.
    if (!image.save(file, "PNG")) {
        qCWarning(lcImportExport).noquote() << "Corrupt image data encountered. Ignoring.";
        QFile::remove(file);
        return;
    }
    facet->addImageFileAtPath(file);
    QFile::remove(file);
}

QString LKLarkspanOneImporter::dateString() const
{
    // With AP in the format the hours run from 1 to 12, so 15:04:05 becomes "03_04_05 PM". The
    // underscores keep colons out of the file name, and all pictures of one import share the same
    // time.
    return m_importDate.toString(QStringLiteral("yyyy_MM_dd hh_mm_ss AP"));
}

} // namespace lk
