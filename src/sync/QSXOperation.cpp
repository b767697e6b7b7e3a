/*
 * Runs one unit of sync work on a worker thread and brings it to a single reported end. main()
 * prepares the cryptor, deals with an early cancel or a missing cryptor, then hands over to
 * mainBody(); the three end methods all lead to complete(), which cleans up, has report() run on
 * the main thread and only then finishes the operation. State shared between threads sits behind
 * one non-recursive mutex, held for short copies and released before handlers, delegate calls,
 * file work or setError(), since those may take it again. A pause is a flag under that same mutex,
 * with a condition variable to wake the waiter.
 */
#include "sync/QSXOperation.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "sync/PMQCryptor.h"
#include "sync/QSXIntegrityKeys.h"
#include "sync/QSXRemotePaths.h"
#include "sync/core/QSXError.h"
#include "sync/core/QSXLog.h"
#include "sync/core/QSXUtilities.h"
#include "sync/core/SyncEnvironment.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

namespace {

// Lowers the calling thread's scheduling priority for its lifetime. Linux
// sets the nice value per thread (by thread id); 0.5 changes nothing. A
// thread's priority cannot be raised again without privilege, so putting
// it back can fail for an ordinary user: the worker thread then stays low,
// which only the low-priority work of the same queue meets.
class ThreadPriorityScope
{
public:
    ThreadPriorityScope(const SyncEnvironment &environment, double priority) : m_environment(environment)
    {
        // The tolerance treats a value a rounding error away from 0.5 as the default, so no system
        // call is made.
        if (std::abs(priority - 0.5) < 1e-9)
            return;
        m_thread = ::gettid();
        // getpriority() may return -1 as a real nice value, so errno is cleared first and a
        // failure is -1 together with a non-zero errno.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, id_t(m_thread));
        if (current == -1 && errno != 0)
            return;
        // Below 0.5 the nice value is absolute: 0.25 gives 0.25 * 38 = 9.5, rounded to 10, and
        // max() keeps a thread that is already nicer, say at 15, where it is. Above 0.5 it is
        // relative to the current value: 0.75 takes 10 off, so 0 becomes -10.
        const int wanted = priority < 0.5 ? std::max(current, int(std::lround((0.5 - priority) * 38)))
                                          : current - int(std::lround((priority - 0.5) * 40));
        if (wanted == current)
            return;
        // The clamp keeps to the Linux nice range; 1.0 on a thread at -5 would ask for -25 and
        // gets -20. Only a successful change is recorded, so the destructor leaves the thread
        // alone after a refused one.
        if (::setpriority(PRIO_PROCESS, id_t(m_thread), std::clamp(wanted, -20, 19)) == 0) {
            m_previous = current;
            m_changed = true;
        }
    }
    ~ThreadPriorityScope()
    {
        if (m_changed && ::setpriority(PRIO_PROCESS, id_t(m_thread), m_previous) != 0)
            QSXLog::log(m_environment, 1, "QSXOperation::main",
                        QStringLiteral("could not restore thread priority %1").arg(m_previous));
    }
    ThreadPriorityScope(const ThreadPriorityScope &) = delete;
    ThreadPriorityScope &operator=(const ThreadPriorityScope &) = delete;

private:
    const SyncEnvironment &m_environment;
    pid_t m_thread = 0;
    // Meaningful only while m_changed is true.
    int m_previous = 0;
    bool m_changed = false;
};

} // namespace

QSXOperation::QSXOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate)
    : m_environment(environment), m_files(environment), m_delegate(std::move(delegate))
{
}

QSXOperation::~QSXOperation() = default;

QSXOperationDelegate *QSXOperation::delegate() const
{
    std::lock_guard lock(m_mutex);
    // Delegates are released on the main thread, where this is read, so the
    // pointer stays good for the call it is read for.
    return m_delegate.lock().get();
}

void QSXOperation::setDelegate(std::weak_ptr<QSXOperationDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

void QSXOperation::setEndHandler(EndHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_endHandler = std::move(handler);
}

std::shared_ptr<PMQCryptor> QSXOperation::cryptor() const
{
    std::lock_guard lock(m_mutex);
    return m_cryptor;
}

Error QSXOperation::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void QSXOperation::setError(const Error &error)
{
    std::lock_guard lock(m_mutex);
    m_error = error;
}

QVariantMap QSXOperation::userInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_userInfo;
}

void QSXOperation::setUserInfo(const QVariantMap &userInfo)
{
    std::lock_guard lock(m_mutex);
    m_userInfo = userInfo;
}

QString QSXOperation::clientIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_clientIdentifier;
}

void QSXOperation::setClientIdentifier(const QString &identifier)
{
    std::lock_guard lock(m_mutex);
    // A copy of its own: the main thread's copy may go while this thread
    // releases the operation's.
    m_clientIdentifier = identifier;
    m_clientIdentifier.detach();
}

