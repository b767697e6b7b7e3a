#pragma once

#include "foundation/Error.h"
#include "foundation/Operation.h"
#include "sync/QSXCoordinatedFiles.h"
#include "sync/core/QSXLog.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lk {

class PMQCryptor;
class QSXOperation;
class SyncEnvironment;

// The owner of an operation (a sync manager). It answers the questions an
// operation asks while it runs (the refinements of this class) and is told
// once how the operation ended: through the end handler the owner gave the
// operation when it made it, or, for an operation made without one, through
// the three calls below (which do nothing unless overridden). Each end comes
// on the main thread of the operation's device while the operation's own
// thread waits; the owner reads the operation's error and results inside it.
class QSXOperationDelegate
{
public:
    virtual ~QSXOperationDelegate() = default;
    virtual void operationCompletedSuccessfully(QSXOperation *) {}
    virtual void operationWasCancelled(QSXOperation *) {}
    virtual void operationFailedToComplete(QSXOperation *) {}
};

// The base of every unit of sync work: registering, synchronising,
// uploading, downloading, listing, deleting, vacuuming.
//
// Life: a manager makes it with its device's SyncEnvironment and itself as
// delegate, sets it up, and adds it to one of its OperationQueues. The queue
// runs main() on a worker thread: a cryptor is made when encryption is on,
// the operation checks it was not cancelled meanwhile, sets the thread's
// priority and runs mainBody(), the work of the subclass, whose steps end it
// with exactly one of operationDidCompleteSuccessfully(),
// operationDidFailToComplete() or operationWasCancelled() (from any thread,
// possibly long after mainBody() returned). Ending removes the temporary
// folder, reports to the delegate and finishes the operation; the queue then
// drops it. An operation is not reused.
//
// Threads and waiting: the report runs on the main thread of the device
// (its Environment's MainExecutor) while the reporting thread waits for it.
// So THE MAIN THREAD NEVER WAITS FOR AN OPERATION EXCEPT WHILE PUMPING
// EVENTS (OperationQueue::waitUntilAllOperationsAreFinished and
// Operation::waitUntilFinished pump on the main thread; a plain condition
// wait there would never see the report and never return), and a report
// handler never waits for the operation that is reporting to it (it ends
// only once the handler has returned). A handler may add operations to the
// queue or cancel the queue.
//
// Ends: the maker gives the operation its end handler before queueing it
// (setEndHandler), so that the owner never has to work out which of its
// operations ended; the handler captures what it needs (the operation's
// concrete type, the request it answers). The handler belongs to the
// delegate: it runs only while the delegate lives, and never once the
// delegate is cleared.
//
// Cancelling clears the delegate: an operation cancelled before or while it
// runs reports nothing, yet still finishes so that its queue goes on. It
// also wakes a paused operation.
//
// The delegate is held weakly and must be released on the main thread: it
// is looked up there, when the report runs.
class QSXOperation : public Operation
{
public:
    enum class End
    {
        Succeeded,
        Cancelled,
        Failed,
    };
    // Runs once, on the main thread, with how the operation ended.
    using EndHandler = std::function<void(End end)>;

    QSXOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate);
    ~QSXOperation() override;

    // Set by the maker before the operation is queued; replaces the
    // delegate's three end calls. Released once it has run.
    void setEndHandler(EndHandler handler);

    // Finished only by the end of its steps, never when main() returns.
    bool isAsynchronous() const final { return true; }

    SyncEnvironment &syncEnvironment() const { return m_environment; }

    // The delegate; null once cancelled or released. For the main thread.
    QSXOperationDelegate *delegate() const;
    void setDelegate(std::weak_ptr<QSXOperationDelegate> delegate);

    // Set by the manager before the operation is queued.
    bool shouldUseEncryption() const { return m_shouldUseEncryption.load(); }
    void setShouldUseEncryption(bool use) { m_shouldUseEncryption.store(use); }
    // The cryptor made at start when encryption is on.
    std::shared_ptr<PMQCryptor> cryptor() const;

    // Read and written from any thread.
    Error error() const;
    void setError(const Error &error);
    QVariantMap userInfo() const;
    void setUserInfo(const QVariantMap &userInfo);
    QString clientIdentifier() const;
    void setClientIdentifier(const QString &identifier);

    // The scheduling priority of the body, from 0 (lowest) to 1; 0.5 (the
    // default) leaves the thread as it is. Below 0.5 the thread's nice value
    // is raised for the body (0 gives 19) and put back after. Set before the
    // operation is queued.
    double threadPriority() const { return m_threadPriority.load(); }
    void setThreadPriority(double priority) { m_threadPriority.store(priority); }

    // The operation's own temporary folder, "<uuidString>" in the device's
    // private temporary folder, made (mode 0700) on first use and removed
    // when the operation ends. When it cannot be made, error() is set to a
    // QSXError FileManagerError and the path is returned all the same (the
    // step that writes into it then fails on its own); it is empty only
    // when the device has no private temporary folder at all.
    QString tempFileDirectoryPath();

    // The coordinated file operations on the shared folder.
    QSXCoordinatedFiles &files() { return m_files; }
    bool copyItem(const QString &source, const QString &destination, Error *error = nullptr,
                  const QString &stagingDirectory = {})
    {
        return m_files.copyItem(source, destination, error, stagingDirectory);
    }
    bool moveItem(const QString &source, const QString &destination, Error *error = nullptr,
                  const QString &stagingDirectory = {})
    {
        return m_files.moveItem(source, destination, error, stagingDirectory);
    }
    bool removeItem(const QString &path, Error *error = nullptr) { return m_files.removeItem(path, error); }
    bool fileExists(const QString &path) { return m_files.fileExists(path); }
    bool createDirectory(const QString &path, bool withIntermediateDirectories, Error *error = nullptr)
    {
        return m_files.createDirectory(path, withIntermediateDirectories, error);
    }
    std::optional<QStringList> contentsOfDirectory(const QString &path, Error *error = nullptr)
    {
        return m_files.contentsOfDirectory(path, error);
    }
    std::optional<FileAttributes> attributesOfItem(const QString &path, Error *error = nullptr)
    {
        return m_files.attributesOfItem(path, error);
    }
    bool writeData(const QByteArray &data, const QString &path, Error *error = nullptr,
                   const QString &stagingDirectory = {})
    {
        return m_files.writeData(data, path, error, stagingDirectory);
    }
    bool writeObject(const QVariant &object, const QString &path, const QString &stagingDirectory = {})
    {
        return m_files.writeObject(object, path, stagingDirectory);
    }
    std::optional<QByteArray> dataWithContentsOfFile(const QString &path, Error *error = nullptr)
    {
        return m_files.dataWithContentsOfFile(path, error);
    }
    QVariant readObjectFromFile(const QString &path) { return m_files.readObjectFromFile(path); }

    // Makes the folders of a remote hierarchy (QSXUtilities) inside
    // targetPath through the coordinated folder creation; the first failure
    // stops it with a QSXError FileManagerError over the file system's error.
    bool createDirectoryHierarchy(const QVariantMap &hierarchy, const QString &targetPath,
                                  Error *error = nullptr);

    // Pauses: an operation that needs an answer from its manager calls
    // beginPause(), tells the manager (on the main thread, without waiting)
    // and then waitWhilePaused(). The answer, from any thread, is
    // endPause(). The wait wakes at once on the answer or a cancel, and
    // re-checks every pausePoll seconds of the device's time limits.
    void endPause();
    bool isPaused() const;

protected:
    // The work of the operation; the base, which a concrete operation
    // replaces, fails with QSXError MethodNotOverriddenError.
    virtual void mainBody();

    // Sets error() to QSXError MethodNotOverriddenError naming the method:
    // a storage step a subclass was meant to provide.
    void methodNotOverridden(const char *method);
    // Logs the message at verbosity 1 and ends the operation as failed,
    // with the error() the failing step set.
    void failStep(const char *method, const QString &message);
    // Sets error() to a QSXError of the code naming the method, over the
    // underlying error when there is one.
    void setErrorWithCode(const char *method, int code, const Error &underlying = {});

    // The integrity key the runs agree on among those in `directory` (the
    // oldest, then by name); nullopt with error() set to QSXError
    // RemoteIntegrityKeyDirectoryMissingError when the folder cannot be
    // listed or holds none. `method` names the caller in the error.
    std::optional<QString> winningRemoteIntegrityKey(const QString &directory, const char *method);

    // The cryptor of an operation with encryption on: a new one over the
    // device's key manager. An operation asked to encrypt without one fails
    // with QSXError EncryptionError instead of writing plain files.
    virtual std::shared_ptr<PMQCryptor> makeCryptor();
    // The cryptor, made (makeCryptor) when there is none yet: for steps that
    // learn only while running that the remote files are encrypted.
    std::shared_ptr<PMQCryptor> createCryptorIfNecessary();

    // The three ends; the first call counts, later ones are ignored.
    void operationDidCompleteSuccessfully();
    void operationDidFailToComplete();
    void operationWasCancelled();

    void beginPause();
    // True when answered, false when cancelled.
    bool waitWhilePaused();

    void didCancel() override;

private:
    void main() final;
    void operationDidStart();
    void complete(End end);
    // Tells the delegate, on the main thread, how the operation ended.
    void report(End end);
    void endExecution();

    SyncEnvironment &m_environment;

protected:
    // "<method> : <message>" in the engine's log at the given verbosity.
    const QSXLogWriter log{m_environment};

private:
    QSXCoordinatedFiles m_files;

    mutable std::mutex m_mutex; // guards the fields below it
    std::weak_ptr<QSXOperationDelegate> m_delegate;
    EndHandler m_endHandler;
    std::shared_ptr<PMQCryptor> m_cryptor;
    Error m_error;
    QVariantMap m_userInfo;
    QString m_clientIdentifier;
    QString m_tempFileDirectoryPath;
    bool m_paused = false;
    std::condition_variable m_pauseCondition;

    std::atomic<bool> m_shouldUseEncryption{false};
    std::atomic<double> m_threadPriority{0.5};
    std::atomic<bool> m_completed{false};
};

} // namespace lk
