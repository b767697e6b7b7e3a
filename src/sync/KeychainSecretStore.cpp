#include "sync/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <openssl/crypto.h>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lk {

const QString KeychainSecretStore::ErrorDomain = QStringLiteral("org.larkspan.Keychain");

namespace {

// The account of the item: none.
const QString Account;

struct Outcome
{
    QKeychain::Error code = QKeychain::OtherError;
    QString message;
    QByteArray data;
};

enum class Kind
{
    Read,
    Write,
    Delete,
};

// One job asked for by a caller and answered on the keychain thread. The
// hand-over both ways goes through these locks (not through captures of
// Qt's cross-thread calls), so that it is plain to see, the thread
// sanitizer included.
struct Request
{
    Kind kind;
    QString service;
    QByteArray secret;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    Outcome outcome;

    // The job has let go of its copy by the time the request goes.
    ~Request()
    {
        if (!secret.isEmpty() && secret.isDetached())
            OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    }
};

std::mutex g_pendingMutex;
std::deque<std::shared_ptr<Request>> g_pending;

void finish(const std::shared_ptr<Request> &request, Outcome outcome)
{
    std::lock_guard lock(request->mutex);
    request->outcome = std::move(outcome);
    request->done = true;
    request->answered.notify_all();
}

// On the keychain thread: starts every job asked for so far.
void startPendingJobs()
{
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(g_pendingMutex);
            if (g_pending.empty())
                return;
            request = std::move(g_pending.front());
            g_pending.pop_front();
        }
        QKeychain::Job *job = nullptr;
        switch (request->kind) {
        case Kind::Read:
            job = new QKeychain::ReadPasswordJob(request->service);
            break;
        case Kind::Write: {
            auto *write = new QKeychain::WritePasswordJob(request->service);
            write->setBinaryData(request->secret);
            job = write;
            break;
        }
        case Kind::Delete:
            job = new QKeychain::DeletePasswordJob(request->service);
            break;
        }
        job->setKey(Account);
        // Never a plain file in place of the secret service.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [request](QKeychain::Job *finished) {
            Outcome outcome;
            outcome.code = finished->error();
            outcome.message = finished->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished); read && !outcome.code)
                outcome.data = read->binaryData();
            finish(request, std::move(outcome));
        });
        job->start();
    }
}

// The thread on which every QtKeychain job of the process runs, with an
// event loop of its own. It lives until the process ends (QtKeychain's job
// queue is a process-wide object bound to the thread that first used it, so
// the thread must never change). Callers wake it through an eventfd, whose
// write and read order the hand-over for the thread sanitizer too.
class KeychainThread
{
public:
    static KeychainThread &instance()
    {
        static KeychainThread *const thread = new KeychainThread;
        return *thread;
    }
    bool isRunning() const { return m_wake >= 0; }
    void wake() const
    {
        const quint64 one = 1;
        while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    KeychainThread() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_wake < 0)
            return;
        const int wake = m_wake;
        QThread *thread = QThread::create([wake] {
            QSocketNotifier notifier(wake, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, [wake] {
                quint64 count = 0;
                while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
                }
                startPendingJobs();
            });
            QEventLoop loop;
            loop.exec();
        });
        thread->setObjectName(QStringLiteral("Keychain"));
        thread->start();
    }
    int m_wake;
};

// Runs one job on the keychain thread and waits for its end.
Outcome runJob(Kind kind, const QString &service, const QByteArray &secret)
{
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->service = service;
    // A copy of its own, so that the caller's buffer is not shared and can be
    // wiped in place.
    request->secret = QByteArray(secret.constData(), secret.size());
    KeychainThread &thread = KeychainThread::instance();
    if (!thread.isRunning())
        return {QKeychain::OtherError, QStringLiteral("The keychain thread is not running"), {}};
    {
        std::lock_guard lock(g_pendingMutex);
        g_pending.push_back(request);
    }
    thread.wake();
    std::unique_lock lock(request->mutex);
    if (!request->answered.wait_for(lock, std::chrono::seconds(KeychainSecretStore::waitSeconds),
                                    [&] { return request->done; }))
        return {QKeychain::OtherError, QStringLiteral("The secret service did not answer"), {}};
    return std::move(request->outcome);
}

bool fail(Error *error, const Outcome &outcome)
{
    if (error) {
        const QString message =
            outcome.message.isEmpty() ? QStringLiteral("The secret service failed") : outcome.message;
        *error = Error(KeychainSecretStore::ErrorDomain, outcome.code,
                       {{Error::LocalizedDescriptionKey, message}});
    }
    return false;
}

} // namespace

bool KeychainSecretStore::contains(const QString &service, Error *error)
{
    Error failure;
    QByteArray secret = read(service, &failure);
    const bool found = !secret.isEmpty();
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (failure && error)
        *error = failure;
    return found;
}

QByteArray KeychainSecretStore::read(const QString &service, Error *error)
{
    Outcome outcome = runJob(Kind::Read, service, {});
    if (outcome.code == QKeychain::EntryNotFound)
        return {};
    if (outcome.code != QKeychain::NoError) {
        fail(error, outcome);
        return {};
    }
    return std::move(outcome.data);
}

bool KeychainSecretStore::write(const QString &service, const QByteArray &secret, Error *error)
{
    const Outcome outcome = runJob(Kind::Write, service, secret);
    return outcome.code == QKeychain::NoError || fail(error, outcome);
}

bool KeychainSecretStore::remove(const QString &service, Error *error)
{
    const Outcome outcome = runJob(Kind::Delete, service, {});
    return outcome.code == QKeychain::NoError || outcome.code == QKeychain::EntryNotFound ||
           fail(error, outcome);
}

} // namespace lk