QString QSXOperation::tempFileDirectoryPath()
{
    {
        // The lock covers just the look at the stored path: setError() further down takes the same
        // mutex and would deadlock if it were still held.
        std::lock_guard lock(m_mutex);
        if (!m_tempFileDirectoryPath.isEmpty())
            return m_tempFileDirectoryPath;
    }
    Error failure;
    const QString root = m_environment.environment().paths().temporaryDirectory(&failure);
    QString path;
    // Without a root the path stays empty, and since an empty path counts as not yet made, the
    // next call tries again. A path whose mkdir() failed is stored and returned by later calls
    // without another try.
    if (!root.isEmpty()) {
        path = root + QLatin1Char('/') + QSXUtilities::uuidString();
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
            failure = QSXUtilities::fileSystemError(errno, path);
    }
    if (failure) {
        log(1, "QSXOperation::tempFileDirectoryPath",
            QStringLiteral("Internal error: unable to create temp file "
                           "directory"));
        setError(QSXError::errorWithCode(m_environment, QSXError::FileManagerError, failure,
                                         "QSXOperation::tempFileDirectoryPath"));
    }
    std::lock_guard lock(m_mutex);
    m_tempFileDirectoryPath = path;
    return path;
}

bool QSXOperation::createDirectoryHierarchy(const QVariantMap &hierarchy, const QString &targetPath,
                                            Error *error)
{
    // The walk over the hierarchy is left to QSXUtilities; the callback supplies the coordinated
    // creation, with true asking for missing parent folders as well.
    return QSXUtilities::createDirectoryHierarchy(
        m_environment, hierarchy, targetPath,
        [this](const QString &path, Error *failure) { return m_files.createDirectory(path, true, failure); },
        error);
}

void QSXOperation::main()
{
    if (shouldUseEncryption()) {
        // Made before the lock is taken, because makeCryptor() is virtual and an override may use
        // accessors that lock the same mutex.
        std::shared_ptr<PMQCryptor> made = makeCryptor();
        std::lock_guard lock(m_mutex);
        m_cryptor = std::move(made);
    }
    operationDidStart();
    // Checked ahead of the cryptor, so a cancelled operation ends as cancelled even when its
    // cryptor is missing too.
    if (isCancelled()) {
        operationWasCancelled();
        return;
    }
    // The cryptor is null when makeCryptor() returned none, or when the flag was switched on after
    // the first look at it.
    if (shouldUseEncryption() && !cryptor()) {
        setError(QSXError::errorWithCode(m_environment, QSXError::EncryptionError, "QSXOperation::main"));
        operationDidFailToComplete();
        return;
    }
    // Lives until mainBody() returns, so steps that carry on later from other threads do not run
    // under this priority.
    ThreadPriorityScope priority(m_environment, threadPriority());
    mainBody();
}

void QSXOperation::methodNotOverridden(const char *method)
{
    setError(QSXError::errorWithCode(m_environment, QSXError::MethodNotOverriddenError, method));
}

void QSXOperation::failStep(const char *method, const QString &message)
{
    log(1, method, message);
    operationDidFailToComplete();
}

void QSXOperation::setErrorWithCode(const char *method, int code, const Error &underlying)
{
    setError(underlying.isNull() ? QSXError::errorWithCode(m_environment, code, method)
                                 : QSXError::errorWithCode(m_environment, code, underlying, method));
}

void QSXOperation::mainBody()
{
    setError(
        QSXError::errorWithCode(m_environment, QSXError::MethodNotOverriddenError, "QSXOperation::main"));
    operationDidFailToComplete();
}

std::shared_ptr<PMQCryptor> QSXOperation::makeCryptor()
{
    return std::make_shared<PMQCryptor>(m_environment);
}

std::shared_ptr<PMQCryptor> QSXOperation::createCryptorIfNecessary()
{
    if (std::shared_ptr<PMQCryptor> existing = cryptor())
        return existing;
    // Made without the lock, so two threads may each make one. The second check under the lock
    // keeps the first one stored and drops the other, and both callers get the same cryptor.
    std::shared_ptr<PMQCryptor> made = makeCryptor();
    std::lock_guard lock(m_mutex);
    if (!m_cryptor)
        m_cryptor = std::move(made);
    return m_cryptor;
}

void QSXOperation::operationDidStart()
{
    log(50, "QSXOperation::operationDidStart", QStringLiteral("QSXOperation started"));
}

void QSXOperation::operationDidCompleteSuccessfully()
{
    complete(End::Succeeded);
}

void QSXOperation::operationDidFailToComplete()
{
    complete(End::Failed);
}

void QSXOperation::operationWasCancelled()
{
    complete(End::Cancelled);
}

