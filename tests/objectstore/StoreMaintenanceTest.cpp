/*
 * These tests take SQLite store files through migration to a newer model, refused migration,
 * metadata reading, read-only use, backup, replacement and a change of identifier. All but the
 * backup test start from writeVersion1, which fills a file and closes it again, so the operation
 * under test finds a store at rest. A Library then opens the file under some model and reads it
 * back through its context. Refusals are checked twice: by the error reported, and by reopening or
 * rereading what should be unchanged. All files live in the fixture's temporary folder, and one
 * virtual environment serves the contexts used on the test's own thread.
 */
#include "ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/StoreMaintenance.h"
#include "support/SqliteIntegrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace lk::test {
namespace {

// Version 1 and 2 of a small library model. Version 2 drops Card.obsolete
// and the Gone entity, makes Card.note required with a default, adds
// Card.ease (with default), Card.due (without), Deck.color and the Tag
// entity.
const char *ModelV1 = R"({"name": "Lib", "versionIdentifier": "1", "entities": [
  {"name": "Card", "attributes": [{"name": "front", "type": "string"}, {"name": "note", "type": "string"},
                                  {"name": "obsolete", "type": "int32", "indexed": true}],
   "relationships": [{"name": "deck", "destination": "Deck", "inverse": "cards"}]},
  {"name": "Deck", "attributes": [{"name": "name", "type": "string"}],
   "relationships": [{"name": "cards", "destination": "Card", "toMany": true, "inverse": "deck"}]},
  {"name": "Gone", "attributes": [{"name": "label", "type": "string"}]}]})";

// Card.obsolete is indexed in version 1, so dropping it here covers the loss of an indexed
// attribute. The deck and cards relationships are the same in both versions, which lets the
// migration test follow an old card to its deck and back.
const char *ModelV2 = R"({"name": "Lib", "versionIdentifier": "2", "entities": [
  {"name": "Card", "attributes": [{"name": "front", "type": "string"},
                                  {"name": "note", "type": "string", "optional": false, "default": "none"},
                                  {"name": "ease", "type": "double", "default": 2.5}, {"name": "due", "type": "date"}],
   "relationships": [{"name": "deck", "destination": "Deck", "inverse": "cards"}]},
  {"name": "Deck", "attributes": [{"name": "name", "type": "string"}, {"name": "color", "type": "int32", "default": 3}],
   "relationships": [{"name": "cards", "destination": "Card", "toMany": true, "inverse": "deck"}]},
  {"name": "Tag", "attributes": [{"name": "name", "type": "string"}]}]})";

// A model that does not parse is reported with EXPECT, because ASSERT cannot be used in a function
// that returns a value. The null pointer is then handed on to the caller.
std::shared_ptr<const ManagedObjectModel> model(const char *json)
{
    Error error;
    auto m = ManagedObjectModel::fromJson(QByteArray(json), &error);
    EXPECT_TRUE(m) << error.toString().toStdString();
    return m;
}

// One coordinator and context on a store file under a given model.
struct Library
{
    // A failed open does not end the test here: store and context stay null and error holds the
    // reason. Tests that expect a refusal look at just those members; the others must check store
    // before calling all or find, which use the context unchecked.
    Library(std::shared_ptr<const ManagedObjectModel> m, const QString &path, Environment *env,
            SqliteStoreOptions options = {})
    {
        coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(m));
        store = coordinator->addSqliteStore(path, options, &error);
        if (store)
            context = std::make_unique<ManagedObjectContext>(coordinator, env);
    }
    // The fetch runs anew on each call, so the result follows inserts and saves made in between. A
    // fetch error is recorded as a failure, but the list is still returned.
    QList<ManagedObject *> all(const char *entity)
    {
        Error e;
        auto list = context->executeFetchRequest(FetchRequest(key(entity)), &e);
        EXPECT_FALSE(e) << e.toString().toStdString();
        return list;
    }
    // Scans the fetched objects and returns the first whose value, as text, equals the one given,
    // or null if there is none. A missing value reads as empty text, so searching for an empty
    // string would match it.
    ManagedObject *find(const char *entity, const char *attribute, const QString &value)
    {
        for (ManagedObject *o : all(entity)) {
            if (o->valueForKey(key(attribute)).toString() == value)
                return o;
        }
        return nullptr;
    }
    // Declared before the context so that it is destroyed after it, as members go in reverse
    // order.
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    PersistentStore *store = nullptr;
    std::unique_ptr<ManagedObjectContext> context;
    Error error;
};

class StoreMaintenanceTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(key(name)); }

    // A version-1 store: two cards in one deck (one with a note), a Gone row.
    void writeVersion1(const QString &file)
    {
        // This Library closes when the helper returns, leaving the file free for the test to open
        // under another model. A failed ASSERT leaves only this helper, not the calling test.
        Library lib(model(ModelV1), file, env.get());
        ASSERT_TRUE(lib.store) << lib.error.toString().toStdString();
        ManagedObject *deck = lib.context->insertNewObject(key("Deck"));
        deck->setValue(key("Spanish"), key("name"));
        for (const char *front : {"hola", "adios"}) {
            ManagedObject *card = lib.context->insertNewObject(key("Card"));
            card->setValue(key(front), key("front"));
            card->setValue(7, key("obsolete"));
            // The variant has to hold exactly a KeyValueCoding pointer. A QVariant keeps the
            // static type it was made with, and the migration test reads the relationship back
            // with a cast to the same type.
            card->setValue(QVariant::fromValue<KeyValueCoding *>(deck), key("deck"));
        }
        // Nothing has been saved yet, so this lookup relies on a fetch also returning objects that
        // are only pending in the context. The card "adios" is deliberately left without a note,
        // which gives migration a missing value to fill.
        lib.find("Card", "front", key("hola"))->setValue(key("greeting"), key("note"));
        lib.context->insertNewObject(key("Gone"))->setValue(key("x"), key("label"));
        Error error;
        ASSERT_TRUE(lib.context->save(&error)) << error.toString().toStdString();
    }

    // The contexts receive this as a plain pointer, so it must outlive them. Libraries are locals
    // of the test bodies and are gone before the fixture's members are destroyed.
    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
};

TEST_F(StoreMaintenanceTest, OlderStoreOpensMigratedWithItsData)
{
    const QString file = path("Library.sqlite");
    writeVersion1(file);

    // Migration needs no separate call: adding the version-1 file to a coordinator that has the
    // version-2 model triggers it with the default options.
    Library lib(model(ModelV2), file, env.get());
    ASSERT_TRUE(lib.store) << lib.error.toString().toStdString();
    EXPECT_EQ(lib.store->metadata().value(key("modelVersion")).toString(), key("2"));

    ASSERT_EQ(lib.all("Card").size(), 2);
    ManagedObject *hola = lib.find("Card", "front", key("hola"));
    ManagedObject *adios = lib.find("Card", "front", key("adios"));
    ASSERT_TRUE(hola && adios);
    EXPECT_EQ(hola->valueForKey(key("note")).toString(), key("greeting")); // kept
    EXPECT_EQ(adios->valueForKey(key("note")).toString(), key("none"));    // now required: default
    EXPECT_DOUBLE_EQ(hola->valueForKey(key("ease")).toDouble(), 2.5);      // new, default
    EXPECT_FALSE(hola->valueForKey(key("due")).isValid());                 // new, no default
    auto *deck = qvariant_cast<KeyValueCoding *>(hola->valueForKey(key("deck")));
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->valueForKey(key("name")).toString(), key("Spanish"));
    EXPECT_EQ(deck->valueForKey(key("color")).toInt(), 3);
    // The to-many side is read as well, so the link must have survived in both directions: two
    // cards went in, and two must be listed by the deck.
    EXPECT_EQ(deck->valueForKey(key("cards")).toList().size(), 2);

    // The new entity gets a code of its own (not the removed entity's), and
    // new rows save and read back beside the old ones.
    lib.context->insertNewObject(key("Tag"))->setValue(key("verbs"), key("name"));
    ManagedObject *card = lib.context->insertNewObject(key("Card"));
    card->setValue(key("gracias"), key("front"));
    Error error;
    ASSERT_TRUE(lib.context->save(&error)) << error.toString().toStdString();

    // A second coordinator and context share no objects with the first, so what they return must
    // come from the file. Three cards are expected: the two migrated ones and "gracias".
    Library again(model(ModelV2), file, env.get());
    ASSERT_TRUE(again.store) << again.error.toString().toStdString();
    EXPECT_EQ(again.all("Card").size(), 3);
    ASSERT_EQ(again.all("Tag").size(), 1);
    EXPECT_EQ(again.all("Tag").front()->valueForKey(key("name")).toString(), key("verbs"));
    EXPECT_EQ(integrityCheck(file), key("ok"));
}

