#pragma once

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "library/LKLibrary.h"
#include "library/LKLibraryCloudMode.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/InMemoryStore.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "support/library/FakeAlerts.h"
#include "support/library/TestLibrary.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace lk::librarytest {

// Cloud mode as the library sees it, answering as the test says and
// counting what it was asked.
class FakeCloudMode : public LKLibraryCloudMode
{
public:
    void installSentinel(const QString &folder, int version) override
    {
        sentinelFolder = folder;
        sentinelVersion = version;
        ++sentinelsInstalled;
    }
    void removeSentinel() override { sentinelFolder.clear(); }
    bool hasSentinel() const override { return !sentinelFolder.isEmpty(); }
    void checkCurrentDeviceRegistration(std::function<void(bool, bool)> answer) override
    {
        ++registrationChecks;
        if (holdRegistrationAnswer)
            heldAnswer = std::move(answer);
        else
            answer(registered, modelVersionIsCurrent);
    }
    void updateDevicesList(std::function<void()> done) override
    {
        ++devicesListUpdates;
        if (done)
            devicesListDone.push_back(std::move(done));
    }
    // Runs the handlers of the devices-list updates asked for so far, as the
    // main queue would; answers how many ran.
    int finishDevicesListUpdates()
    {
        int ran = 0;
        while (!devicesListDone.empty()) {
            auto done = std::move(devicesListDone.front());
            devicesListDone.pop_front();
            done();
            ++ran;
        }
        return ran;
    }
    void dropDocumentSyncManager() override
    {
        ++documentManagerDrops;
        documentManagerRegistered = false;
    }
    void configureForSync(LKLibrary &, const QString &folder, const QString &client,
                          const QString &description) override
    {
        ++configurations;
        configuredFolder = folder;
        clientIdentifier = client;
        clientDescription = description;
    }
    void registerForSync(LKLibrary &) override { ++registrations; }
    void registerDocumentSyncManager(LKLibrary &) override
    {
        ++documentRegistrations;
        documentManagerRegistered = true;
    }
    void removeAllSyncDataFromRemote() override { ++removals; }
    bool initiateUploadOfWholeStore() override
    {
        if (!documentManagerRegistered)
            return false;
        ++uploads;
        return true;
    }
    void initiateDownloadOfWholeStore() override { ++downloads; }
    void refreshCloudMetadataQuery() override { ++metadataRefreshes; }
    bool applicationSyncManagerIsRegistered() const override { return applicationRegistered; }
    void initiateSynchronization() override { ++synchronizations; }
    bool synchronizationQueueIsBusy() const override
    {
        ++busyChecks;
        return queueBusy;
    }
    void cancelSynchronizations() override
    {
        ++cancellations;
        queueBusy = false;
    }

    bool registered = true;
    // Keeps the answer in heldAnswer instead of giving it.
    bool holdRegistrationAnswer = false;
    std::function<void(bool, bool)> heldAnswer;
    bool modelVersionIsCurrent = true;
    bool applicationRegistered = true;
    bool queueBusy = false;
    QString sentinelFolder;
    int sentinelVersion = 0;
    int sentinelsInstalled = 0;
    int registrationChecks = 0;
    int devicesListUpdates = 0;
    int documentManagerDrops = 0;
    int configurations = 0;
    int registrations = 0;
    int synchronizations = 0;
    mutable int busyChecks = 0;
    int cancellations = 0;
    std::deque<std::function<void()>> devicesListDone;
    QString configuredFolder;
    QString clientIdentifier;
    QString clientDescription;
    bool documentManagerRegistered = false;
    int documentRegistrations = 0;
    int removals = 0;
    int uploads = 0;
    int downloads = 0;
    int metadataRefreshes = 0;
};

// The names of the notifications posted on a centre, in order.
class NotificationLog
{
public:
    NotificationLog(NotificationCenter &center, const QStringList &names) : m_center(center)
    {
        for (const QString &name : names)
            m_tokens.append(center.addObserver(name, nullptr, [this](const Notification &n) {
                posted.append(n.name);
                infos.append(n.userInfo);
                if (onPost)
                    onPost(n);
            }));
    }
    ~NotificationLog()
    {
        for (ObserverToken token : std::as_const(m_tokens))
            m_center.removeObserver(token);
    }
    int count(const QString &name) const { return int(posted.count(name)); }

    QStringList posted;
    QList<QVariantMap> infos;
    std::function<void(const Notification &)> onPost;

private:
    NotificationCenter &m_center;
    QList<ObserverToken> m_tokens;
};

// A store beside the library's own whose saves fail with the errors the
// test lines up, one per save, then succeed; a null error is an exception.
class ScriptedStore : public InMemoryStore
{
public:
    using InMemoryStore::InMemoryStore;

    bool save(const StoreSaveRequest &request, Error *error) override
    {
        ++saves;
        if (failAlways || !failures.empty()) {
            Error failure = failAlways ? alwaysError : failures.front();
            if (!failAlways)
                failures.pop_front();
            // A null error stands for a save that raises.
            if (failure.isNull())
                throw LKException(QStringLiteral("the store gave way"));
            if (error)
                *error = failure;
            return false;
        }
        return InMemoryStore::save(request, error);
    }

