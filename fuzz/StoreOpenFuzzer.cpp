// Opens arbitrary bytes as a store file, read-only and for writing, and
// reads everything a library would: every entity's objects, each value,
// each relationship, a filtered and sorted fetch; then saves a change. A
// file that is not a whole store of the model must be refused with an
// error that names the file and its problem; nothing may crash, leak or
// hang. No run has a record of a clean close, so every open for writing
// runs the quick check first.
//
// Seeds are made, not stored: with LARKSPAN_FUZZ_WRITE_SEEDS=<folder> the
// fuzzer writes a few small stores of its model there and exits.

#include "FuzzSupport.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "objectstore/StoreFileErrors.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"
#include "foundation/Environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Writes each input to one fixed path in a scratch folder and opens it twice through a fresh
// coordinator, read-only first and then writable. An open that succeeds gets a context that
// fetches through the names in Entities, and only the writable one goes on to edit and save. An
// open that fails must name the path and a known problem, or the process aborts. Model, folder and
// environment are statics kept from run to run, so the store's files have to be cleared before
// each input.
const char *ModelJson = R"({"name": "FuzzModel", "versionIdentifier": "2", "entities": [
  {"name": "Base", "abstract": true, "attributes": [{"name": "uid", "type": "string"}]},
  {"name": "Note", "parent": "Base", "attributes": [
      {"name": "title", "type": "string", "indexed": true}, {"name": "created", "type": "date"},
      {"name": "count", "type": "int32", "default": 1}, {"name": "big", "type": "int64"},
      {"name": "ratio", "type": "double"}, {"name": "flag", "type": "bool"}, {"name": "data", "type": "binary"},
      {"name": "picture", "type": "binary", "externalStorage": true}, {"name": "extra", "type": "transformable"}],
   "relationships": [
      {"name": "facets", "destination": "Facet", "toMany": true, "inverse": "note", "deleteRule": "cascade"},
      {"name": "tags", "destination": "Tag", "toMany": true, "inverse": "notes"}]},
  {"name": "Facet", "attributes": [{"name": "orderIndex", "type": "int32"}],
   "relationships": [{"name": "note", "destination": "Note", "inverse": "facets"}]},
  {"name": "Tag", "parent": "Base", "attributes": [{"name": "name", "type": "string"}],
   "relationships": [{"name": "notes", "destination": "Note", "toMany": true, "inverse": "tags"}]},
  {"name": "Item", "abstract": true, "attributes": [{"name": "name", "type": "string"}],
   "relationships": [{"name": "icon", "destination": "Facet"}]},
  {"name": "SmartItem", "parent": "Item", "attributes": [{"name": "query", "type": "string"}]},
  {"name": "ManualItem", "parent": "Item", "attributes": [{"name": "total", "type": "int64"}]}]})";

// These names must match entities in ModelJson, since readEverything builds its requests from
// them. Item is the abstract parent of SmartItem and ManualItem, so its request exercises entity
// inheritance.
const char *const Entities[] = {"Note", "Facet", "Tag", "Item", "SmartItem"};

std::shared_ptr<const lk::ManagedObjectModel> &model()
{
    // Parsed on the first call and kept for the process, so the coordinators of all runs share one
    // model.
    static std::shared_ptr<const lk::ManagedObjectModel> instance =
        lk::ManagedObjectModel::fromJson(QByteArray(ModelJson));
    return instance;
}

QTemporaryDir &folder()
{
    return fuzz::scratchFolder("store-open-fuzzer");
}

lk::SqliteStoreOptions options(bool readOnly)
{
    lk::SqliteStoreOptions o;
    o.readOnly = readOnly;
    // Low enough that the 100-byte picture set in changeSomething is over it. Of the model's
    // attributes, only picture asks for external storage.
    o.externalDataThreshold = 64;
    return o;
}

// Fetch errors are collected but not examined: damage may show only once rows are read, and such a
// file has to be survived, not read in full.
void readEverything(lk::ManagedObjectContext &context)
{
    for (const char *entity : Entities) {
        lk::Error error;
        const QList<lk::ManagedObject *> objects =
            context.executeFetchRequest(lk::FetchRequest(QString::fromLatin1(entity)), &error);
        context.countForFetchRequest(lk::FetchRequest(QString::fromLatin1(entity)), &error);
        for (lk::ManagedObject *object : objects) {
            // The keys come from the object's own entity, not from the name requested, so
            // properties that a subentity adds are read too.
            for (const lk::PropertyDescription *p : object->entity()->properties())
                object->valueForKey(p->name());
        }
    }
    lk::Error error;
    // Joins an indexed string, a number and a to-many relationship in one predicate. The notes
    // from writeSeeds match by title ("a note 0") and by their tag "x", but not by count, which
    // stays at its default of 1.
    lk::FetchRequest filtered(QStringLiteral("Note"),
                              lk::Predicate::withFormat(QStringLiteral("title BEGINSWITH 'a' OR count > 2 OR ANY tags.name == 'x'")),
                              {lk::SortDescriptor(QStringLiteral("created"), true)}, 5);
    context.executeFetchRequest(filtered, &error);
    context.countForFetchRequest(filtered, &error);
}

// Puts an update, a deletion and two insertions into a single save. The insertions happen even
// when the store holds no notes, so the save has something to write.
void changeSomething(lk::ManagedObjectContext &context)
{
    lk::Error error;
    const QList<lk::ManagedObject *> notes = context.executeFetchRequest(lk::FetchRequest(QStringLiteral("Note")), &error);
    if (!notes.isEmpty()) {
        notes.first()->setValue(QStringLiteral("changed"), QStringLiteral("title"));
        // With a single note, first and last are the same object, and the note just edited would
        // be deleted as well.
        if (notes.size() > 1)
            context.deleteObject(notes.last());
    }
    lk::ManagedObject *note = context.insertNewObject(QStringLiteral("Note"));
    note->setValue(QByteArray(100, 'p'), QStringLiteral("picture"));
    lk::ManagedObject *facet = context.insertNewObject(QStringLiteral("Facet"));
    // Sets only the to-one side; facets is its declared inverse on Note.
    facet->setToOne(QStringLiteral("note"), note);
    // A damaged file may make the save fail, so the error is taken without being checked.
    context.save(&error);
}