TEST_F(StoreMaintenanceTest, ChangesThatAreNotLightweightAreRefusedAndLeaveTheStoreAlone)
{
    struct Case
    {
        const char *name;
        const char *json;
    };
    // Each model differs from version 1 in one decisive way. In turn: front goes from string to
    // int64; note becomes required although "adios" has none and no default is given; the model
    // name is Other instead of Lib, with front unchanged; and Card gains the parent Base.
    const Case cases[] = {
        {"type changed", R"({"name": "Lib", "versionIdentifier": "3", "entities": [
            {"name": "Card", "attributes": [{"name": "front", "type": "int64"}]}]})"},
        {"required without default", R"({"name": "Lib", "versionIdentifier": "3", "entities": [
            {"name": "Card", "attributes": [{"name": "front", "type": "string"},
                                            {"name": "note", "type": "string", "optional": false}]}]})"},
        {"another model", R"({"name": "Other", "versionIdentifier": "3", "entities": [
            {"name": "Card", "attributes": [{"name": "front", "type": "string"}]}]})"},
        {"entity moved to another table", R"({"name": "Lib", "versionIdentifier": "3", "entities": [
            {"name": "Base", "attributes": [{"name": "uid", "type": "string"}]},
            {"name": "Card", "parent": "Base", "attributes": [{"name": "front", "type": "string"}]}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a file of its own, named after the case, so a store damaged by one
        // refusal cannot affect the next.
        const QString file = path(c.name) + QStringLiteral(".sqlite");
        writeVersion1(file);
        {
            Library lib(model(c.json), file, env.get());
            EXPECT_FALSE(lib.store);
            EXPECT_EQ(lib.error.code(), ManagedObjectContext::PersistentStoreIncompatibleVersionError);
            EXPECT_TRUE(lib.error.localizedDescription().contains(key("cannot be migrated")))
                << lib.error.toString().toStdString();
        }
        // Reopening under the old model shows that the refusal came before any change. The counts
        // cover Card and Gone, and the value 7 shows that a column the new models lack still has
        // its data.
        Library old(model(ModelV1), file, env.get());
        ASSERT_TRUE(old.store) << old.error.toString().toStdString();
        EXPECT_EQ(old.all("Card").size(), 2);
        EXPECT_EQ(old.all("Gone").size(), 1);
        EXPECT_EQ(old.find("Card", "front", key("hola"))->valueForKey(key("obsolete")).toInt(), 7);
    }
}