void QSXOperation::complete(End end)
{
    // The atomic exchange lets one caller through even when two threads end the operation at once,
    // say a failing step and a cancel; the later one returns without waiting for the report.
    if (m_completed.exchange(true))
        return;
    QString temporary;
    {
        std::lock_guard lock(m_mutex);
        temporary = m_tempFileDirectoryPath;
    }
    // Removed before the report, so an end handler can no longer find files in the temporary
    // folder; results must have been moved out by then.
    if (!temporary.isEmpty())
        m_files.removeItem(temporary);

    // Indexed by the value of End, so the order must match the enumerators: End::Cancelled is 1
    // and picks the second text.
    static const char *const messages[] = {"QSXOperation completed successfully",
                                           "QSXOperation was cancelled", "QSXOperation failed to complete"};
    log(50, "QSXOperation::complete", QString::fromLatin1(messages[int(end)]));

    // Keeps the operation alive through the report and the delayed finish, even if its other
    // owners let go meanwhile. It needs the operation to be held by a shared_ptr.
    auto self = std::static_pointer_cast<QSXOperation>(shared_from_this());
    Environment &device = m_environment.environment();
    MainExecutor &executor = device.mainExecutor();
    // The report returns before endExecution() is reached, so the owner reads error and results
    // while the operation still counts as unfinished.
    executor.runOnMainAndWait([self, end] { self->report(end); });
    if (!executor.isMainThread()) {
        endExecution();
        return;
    }
    // Ended from the main thread (by an answer given there): whoever called
    // is still on the stack, so the queue learns of the end a little later.
    device.scheduler().schedule(
        m_environment.timeLimits().lateEnd, [self] { self->endExecution(); }, FireMode::Common);
}

void QSXOperation::report(End end)
{
    // Holding the delegate strongly keeps it alive for the whole call, even if the handler drops
    // the last other reference to it.
    std::shared_ptr<QSXOperationDelegate> owner;
    EndHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Delegates are released on the main thread, where this runs: a
        // delegate gone (or cleared by a cancel) hears nothing.
        owner = m_delegate.lock();
        handler = std::move(m_endHandler);
        // A moved-from std::function has an unspecified content, so it is cleared explicitly. The
        // local copy, with all it captured, goes when this method returns, called or not.
        m_endHandler = nullptr;
    }
    if (!owner)
        return;
    if (handler) {
        handler(end);
        return;
    }
    switch (end) {
    case End::Succeeded:
        owner->operationCompletedSuccessfully(this);
        break;
    case End::Cancelled:
        owner->operationWasCancelled(this);
        break;
    case End::Failed:
        owner->operationFailedToComplete(this);
        break;
    }
}

void QSXOperation::endExecution()
{
    finish();
}

// Does not end the operation itself: main() or the running steps still have to reach an end. A
// report that has already locked its delegate still delivers.
void QSXOperation::didCancel()
{
    std::lock_guard lock(m_mutex);
    m_delegate.reset();
    m_pauseCondition.notify_all();
}

void QSXOperation::beginPause()
{
    std::lock_guard lock(m_mutex);
    // Set before the manager is asked, so an answer that arrives ahead of waitWhilePaused() clears
    // the flag and the wait returns at once instead of missing the wake-up.
    m_paused = true;
}

void QSXOperation::endPause()
{
    std::lock_guard lock(m_mutex);
    m_paused = false;
    m_pauseCondition.notify_all();
}

bool QSXOperation::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return m_paused;
}

bool QSXOperation::waitWhilePaused()
{
    const auto poll = std::chrono::duration<double>(m_environment.timeLimits().pausePoll);
    std::unique_lock lock(m_mutex);
    // The loop re-checks both conditions after each wake-up, including spurious ones and timeouts.
    // wait_for() gives up the mutex while sleeping, which lets endPause() and didCancel() take it.
    while (m_paused && !isCancelled())
        m_pauseCondition.wait_for(lock, poll);
    // A cancel wins over an answer: if both came, the result is false.
    return !isCancelled();
}

std::optional<QString> QSXOperation::winningRemoteIntegrityKey(const QString &directory, const char *method)
{
    Error failure;
    const std::optional<QStringList> names = contentsOfDirectory(directory, &failure);
    // No list means the listing failed; an empty list passes on and ends at the check for an empty
    // winner.
    if (!names) {
        setError(failure.isNull()
                     ? QSXError::errorWithCode(syncEnvironment(),
                                               QSXError::RemoteIntegrityKeyDirectoryMissingError, method)
                     : QSXError::errorWithCode(syncEnvironment(),
                                               QSXError::RemoteIntegrityKeyDirectoryMissingError, failure,
                                               method));
        return std::nullopt;
    }
    // winningName() works on bare names, so the callback joins each to the directory before asking
    // for its attributes.
    const QString winner = QSXIntegrityKeys::winningName(syncEnvironment(), *names, [&](const QString &name) {
        return attributesOfItem(slash(directory, name));
    });
    // The listing succeeded here, so there is no underlying error to attach.
    if (winner.isEmpty()) {
        setError(QSXError::errorWithCode(syncEnvironment(), QSXError::RemoteIntegrityKeyDirectoryMissingError,
                                         method));
        return std::nullopt;
    }
    return winner;
}

} // namespace lk
