#include "sync/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/crypto.h>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <memory>

namespace lk {

const QString KeychainSecretStore::ErrorDomain = QStringLiteral("org.larkspan.Keychain");

namespace {

// The account of the item: none.
const QString Account;

// The thread on which every QtKeychain job of the process runs. It lives
// until the process ends (QtKeychain's job queue is a process-wide object
// bound to the thread that first used it, so the thread must never change).
QObject *keychainThreadContext()
{
    static QObject *const context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("Keychain"));
        auto *object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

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

// Runs one job on the keychain thread and waits for its end.
Outcome runJob(Kind kind, const QString &service, const QByteArray &secret)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> answer = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(keychainThreadContext(), [kind, service, secret, promise] {
        QKeychain::Job *job = nullptr;
        switch (kind) {
        case Kind::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Kind::Write: {
            auto *write = new QKeychain::WritePasswordJob(service);
            write->setBinaryData(secret);
            job = write;
            break;
        }
        case Kind::Delete:
            job = new QKeychain::DeletePasswordJob(service);
            break;
        }
        job->setKey(Account);
        // Never a plain file in place of the secret service.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *finished) {
            Outcome outcome;
            outcome.code = finished->error();
            outcome.message = finished->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished); read && !outcome.code)
                outcome.data = read->binaryData();
            promise->set_value(std::move(outcome));
        });
        job->start();
    });
    if (!posted)
        return {QKeychain::OtherError, QStringLiteral("The keychain thread is not running"), {}};
    if (answer.wait_for(std::chrono::seconds(KeychainSecretStore::waitSeconds)) != std::future_status::ready)
        return {QKeychain::OtherError, QStringLiteral("The secret service did not answer"), {}};
    return answer.get();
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