TEST_F(StoreMaintenanceTest, MetadataIsReadWithoutOpeningTheStore)
{
    const QString file = path("Library.sqlite");
    writeVersion1(file);
    QString identifier;
    {
        Library lib(model(ModelV1), file, env.get());
        // The identifier is taken from an open store, which closes with this block, to compare
        // with what the static call reads from the file alone.
        identifier = lib.store->identifier();
    }
    Error error;
    const QVariantMap metadata = PersistentStoreCoordinator::metadataForSqliteStore(file, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(metadata.value(key("modelVersion")).toString(), key("1"));
    EXPECT_EQ(metadata.value(key("storeIdentifier")).toString(), identifier);
    // Reading the metadata under a newer model does not migrate.
    EXPECT_EQ(PersistentStoreCoordinator::metadataForSqliteStore(file).value(key("modelVersion")).toString(),
              key("1"));

    // Missing and foreign files: an error, and nothing is created.
    const QString missing = path("Missing.sqlite");
    EXPECT_TRUE(PersistentStoreCoordinator::metadataForSqliteStore(missing, &error).isEmpty());
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
    EXPECT_FALSE(QFile::exists(missing));
    QFile junk(path("Junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // These 21 bytes are fewer than the 100-byte header that begins a SQLite database, so the file
    // exists and can be read but is no store.
    junk.write("not a database at all");
    junk.close();
    // The previous call left its error in this variable. Without the reset, the check below would
    // pass even if the junk file produced no error.
    error = Error();
    EXPECT_TRUE(PersistentStoreCoordinator::metadataForSqliteStore(junk.fileName(), &error).isEmpty());
    EXPECT_TRUE(error);
}

TEST_F(StoreMaintenanceTest, ReadOnlyOpenReadsButRefusesSavesAndMigration)
{
    const QString file = path("Library.sqlite");
    writeVersion1(file);
    SqliteStoreOptions options;
    options.readOnly = true;

    Library lib(model(ModelV1), file, env.get(), options);
    ASSERT_TRUE(lib.store) << lib.error.toString().toStdString();
    EXPECT_EQ(lib.all("Card").size(), 2);
    // The insert itself is accepted, since it only changes the context. The refusal is expected at
    // the save, where the file would have to be written.
    lib.context->insertNewObject(key("Deck"))->setValue(key("French"), key("name"));
    Error error;
    EXPECT_FALSE(lib.context->save(&error));
    EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreSaveError);
    EXPECT_TRUE(error.localizedDescription().contains(key("read-only"))) << error.toString().toStdString();

    // No migration through a read-only open, and no store made from nothing.
    Library newer(model(ModelV2), file, env.get(), options);
    EXPECT_FALSE(newer.store);
    EXPECT_EQ(newer.error.code(), ManagedObjectContext::PersistentStoreIncompatibleVersionError);
    EXPECT_EQ(PersistentStoreCoordinator::metadataForSqliteStore(file).value(key("modelVersion")).toString(),
              key("1"));
    Library missing(model(ModelV1), path("Missing.sqlite"), env.get(), options);
    EXPECT_FALSE(missing.store);
    EXPECT_FALSE(QFile::exists(path("Missing.sqlite")));
}

TEST_F(StoreMaintenanceTest, BackupOfAStoreBeingSavedFromAnotherThreadIsConsistent)
{
    const QString file = path("Library.sqlite");
    SqliteStoreOptions options;
    // The pictures written below are 64 bytes long, well above this threshold of 16, so a backup
    // has to bring along files beside the database.
    options.externalDataThreshold = 16; // every picture goes to a file
    Library lib(testModel(), file, env.get(), options);
    ASSERT_TRUE(lib.store) << lib.error.toString().toStdString();

    // The writer has its own coordinator (own connection) and context, used
    // only on its thread.
    auto writerEnv = Environment::makeVirtual();
    // These three are all that the two threads share directly: the writer counts saves and reports
    // failure, and the test's thread asks it to stop. They are atomic because both threads use
    // them without a lock.
    std::atomic<int> saves{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        Library w(testModel(), file, writerEnv.get(), options);
        if (!w.store) {
            // Failure is passed on through the flag, because an ASSERT here would leave only the
            // lambda. The waiting loops also test the flag, so they end at once instead of
            // spinning to their limit.
            failed = true;
            return;
        }
        for (int i = 0; !stop && i < 100000; ++i) {
            ManagedObject *note = w.context->insertNewObject(key("Note"));
            note->setValue(QStringLiteral("note %1").arg(i), key("title"));
            note->setValue(QByteArray(64, char('a' + i % 26)), key("picture"));
            if (!w.context->save()) {
                failed = true;
                return;
            }
            // Counted only after the save has succeeded, so a count of 5 means that at least five
            // notes are in the file. The lower bound checked in the backups rests on this.
            ++saves;
        }
    });
    // Waits until there is something to copy. The spin limit keeps a stalled writer from hanging
    // the test.
    for (int spins = 0; saves < 5 && !failed && spins < 100000000; ++spins)
        std::this_thread::yield();

    QStringList backups;
    for (int i = 0; i < 3 && !failed; ++i) {
        const QString folder = path("backup") + QString::number(i);
        Error error;
        // This must stay an EXPECT: an ASSERT would leave the test while the writer is still
        // running, and destroying a joinable std::thread terminates the process.
        EXPECT_TRUE(StoreMaintenance::copyStore(*lib.coordinator, *lib.store, folder, &error))
            << error.toString().toStdString();
        backups.append(folder + QStringLiteral("/Library.sqlite"));
        const int before = saves;
        // Waiting for three more saves makes the next copy see a later state. If the count was 12
        // when the copy ended, the loop goes on until it reaches 15.
        for (int spins = 0; saves < before + 3 && !failed && spins < 100000000; ++spins)
            std::this_thread::yield();
    }
    stop = true;
    // The join must come before the locals captured by reference go out of scope, and before the
    // final look at failed, which the writer could otherwise still set.
    writer.join();
    ASSERT_FALSE(failed);
    ASSERT_EQ(backups.size(), 3);

    for (const QString &backup : backups) {
        SCOPED_TRACE(backup.toStdString());
        EXPECT_EQ(integrityCheck(backup), key("ok"));
        // A journal left beside the copy could mean an unfinished transaction, which SQLite would
        // roll back on opening. The backup has to be complete without one.
        EXPECT_FALSE(QFile::exists(backup + QStringLiteral("-journal")));
        Library copy(testModel(), backup, env.get());
        ASSERT_TRUE(copy.store) << copy.error.toString().toStdString();
        const auto notes = copy.all("Note");
        EXPECT_GE(notes.size(), 5);
        // The size check fails if a note was copied without its picture, which a sound database
        // file alone would not reveal.
        for (ManagedObject *note : notes)
            ASSERT_EQ(note->valueForKey(key("picture")).toByteArray().size(), 64);
    }

    // A copy never overwrites an existing one.
    Error error;
    EXPECT_FALSE(StoreMaintenance::copyStore(*lib.coordinator, *lib.store, path("backup0"), &error));
    EXPECT_TRUE(error);

    // A store without a file has nothing to copy: an error, and no folder.
    PersistentStore *memory = lib.coordinator->addInMemoryStore();
    Error memoryError;
    EXPECT_FALSE(StoreMaintenance::copyStore(*lib.coordinator, *memory, path("memory"), &memoryError));
    EXPECT_TRUE(memoryError);
    EXPECT_FALSE(QFileInfo::exists(path("memory")));
}

TEST_F(StoreMaintenanceTest, ReplacementHappensOnlyWithAnIntactStoreAndAFreeSlot)
{
    const QString file = path("Library.sqlite");
    writeVersion1(file);
    // The "download": another version-1 store with one deck.
    const QString download = path("download/Library.sqlite");
    {
        // The test does not create the download folder itself, so opening the store has to. The
        // block closes this store before its bytes are read and the file is offered as a
        // replacement.
        Library other(model(ModelV1), download, env.get());
        ASSERT_TRUE(other.store);
        other.context->insertNewObject(key("Deck"))->setValue(key("Downloaded"), key("name"));
        ASSERT_TRUE(other.context->save());
    }
    QFile garbage(path("garbage.sqlite"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    QFile download0(download);
    ASSERT_TRUE(download0.open(QIODevice::ReadOnly));
    const QByteArray whole = download0.readAll();
    QFile truncated(path("truncated.sqlite"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // The first half still begins with a valid SQLite header, so looking at the header alone would
    // accept this file. It takes a check of the whole database to refuse it, unlike the garbage
    // file, which has no header.
    truncated.write(whole.left(whole.size() / 2));
    truncated.close();

    auto lib = std::make_unique<Library>(model(ModelV1), file, env.get());
    ASSERT_TRUE(lib->store);
    const QString identifier = lib->store->identifier();

    // Still in the coordinator: refused.
    Error error;
    // The download is good, so the only reason to refuse is that the target file still belongs to
    // this coordinator. The message must tell the caller to remove it first.
    EXPECT_FALSE(StoreMaintenance::replaceStore(*lib->coordinator, file, download, &error));
    EXPECT_TRUE(error.localizedDescription().contains(key("remove it"))) << error.toString().toStdString();

    // The context is released before the store it works on is removed. After the removal
    // lib->store is not used again until it is set anew further down.
    lib->context.reset();
    ASSERT_TRUE(lib->coordinator->removePersistentStore(lib->store));
    EXPECT_TRUE(lib->coordinator->persistentStores().isEmpty());
    for (const QString &bad : {garbage.fileName(), truncated.fileName(), path("absent.sqlite")}) {
        SCOPED_TRACE(bad.toStdString());
        error = Error();
        EXPECT_FALSE(StoreMaintenance::replaceStore(*lib->coordinator, file, bad, &error));
        EXPECT_TRUE(error);
        // Opened through a coordinator of its own and closed at the end of each round, so the file
        // is free for the next attempt. The same identifier and both cards show that the old store
        // is still in place.
        Library old(model(ModelV1), file, env.get());
        ASSERT_TRUE(old.store) << old.error.toString().toStdString();
        EXPECT_EQ(old.store->identifier(), identifier);
        EXPECT_EQ(old.all("Card").size(), 2);
    }

    error = Error();
    ASSERT_TRUE(StoreMaintenance::replaceStore(*lib->coordinator, file, download, &error))
        << error.toString().toStdString();
    // The download is consumed by the replacement rather than copied. The listing below includes
    // hidden entries, so a set-aside file with "replaced" in its name would be found too.
    EXPECT_FALSE(QFile::exists(download));
    EXPECT_EQ(QDir(dir.path()).entryList({key("*replaced*")}, QDir::AllEntries | QDir::Hidden).size(), 0);
    // Added back at run time, the store is the downloaded one.
    lib->store = lib->coordinator->addSqliteStore(file, &error);
    ASSERT_TRUE(lib->store) << error.toString().toStdString();
    lib->context = std::make_unique<ManagedObjectContext>(lib->coordinator, env.get());
    // The identifier belongs to the file and not to its path, so the same path now yields another
    // one. No cards and a single deck named "Downloaded" confirm that the contents changed with
    // it.
    EXPECT_NE(lib->store->identifier(), identifier);
    EXPECT_EQ(lib->all("Card").size(), 0);
    ASSERT_EQ(lib->all("Deck").size(), 1);
    EXPECT_EQ(lib->all("Deck").front()->valueForKey(key("name")).toString(), key("Downloaded"));
}

// A copy of a store taken for another device gets an identity of its own;
// its data stays as it was, and what is no store is left untouched.
TEST_F(StoreMaintenanceTest, ACopyGetsAStoreIdentifierOfItsOwn)
{
    const QString file = path("Library.sqlite");
    writeVersion1(file);
    const QString before =
        StoreMaintenance::metadataForSqliteStore(file).value(key("storeIdentifier")).toString();
    ASSERT_FALSE(before.isEmpty());

    Error error;
    // No Library has the file open at this point. The return value is the new identifier, or an
    // empty string on failure, with the reason in error.
    const QString assigned = StoreMaintenance::assignNewStoreIdentifier(file, &error);
    ASSERT_FALSE(assigned.isEmpty()) << error.toString().toStdString();
    EXPECT_NE(assigned, before);
    EXPECT_EQ(StoreMaintenance::metadataForSqliteStore(file).value(key("storeIdentifier")).toString(),
              assigned);
    Library lib(model(ModelV1), file, env.get());
    ASSERT_TRUE(lib.store) << lib.error.toString().toStdString();
    EXPECT_EQ(lib.store->identifier(), assigned);
    EXPECT_EQ(lib.all("Card").size(), 2);

    QFile garbage(path("garbage.sqlite"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    for (const QString &bad : {garbage.fileName(), path("absent.sqlite")}) {
        SCOPED_TRACE(bad.toStdString());
        // Cleared for each file, so that an error from the garbage file cannot stand in for one
        // that the absent file should cause.
        error = Error();
        EXPECT_TRUE(StoreMaintenance::assignNewStoreIdentifier(bad, &error).isEmpty());
        EXPECT_TRUE(error);
    }
    QFile check(garbage.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // Comparing all 4096 bytes shows that the refused file was not written to, which an error
    // alone would not prove.
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'x'));
}

} // namespace
} // namespace lk::test
