#include "SyncRigHelpers.h"

#include "objectstore/FetchRequest.h"
#include "support/sync/RecordingTestModel.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXSyncChangeSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace lk {
namespace {

using recordingtest::recordingModelJson;
using test::pumpUntil;
using test::SimulatedDevice;
using test::TestTaskOperation;

// The file-based manager with a whole-store upload that succeeds at once, so
// that a document's first registration lets its synchronisations go.
class RunningDocumentSyncManager : public QSXFileManagerBasedDocumentSyncManager
{
public:
    using QSXFileManagerBasedDocumentSyncManager::QSXFileManagerBasedDocumentSyncManager;
    std::shared_ptr<QSXOperation> wholeStoreUploadOperation() override
    {
        return std::make_shared<TestTaskOperation>(syncEnvironment(), weak_from_this());
    }
};

// Devices A and B on one shared folder, each on a library of the recording
// model (notes with tags, a folder, facets, data and dates).
class Synchronization : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared.isValid());
        for (const char *name : {"RecNote", "RecTag", "RecFolder", "RecFacet"})
            EntityClassRegistry::shared().registerClass<QSXSynchronizedManagedObject>(
                QString::fromLatin1(name));
        ValueTransformer::setValueTransformer(std::make_shared<recordingtest::UpperCaseTransformer>(),
                                              QStringLiteral("RecUpperCaseTransformer"));
        Error error;
        model = ManagedObjectModel::fromJson(recordingModelJson(), &error);
        ASSERT_TRUE(model) << error.toString().toStdString();
        for (SimulatedDevice *device : {&a, &b}) {
            ASSERT_NO_FATAL_FAILURE(device->open({.model = model}));
            device->delegate.syncAfterRegistering = false;
            device->makeDocumentSyncManager = [](SyncEnvironment &sync) {
                return std::make_shared<RunningDocumentSyncManager>(sync);
            };
        }
        ASSERT_TRUE(registerAndSettle(a));
        ASSERT_TRUE(registerAndSettle(b));
    }

    static bool settled(SimulatedDevice &device)
    {
        return device.documentSyncManager &&
               device.documentSyncManager->otherTasksQueue().operationCount() == 0 &&
               device.documentSyncManager->synchronizationQueue().operationCount() == 0;
    }
    static bool registerAndSettle(SimulatedDevice &device)
    {
        device.startSync();
        return pumpUntil([&] { return device.isRegistered() && settled(device); });
    }
    // Runs one synchronisation to its end; true when it finished.
    static bool sync(SimulatedDevice &device)
    {
        const int before = device.delegate.count("Doc.DidFinishSynchronizing") +
                           device.delegate.count("Doc.DidFailToSynchronize");
        device.documentSyncManager->initiateSynchronization();
        const bool ended = pumpUntil([&] {
            return device.delegate.count("Doc.DidFinishSynchronizing") +
                       device.delegate.count("Doc.DidFailToSynchronize") >
                   before;
        });
        return ended && device.delegate.calls.last() == QStringLiteral("Doc.DidFinishSynchronizing");
    }
    static ManagedObject *find(SimulatedDevice &device, const QString &entity, const QString &syncID)
    {
        Error error;
        const QList<ManagedObject *> found = device.context->executeFetchRequest(
            FetchRequest(entity, Predicate::parse(QStringLiteral("qsxSyncID == %@"), {syncID})), &error);
        return found.isEmpty() ? nullptr : found.first();
    }
    static QString syncID(const ManagedObject *object)
    {
        return object->valueForKey(QStringLiteral("qsxSyncID")).toString();
    }
    QSet<QString> syncIDs(const QSet<ManagedObject *> &objects)
    {
        QSet<QString> ids;
        for (const ManagedObject *object : objects)
            ids.insert(syncID(object));
        return ids;
    }
    ManagedObject *insertNote(SimulatedDevice &device, const QString &title)
    {
        ManagedObject *note = device.context->insertNewObject(QStringLiteral("RecNote"));
        note->setValue(title, QStringLiteral("title"));
        return note;
    }
    QString warningTypes(SimulatedDevice &device)
    {
        QStringList types;
        for (const QList<QVariantMap> &run : std::as_const(device.delegate.synchronizationWarnings))
            for (const QVariantMap &warning : run)
                types << warning.value(QStringLiteral("kQSXSyncWarningType")).toString();
        return types.join(QLatin1Char(','));
    }

    std::shared_ptr<const ManagedObjectModel> model;
    test::SharedFolder shared;
    SimulatedDevice a{QStringLiteral("DeviceA-0001"), shared.path()};
    SimulatedDevice b{QStringLiteral("DeviceB-0002"), shared.path()};
};

