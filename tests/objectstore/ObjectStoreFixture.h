/*
 * Gives the object store tests a common ground: one small model parsed from JSON, and a fixture
 * that puts a real SQLite store in a temporary folder with a context on top. Set-up opens
 * coordinator, store and context in that order, and the helpers for inserting, saving and fetching
 * all work through the current context. Reopening replaces the three but keeps the file, so saved
 * data comes back while unsaved changes and earlier object pointers are lost.
 */
#pragma once

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lk::test {

// A small model with every kind of attribute and relationship:
//   Note 1:n Facet (cascade / nullify), Note n:m Tag, Note 1:1 Text,
//   Note.pinned and Facet.media without inverse, an abstract Item
//   hierarchy, and Strict with required properties and counts. Note, Tag
//   and Item share the abstract Base, which roots no table of its own.
inline const char *TestModelJson = R"({
  "name": "TestModel", "versionIdentifier": "7",
  "entities": [
    {"name": "Base", "abstract": true, "attributes": [{"name": "uid", "type": "string"}]},
    {"name": "Note", "parent": "Base", "attributes": [
        {"name": "title", "type": "string"},
        {"name": "creationDate", "type": "date"},
        {"name": "small", "type": "int16"},
        {"name": "medium", "type": "int32", "default": 5},
        {"name": "big", "type": "int64"},
        {"name": "ratio", "type": "double"},
        {"name": "weight", "type": "float"},
        {"name": "flag", "type": "bool", "default": false},
        {"name": "data", "type": "binary"},
        {"name": "picture", "type": "binary", "externalStorage": true},
        {"name": "extra", "type": "transformable"},
        {"name": "scratch", "type": "string", "transient": true}],
     "relationships": [
        {"name": "facets", "destination": "Facet", "toMany": true, "inverse": "note", "deleteRule": "cascade"},
        {"name": "tags", "destination": "Tag", "toMany": true, "inverse": "notes"},
        {"name": "text", "destination": "Text", "inverse": "note", "deleteRule": "cascade"},
        {"name": "pinned", "destination": "Facet"}]},
    {"name": "Facet", "attributes": [{"name": "orderIndex", "type": "int32"}, {"name": "content", "type": "string"}],
     "relationships": [
        {"name": "note", "destination": "Note", "inverse": "facets"},
        {"name": "media", "destination": "Media", "toMany": true}]},
    {"name": "Tag", "parent": "Base", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "notes", "destination": "Note", "toMany": true, "inverse": "tags"}]},
    {"name": "Text", "attributes": [{"name": "content", "type": "string"}],
     "relationships": [{"name": "note", "destination": "Note", "inverse": "text"}]},
    {"name": "Media", "attributes": [{"name": "name", "type": "string"}]},
    {"name": "Item", "parent": "Base", "abstract": true, "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "icon", "destination": "Media"}]},
    {"name": "SmartItem", "parent": "Item", "attributes": [{"name": "query", "type": "string"}]},
    {"name": "ManualItem", "parent": "Item", "attributes": [{"name": "count", "type": "int64"}],
     "relationships": [{"name": "guard", "destination": "Media", "deleteRule": "deny"}]},
    {"name": "Strict", "attributes": [{"name": "name", "type": "string", "optional": false}],
     "relationships": [
        {"name": "members", "destination": "Media", "toMany": true, "minCount": 2, "maxCount": 3},
        {"name": "owner", "destination": "Media", "optional": false}]},
    {"name": "Deck", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "cards", "destination": "Card", "toMany": true, "optional": false, "inverse": "deck"}]},
    {"name": "Card", "attributes": [{"name": "name", "type": "string"}],
     "relationships": [{"name": "deck", "destination": "Deck", "optional": false, "inverse": "cards"}]}
  ]})";

// Parsed on first use and shared by all tests of the process; being inline, the function has one
// static model even when several test sources include this header. Changing the JSON above
// therefore affects slots, counts and defaults that tests state as plain numbers.
inline std::shared_ptr<const ManagedObjectModel> testModel()
{
    // No error is collected: a model that fails to parse is null here, which set-up reports.
    static std::shared_ptr<const ManagedObjectModel> model = ManagedObjectModel::fromJson(TestModelJson);
    return model;
}

// A coordinator with an SQLite store in a temporary folder and a context on
// it; reopen() gives a fresh coordinator and context on the same file.
class StoreFixture : public ::testing::Test
{
protected:
    // A fatal failure in here, or in open() called from here, makes GoogleTest skip the body of
    // the test.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(testModel());
        open();
    }

    // The path stays the same for the life of a test, which is what lets a reopened store find its
    // earlier data.
    QString storePath() const { return dir.filePath(QStringLiteral("Data.sqlite")); }

    // Returns void because the ASSERT macros leave the function with a plain return; the same goes
    // for save().
    void open()
    {
        // The context goes first, so that it never outlives the coordinator it works on.
        context.reset();
        // Assigning lets go of the previous coordinator before the file is opened again below,
        // unless a test holds a reference of its own. The old store pointer must not be used past
        // this point.
        coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        Error error;
        store = coordinator->addSqliteStore(storePath(), &error);
        ASSERT_NE(store, nullptr) << error.toString().toStdString();
        context = std::make_unique<ManagedObjectContext>(coordinator, env.get());
    }
    void reopen() { open(); }

    ManagedObject *insert(const char *entity) { return context->insertNewObject(QString::fromLatin1(entity)); }

    void save()
    {
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
    }

    // This returns a value, so a failed fetch can only be recorded with EXPECT; the caller still
    // gets the list and should check it before taking an element.
    QList<ManagedObject *> fetchAll(const char *entity)
    {
        Error error;
        auto list = context->executeFetchRequest(FetchRequest(QString::fromLatin1(entity)), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        return list;
    }

    // Members are destroyed in reverse order, and this order relies on it: the context goes before
    // the coordinator, then the folder is removed with the store's file, and the environment,
    // which the context was given as a raw pointer, goes last.
    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    // Not owned here; each open() sets it anew.
    PersistentStore *store = nullptr;
    std::unique_ptr<ManagedObjectContext> context;
};

inline QString key(const char *text)
{
    // Converts at run time, so it also takes names from a loop over C strings, which
    // QStringLiteral cannot. Tests use it for plain string values as well as for keys.
    return QString::fromLatin1(text);
}

} // namespace lk::test