    int saves = 0;
    bool failAlways = false;
    Error alwaysError;
    std::deque<Error> failures;
};

struct LoadResult
{
    int calls = 0;
    bool success = false;
    Error error;
};

// A real LKLibrary (made by makeLibrary() or openLibrary()) in the virtual
// environment of a TestLibrary: its own home, clock, defaults and main queue.
// Of the TestLibrary it takes the environment and the way time passes; the
// library makes its own stores and contexts.
class LibraryFixture : public ::testing::Test, private test::TestLibrary
{
protected:
    using TestLibrary::advance;
    using TestLibrary::ConcurrencyType;
    using TestLibrary::environment;
    using TestLibrary::runMainQueue;

    void SetUp() override
    {
        // A fixture set up again within its test starts afresh.
        renewEnvironment();
        alerts = test::FakeAlerts();
        rootPath = QDir(environment->paths().homeDirectory())
                       .filePath(QStringLiteral("Larkspan/Library.larkspan2lib"));
    }
    void TearDown() override
    {
        library.reset();
        runMainQueue();
    }

    std::unique_ptr<LKLibrary> makeLibrary(const QString &root = {})
    {
        auto made = LKLibrary::withRootPath(root.isEmpty() ? rootPath : root, *environment);
        if (made)
            made->setAlertPresenter(&alerts);
        return made;
    }
    // Makes `library` on rootPath and loads it locally; a failure is fatal.
    void openLibrary()
    {
        library = makeLibrary();
        ASSERT_TRUE(library);
        std::shared_ptr<LoadResult> result = load(*library);
        ASSERT_EQ(result->calls, 1);
        ASSERT_TRUE(result->success) << result->error.toString().toStdString();
    }
    // Closes `library` and opens the same folder again, as a restart would.
    void reopenLibrary()
    {
        library.reset();
        runMainQueue();
        openLibrary();
    }
    // Loads and runs the main queue until it is empty, so that answers
    // delivered there have arrived.
    std::shared_ptr<LoadResult> load(LKLibrary &target, bool cloud = false)
    {
        auto result = std::make_shared<LoadResult>();
        target.loadWithCloudStorageAllowed(cloud, [result](bool success, const Error &error) {
            ++result->calls;
            result->success = success;
            result->error = error;
        });
        runMainQueue();
        return result;
    }
    virtual LKManagedObjectContext *context() const { return library->managedObjectContext(); }
    qint64 countOf(const QString &entity, ManagedObjectContext *in = nullptr) const
    {
        Error error;
        const qint64 n = (in ? in : context())->countForFetchRequest(FetchRequest(entity), &error);
        EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
        return n;
    }
    template <class T> T *insert(ManagedObjectContext *in = nullptr)
    {
        return (in ? in : context())->insert<T>(T::EntityName);
    }
    // A user's own stack of that title.
    LKManualCase *stack(const QString &title)
    {
        auto *made = insert<LKManualCase>();
        made->setTitle(title);
        made->setUserCreated(true);
        return made;
    }
    // A note of `facets` facets with the texts "<prefix> side 0", "... side 1"
    // and so on, each a factual prompt shown in slideshows (a note needs a
    // facet to be saved).
    LKNote *noteWithFacets(int facets, const QString &prefix, ManagedObjectContext *in = nullptr)
    {
        auto *note = insert<LKNote>(in);
        for (int f = 0; f < facets; ++f) {
            auto *facet = insert<LKNoteFacet>(in);
            auto *text = insert<LKScalableText>(in);
            text->setPlainString(QStringLiteral("%1 side %2").arg(prefix).arg(f));
            text->setHtmlString(text->plainString());
            facet->setScalableText(text);
            facet->setIsFactual(true);
            facet->setAppearsInSlideshows(true);
            facet->setCanBePrompt(true);
            facet->setOrderIndex(f);
            facet->setNote(note);
        }
        return note;
    }
    // A store of the test's own beside the library's, whose saves fail as
    // the test says (see ScriptedStore).
    ScriptedStore *addScriptedStore()
    {
        auto owned = std::make_unique<ScriptedStore>(library->managedObjectModel());
        ScriptedStore *store = owned.get();
        library->persistentStoreCoordinator()->addPersistentStore(std::move(owned));
        return store;
    }
    // The tag of that label in the main context, saved or not; null when none.
    ManagedObject *findTag(const QString &label) const
    {
        for (ManagedObject *tag : context()->executeFetchRequest(FetchRequest(QStringLiteral("LKTag")))) {
            if (tag->valueForKey(QStringLiteral("label")).toString() == label)
                return tag;
        }
        return nullptr;
    }
    // A cloud container folder with its "MainStore", named by the setting.
    void makeCloudContainer()
    {
        const QString container =
            QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("SharedLibrary"));
        QDir().mkpath(QDir(container).filePath(LKLibrary::CloudStoreFolderName));
        environment->userDefaults().setObject(container, LKLibrary::CloudContainerFolderKey);
    }
    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString rootPath;
    test::FakeAlerts alerts;
    std::unique_ptr<LKLibrary> library;
};

} // namespace lk::librarytest
