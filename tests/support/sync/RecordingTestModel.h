#pragma once

#include "support/library/TestLibrary.h"

#include "foundation/Environment.h"
#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/ValueTransformer.h"
#include "sync/core/QSXDocumentSyncManagerBase.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/QSXSynchronizedManagedObject.h"
#include "sync/core/QSXSynchronizedManagedObjectContext.h"
#include "sync/core/SyncEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lk::recordingtest {

// Notes and tags (many-to-many "tags"/"notes"), folders with notes
// (one-to-many), a to-one without inverse ("pinned"), a transient
// attribute, a data attribute, an attribute through a registered
// transformer and one naming a transformer nobody registers, and a
// mandatory attribute that lets a save fail. Facets belong to a note in an
// order their "position" keeps (the store's to-many relationships are sets,
// so an ordered one is a set with a position, as the library's facets are),
// and carry a binary attribute the store may keep outside the database.
inline const char *recordingModelJson()
{
    return R"({
  "name": "RecordingTest", "versionIdentifier": "1",
  "entities": [
    {"name": "RecNote", "attributes": [
       {"name": "qsxSyncID", "type": "string"},
       {"name": "title", "type": "string"},
       {"name": "payload", "type": "binary"},
       {"name": "due", "type": "date"},
       {"name": "colour", "type": "transformable", "transformer": "RecUpperCaseTransformer"},
       {"name": "shade", "type": "transformable", "transformer": "RecNeverRegisteredTransformer"},
       {"name": "scratch", "type": "string", "transient": true}],
     "relationships": [
       {"name": "tags", "destination": "RecTag", "toMany": true, "inverse": "notes"},
       {"name": "folder", "destination": "RecFolder", "inverse": "notes"},
       {"name": "pinned", "destination": "RecTag"},
       {"name": "facets", "destination": "RecFacet", "toMany": true, "inverse": "note", "deleteRule": "cascade",
        "userInfo": {"ordered": "YES", "orderKey": "position"}}]},
    {"name": "RecFacet", "attributes": [
       {"name": "qsxSyncID", "type": "string"},
       {"name": "position", "type": "int32"},
       {"name": "image", "type": "binary", "externalStorage": true}],
     "relationships": [
       {"name": "note", "destination": "RecNote", "inverse": "facets"}]},
    {"name": "RecTag", "attributes": [
       {"name": "qsxSyncID", "type": "string"},
       {"name": "name", "type": "string"}],
     "relationships": [
       {"name": "notes", "destination": "RecNote", "toMany": true, "inverse": "tags"}]},
    {"name": "RecFolder", "attributes": [
       {"name": "qsxSyncID", "type": "string"},
       {"name": "name", "type": "string", "optional": false}],
     "relationships": [
       {"name": "notes", "destination": "RecNote", "toMany": true, "inverse": "folder"}]}
  ]})";
}

class UpperCaseTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override
    {
        return value.isValid() ? QVariant(value.toString().toUpper()) : QVariant();
    }
    QVariant reverseTransformedValue(const QVariant &value) const override
    {
        return value.isValid() ? QVariant(value.toString().toLower()) : QVariant();
    }
};

// What one record said, copied out before its context goes.
struct Record
{
    int type = 0;
    QString entity;
    QString syncID;
    QString key;
    QVariant attributes;
    QVariant relationships;
    QString relatedEntity;
};

inline Record recordOf(const QSXSyncChange *change)
{
    return {change->changeType(),
            change->objectEntityName(),
            change->objectSyncID(),
            change->relevantKey(),
            change->changedAttributes(),
            change->changedRelationships(),
            change->relatedObjectEntityName()};
}

// A manager that also remembers, in order of making, the records that each
// successful document save hands to its sync-changes save.
class CapturingManager : public QSXDocumentSyncManagerBase
{
public:
    using QSXDocumentSyncManagerBase::QSXDocumentSyncManagerBase;

    bool synchronizedMOCDidSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                Error *error = nullptr) override
    {
        lastSave.clear();
        if (ManagedObjectContext *changes = syncChangesMocForDocumentMoc(documentMoc)) {
            for (ManagedObject *object : changes->insertedObjects())
                lastSave.append(recordOf(static_cast<QSXSyncChange *>(object)));
        }
        ++didSaveCount;
        return QSXDocumentSyncManagerBase::synchronizedMOCDidSave(documentMoc, error);
    }
    void synchronizedMOCFailedToSave(QSXSynchronizedManagedObjectContext *documentMoc,
                                     const Error &error) override
    {
        ++failedCount;
        QSXDocumentSyncManagerBase::synchronizedMOCFailedToSave(documentMoc, error);
    }

    QList<Record> lastSave;
    int didSaveCount = 0;
    int failedCount = 0;
};

// The recording model in a test library whose context records through a
// capturing manager.
class RecordingFixture : public ::testing::Test, public test::TestLibrary
{
protected:
    void SetUp() override
    {
        for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
            EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(
                QString::fromLatin1(name));
        ValueTransformer::setValueTransformer(std::make_shared<UpperCaseTransformer>(),
                                              QStringLiteral("RecUpperCaseTransformer"));
        Error error;
        auto recordingModel = ManagedObjectModel::fromJson(recordingModelJson(), &error);
        ASSERT_TRUE(recordingModel) << error.toString().toStdString();
        ASSERT_NO_FATAL_FAILURE(open({.model = recordingModel}));
        ASSERT_TRUE(helper.isValid());
        manager = std::make_unique<CapturingManager>(helper.path(), environment.get());
        ASSERT_TRUE(manager->addSyncChangesMocForDocumentMoc(context.get()));
    }

    QSXSynchronizedManagedObject *insert(const QString &entity)
    {
        return static_cast<QSXSynchronizedManagedObject *>(context->insertNewObject(entity));
    }
    QList<Record> save()
    {
        Error error;
        EXPECT_TRUE(context->save(&error)) << error.toString().toStdString();
        return manager->lastSave;
    }
    // Records of the store of unsynchronised changes (or of the store file
    // at `path`), read afresh.
    QList<Record> storedRecords(QString path = QString()) const
    {
        if (path.isEmpty())
            path = manager->unsynchronizedSyncChangesStorePath();
        auto model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/QSXSyncChange.json"));
        auto reader = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        EXPECT_TRUE(reader->addSqliteStore(path, &error)) << error.toString().toStdString();
        const std::unique_ptr<test::DatedContext> readContext = newContext(reader);
        QList<Record> records;
        for (ManagedObject *object :
             readContext->executeFetchRequest(FetchRequest(QStringLiteral("QSXSyncChange")), &error))
            records.append(recordOf(static_cast<QSXSyncChange *>(object)));
        return records;
    }

    QTemporaryDir helper;
    std::unique_ptr<CapturingManager> manager;
};

} // namespace lk::recordingtest
