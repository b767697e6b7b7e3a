/*
 * Gives the sync tests a delegate that records outcomes and a fixture that joins a real child
 * process to a manager running on a virtual clock. A test calls startPhone with a scenario, builds
 * a manager on the returned port, drives it with runSync and then reads the phone's side with
 * phoneOutput. runSync alternates short turns of the real event loop, which move socket data, with
 * steps of the virtual clock, which drive the manager's timing. phoneOutput waits for the child to
 * exit, so the test must first bring the connection to an end.
 */
#pragma once

#include "PhonePeer.h"

#include "devicesync/session/TouchDeviceSyncManager.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "support/ChildProcess.h"
#include "support/library/LibraryFixture.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace lk::devicesynctest {

// The sync view's part, recorded; it offers the cases marked for the device
// and their notes.
class RecordingDelegate : public TouchDeviceSyncManagerDelegate
{
public:
    void touchDeviceSyncManagerDidBeginSyncPhase(TouchDeviceSyncManager &, const QString &title) override
    {
        phases.append(title);
    }
    void touchDeviceSyncManagerDidFinishSync(TouchDeviceSyncManager &) override { finished = true; }
    void touchDeviceSyncManagerDidCancelSync(TouchDeviceSyncManager &, bool local) override
    {
        cancelled = local;
    }
    void touchDeviceSyncManagerDidFailSync(TouchDeviceSyncManager &, const QString &reason) override
    {
        failure = reason;
    }
    // Reads through the manager's syncing context rather than the main one, so cases that came in
    // earlier in the same sync are offered too.
    QList<LKManualCase *> manualCasesToSend(TouchDeviceSyncManager &manager) override
    {
        QList<LKManualCase *> included;
        for (LKManualCase *c :
             LKManualCase::allManualCasesInManagedObjectContext(manager.syncingManagedObjectContext()))
            if (c->includeInWiFiSync())
                included.append(c);
        return included;
    }
    QList<LKCollectionCase *> collectionCasesToSend(TouchDeviceSyncManager &manager) override
    {
        QList<LKCollectionCase *> included;
        for (ManagedObject *o : manager.syncingManagedObjectContext()->executeFetchRequest(
                 FetchRequest(LKCollectionCase::EntityName)))
            included.append(static_cast<LKCollectionCase *>(o));
        return included;
    }
    // A note that sits in two marked stacks is listed once, at its first place.
    QList<LKNote *> notesToSend(TouchDeviceSyncManager &manager) override
    {
        QList<LKNote *> notes;
        for (LKManualCase *c : manualCasesToSend(manager))
            for (LKNote *n : c->orderedNotes())
                if (!notes.contains(n))
                    notes.append(n);
        return notes;
    }
    // Tests whether cancelled has a value, not what it is: a cancel by the phone stores false and
    // still ends the sync.
    bool done() const { return finished || cancelled.has_value() || failure.has_value(); }

    QStringList phases;
    bool finished = false;
    std::optional<bool> cancelled;
    std::optional<QString> failure;
};

class DeviceSyncFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        TouchDeviceSyncOptions::registerDefaults(environment->userDefaults());
    }

    // Turns the real event loop for a moment: the sockets' events.
    static void pumpRealEvents(int ms = 15)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Starts the phone; its port, or 0 when it did not start.
    quint16 startPhone(const QVariantMap &scenario)
    {
        // Replacing the directory deletes the one from an earlier phone, so a test that starts
        // several should let each child finish first.
        m_phoneDir = std::make_unique<QTemporaryDir>();
        const QString scenarioPath = m_phoneDir->filePath(QStringLiteral("scenario.plist"));
        m_phoneOutput = m_phoneDir->filePath(QStringLiteral("received.plist"));
        if (!writePlist(scenario, scenarioPath))
            return 0;
        m_phone = test::SpawnedChild::start(QStringLiteral("devicesync-phone"), {scenarioPath, m_phoneOutput},
                                            m_phoneDir->filePath(QStringLiteral("stdout")));
        if (!m_phone)
            return 0;
        quint16 port = 0;
        // Waits up to 2000 turns of 5 ms, about 10 seconds, and gives up early if the child exits.
        for (int i = 0; i < 2000 && port == 0 && m_phone->isRunning(); ++i) {
            const QByteArray out = m_phone->output();
            const qsizetype at = out.indexOf("PORT ");
            // The newline must be there before the number is read; otherwise a half-written "PORT
            // 51" could be taken for port 51 when 51234 was meant.
            if (at >= 0 && out.indexOf('\n', at) > at)
                port = quint16(out.mid(at + 5, out.indexOf('\n', at) - at - 5).toInt());
            else
                pumpRealEvents(5);
        }
        return port;
    }

    // Starts the sync and drives it, the virtual clock half a second a
    // step, until the delegate hears how it ended or `until` holds.
    void runSync(TouchDeviceSyncManager &manager, RecordingDelegate &delegate,
                 const std::function<bool()> &until = {}, int steps = 400)
    {
        // startSync may already have failed by the time the events have run, and continueSync is
        // then left out. The default of 400 steps covers 200 virtual seconds, well past the
        // 60-second timeout the tests check.
        manager.startSync();
        pumpRealEvents();
        if (!manager.syncFailed())
            manager.continueSync();
        for (int i = 0; i < steps && !delegate.done() && !(until && until()); ++i) {
            pumpRealEvents();
            advance(TouchDeviceSyncManager::QueueInterval);
        }
    }

    // What the phone received, once it ended.
    QVariantMap phoneOutput()
    {
        if (!m_phone)
            return {};
        // Our side's last bytes and the close go out through the event loop.
        for (int i = 0; i < 2000 && m_phone->isRunning(); ++i)
            pumpRealEvents(5);
        // The result file is read after the child has exited, because before that it may be
        // missing or incomplete.
        if (!m_phone->waitForFinished(30000))
            return {};
        return readPlist(m_phoneOutput);
    }

    LKManagedObjectContext *mainContext() const { return library->managedObjectContext(); }

    // Looks in the main context, so it finds what the sync has brought into the library, not what
    // is still pending in the syncing context. Tests use nullptr as proof that an object is
    // absent.
    template <class T> T *objectWithUniqueId(const QString &id)
    {
        for (ManagedObject *o : mainContext()->executeFetchRequest(FetchRequest(T::EntityName)))
            if (auto *t = dynamic_cast<T *>(o); t && t->uniqueId() == id)
                return t;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the child's handle goes before the directory that
    // holds its files.
    std::unique_ptr<QTemporaryDir> m_phoneDir;
    QString m_phoneOutput;
    std::unique_ptr<test::SpawnedChild> m_phone;
};

} // namespace lk::devicesynctest