TEST_F(Synchronization, AnInsertedNoteReachesTheOtherDeviceWhole)
{
    QByteArray payload(20000, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 + 3);
    ManagedObject *note = insertNote(a, QStringLiteral("capital"));
    note->setValue(payload, QStringLiteral("payload"));
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    note->setValue(due, QStringLiteral("due"));
    ManagedObject *folder = a.context->insertNewObject(QStringLiteral("RecFolder"));
    folder->setValue(QStringLiteral("Inbox"), QStringLiteral("name"));
    note->setToOne(QStringLiteral("folder"), folder);
    for (const char *name : {"geo", "europe"}) {
        ManagedObject *tag = a.context->insertNewObject(QStringLiteral("RecTag"));
        tag->setValue(QString::fromLatin1(name), QStringLiteral("name"));
        note->addToMany(QStringLiteral("tags"), tag);
    }
    ManagedObject *facet = a.context->insertNewObject(QStringLiteral("RecFacet"));
    facet->setValue(1, QStringLiteral("position"));
    facet->setValue(QByteArray(30000, 'i'), QStringLiteral("image"));
    note->addToMany(QStringLiteral("facets"), facet);
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));

    ManagedObject *copy = find(b, QStringLiteral("RecNote"), syncID(note));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("capital"));
    EXPECT_EQ(copy->valueForKey(QStringLiteral("payload")).toByteArray(), payload);
    EXPECT_EQ(copy->valueForKey(QStringLiteral("due")).toDateTime(), due);
    EXPECT_EQ(syncIDs(copy->toMany(QStringLiteral("tags"))), syncIDs(note->toMany(QStringLiteral("tags"))));
    ASSERT_NE(copy->toOne(QStringLiteral("folder")), nullptr);
    EXPECT_EQ(syncID(copy->toOne(QStringLiteral("folder"))), syncID(folder));
    const QSet<ManagedObject *> facets = copy->toMany(QStringLiteral("facets"));
    ASSERT_EQ(facets.size(), 1);
    EXPECT_EQ((*facets.begin())->valueForKey(QStringLiteral("image")).toByteArray(), QByteArray(30000, 'i'));
    EXPECT_EQ(b.delegate.count("Doc.DidMakeChangesInBackgroundContext"), 1);
    EXPECT_TRUE(b.delegate.synchronizationWarnings.isEmpty());
    // Nothing B applied goes back as B's own change.
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(QDir(b.documentDirectory() + "/SyncChanges/DeviceB-0002").entryList(QDir::Files).isEmpty());
}