// Builds one store through the object layer, then makes the variants by editing copies of it with
// plain SQLite.
void writeSeeds(const QString &target)
{
    QDir().mkpath(target);
    const QString path = folder().filePath(QStringLiteral("seed.sqlite"));
    {
        // This block ends before SQLite opens the file directly, so the context and coordinator
        // made here are gone by then.
        auto coordinator = std::make_shared<lk::PersistentStoreCoordinator>(model());
        lk::SqliteStoreOptions o = options(false);
        // Raised to 1 MiB because a seed is copied as a single file and must not depend on data
        // kept outside it.
        o.externalDataThreshold = 1 << 20;
        coordinator->addSqliteStore(path, o);
        auto env = lk::Environment::makeVirtual();
        lk::ManagedObjectContext context(coordinator, env.get());
        for (int n = 0; n < 3; ++n) {
            lk::ManagedObject *note = context.insertNewObject(QStringLiteral("Note"));
            note->setValue(QStringLiteral("a note %1").arg(n), QStringLiteral("title"));
            note->setValue(QDateTime::fromSecsSinceEpoch(1600000000 + n, Qt::UTC), QStringLiteral("created"));
            note->setValue(QVariantMap{{QStringLiteral("k"), n}}, QStringLiteral("extra"));
            note->setValue(QByteArray(20, 'd'), QStringLiteral("data"));
            lk::ManagedObject *facet = context.insertNewObject(QStringLiteral("Facet"));
            facet->setToOne(QStringLiteral("note"), note);
            lk::ManagedObject *tag = context.insertNewObject(QStringLiteral("Tag"));
            tag->setValue(QStringLiteral("x"), QStringLiteral("name"));
            // Tags and notes are many-to-many, set here from the tag's side. The note has to go
            // into the list as a KeyValueCoding pointer.
            tag->setValue(QVariantList{QVariant::fromValue<lk::KeyValueCoding *>(note)}, QStringLiteral("notes"));
        }
        // Gives the Item and SmartItem requests a row to work on.
        context.insertNewObject(QStringLiteral("SmartItem"))->setValue(QStringLiteral("s"), QStringLiteral("name"));
        context.save();
    }
    // Small pages keep the seeds small.
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA page_size=512; VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile::copy(path, target + QStringLiteral("/whole.sqlite"));
    // ModelJson has version 2, so 3 stands for a newer store and 1 for an older one. If that
    // version changes, these values must move with it.
    const std::pair<const char *, const char *> variants[] = {
        {"newer.sqlite", "UPDATE _metadata SET value = '3' WHERE key = 'modelVersion'; "
                         "UPDATE _metadata SET value = '3' WHERE key = 'modelVersionOrder';"},
        {"older.sqlite", "UPDATE _metadata SET value = '1' WHERE key = 'modelVersion'; "
                         "UPDATE _metadata SET value = '1' WHERE key = 'modelVersionOrder';"},
        {"codes.sqlite", "UPDATE _entities SET id = id + 1;"},
    };
    for (const auto &[name, sql] : variants) {
        const QString file = target + QLatin1Char('/') + QLatin1String(name);
        QFile::copy(path, file);
        sqlite3_open(QFile::encodeName(file).constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Evaluating the condition here builds the model and the folder before the first input is run.
    return fuzz::initialize(argc, argv, model() && folder().isValid(), writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = folder().filePath(QStringLiteral("Fuzz.sqlite"));
    // SQLite would apply a journal or write-ahead log left by the previous input to the new file,
    // and the result would then depend on more than these bytes.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    // Files kept beside the store are cleared for the same reason: a later input could otherwise
    // find an earlier one's data.
    QDir(folder().filePath(QStringLiteral(".Fuzz_SUPPORT"))).removeRecursively();
    QDir(folder().filePath(lk::SqliteStore::UnreferencedFilesFolderName)).removeRecursively();
    {
        // The block closes the file, and so flushes it, before the store is opened. A short write
        // aborts, because the run would test other bytes than it was given.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    static auto env = lk::Environment::makeVirtual();
    // Read-only goes first because a writable open may alter the file, and the first pass should
    // meet the input as it came.
    for (const bool readOnly : {true, false}) {
        auto coordinator = std::make_shared<lk::PersistentStoreCoordinator>(model());
        lk::Error error;
        if (!coordinator->addSqliteStore(path, options(readOnly), &error)) {
            if (!error)
                std::abort(); // refused without saying why
            // Whoever shows it learns the file and one problem with it.
            static const QStringList problems{lk::StoreFileErrors::Damaged,      lk::StoreFileErrors::NotAStore,
                                              lk::StoreFileErrors::NewerVersion, lk::StoreFileErrors::NoPermission,
                                              lk::StoreFileErrors::DiskFull,     lk::StoreFileErrors::CutShort};
            if (error.userInfoValue(lk::StoreFileErrors::PathKey).toString() != path ||
                !problems.contains(error.userInfoValue(lk::StoreFileErrors::ProblemKey).toString()))
                std::abort();
            // A refused read-only open does not end the run; the writable open is still tried.
            continue;
        }
        lk::ManagedObjectContext context(coordinator, env.get());
        readEverything(context);
        if (!readOnly)
            changeSomething(context);
    }
    return 0;
}