TEST_F(Synchronization, ConflictsDeletionsAndRelationshipsConverge)
{
    ManagedObject *note = insertNote(a, QStringLiteral("start"));
    ManagedObject *tag = a.context->insertNewObject(QStringLiteral("RecTag"));
    tag->setValue(QStringLiteral("t"), QStringLiteral("name"));
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    const QString id = syncID(note);
    ManagedObject *other = find(b, QStringLiteral("RecNote"), id);
    ASSERT_NE(other, nullptr);

    struct Case
    {
        const char *what;
        QString titleA, titleB; // empty: not edited
        int conflicts;
    };
    const Case cases[] = {{"different values", "fromA", "fromB", 1}, {"equal values", "same", "same", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = b.delegate.conflicts.size();
        note->setValue(c.titleA, QStringLiteral("title"));
        a.save();
        other->setValue(c.titleB, QStringLiteral("title"));
        b.save();
        ASSERT_TRUE(sync(a));
        ASSERT_TRUE(sync(b)); // B syncs later: its value stands (answer 2)
        ASSERT_TRUE(sync(a));
        EXPECT_EQ(b.delegate.conflicts.size() - before, c.conflicts);
        EXPECT_EQ(note->valueForKey(QStringLiteral("title")).toString(), c.titleB);
        EXPECT_EQ(other->valueForKey(QStringLiteral("title")).toString(), c.titleB);
    }

    // To-many add and remove; a to-one set, then cleared.
    ManagedObject *otherTag = find(b, QStringLiteral("RecTag"), syncID(tag));
    ASSERT_NE(otherTag, nullptr);
    note->addToMany(QStringLiteral("tags"), tag);
    note->setToOne(QStringLiteral("pinned"), tag);
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(other->toMany(QStringLiteral("tags")).contains(otherTag));
    EXPECT_EQ(other->toOne(QStringLiteral("pinned")), otherTag);
    note->removeFromToMany(QStringLiteral("tags"), tag);
    note->setToOne(QStringLiteral("pinned"), nullptr);
    a.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_TRUE(other->toMany(QStringLiteral("tags")).isEmpty());
    EXPECT_EQ(other->toOne(QStringLiteral("pinned")), nullptr);

    // Remote deletion against a local edit: warning 4, gone on both.
    a.context->deleteObject(note);
    a.save();
    other->setValue(QStringLiteral("edited"), QStringLiteral("title"));
    b.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(warningTypes(b), QStringLiteral("4"));
    EXPECT_EQ(find(b, QStringLiteral("RecNote"), id), nullptr);
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(find(a, QStringLiteral("RecNote"), id), nullptr);
    EXPECT_EQ(warningTypes(a), QString());

    // Local deletion against a remote edit: warning 6.
    ManagedObject *tagOnB = find(b, QStringLiteral("RecTag"), syncID(tag));
    ASSERT_NE(tagOnB, nullptr);
    tag->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
    a.save();
    b.context->deleteObject(tagOnB);
    b.save();
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(warningTypes(b), QStringLiteral("4,6"));
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(find(a, QStringLiteral("RecTag"), syncID(tag)), nullptr);
}

TEST_F(Synchronization, AReplacedDocumentResetsTheHelperFolderBeforeTheFailure)
{
    const QString keys = a.documentDirectory() + "/IntegrityKey";
    ASSERT_TRUE(QDir(keys).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(keys));
    ASSERT_TRUE(test::writeFile(keys + "/ANewDocumentKey", "x"));
    a.save();
    insertNote(a, QStringLiteral("pending"));
    a.save();
    const QString helper = a.documentSyncManager->helperFileDirectoryLocation();
    QSet<QString> atFailure;
    EXPECT_FALSE(sync(a));
    ASSERT_EQ(a.delegate.synchronizationErrors.size(), 1);
    EXPECT_TRUE(
        a.delegate.synchronizationErrors[0].is(QSXError::Domain, QSXError::IntegrityKeyMismatchError));
    EXPECT_EQ(test::treeOf(helper), QSet<QString>({"UnappliedSyncChanges", "UnappliedSyncCommands"}));
}

TEST_F(Synchronization, BadSetsFromAPeerFailTheRunOrWarn)
{
    ManagedObject *note = insertNote(a, QStringLiteral("whole"));
    a.save();
    ASSERT_TRUE(sync(a));
    const QString folder = a.documentDirectory() + "/SyncChanges/DeviceA-0001";
    const QStringList published = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(published.size(), 1);
    const QString set = folder + "/" + published.first();
    QFile file(set);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();

    for (const QByteArray &bad : {QByteArray(4096, '\x5a'), whole.left(whole.size() / 2)}) {
        ASSERT_TRUE(test::writeFile(set, bad));
        b.delegate.synchronizationErrors.clear();
        EXPECT_FALSE(sync(b));
        ASSERT_EQ(b.delegate.synchronizationErrors.size(), 1);
        EXPECT_TRUE(b.delegate.synchronizationErrors[0].is(QSXError::Domain, QSXError::FetchError))
            << b.delegate.synchronizationErrors[0].toString().toStdString();
        EXPECT_EQ(find(b, QStringLiteral("RecNote"), syncID(note)), nullptr);
    }
    ASSERT_TRUE(test::writeFile(set, whole));
    ASSERT_TRUE(sync(b));
    EXPECT_NE(find(b, QStringLiteral("RecNote"), syncID(note)), nullptr);
}

} // namespace
} // namespace lk
