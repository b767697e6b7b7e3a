#pragma once

#include "sync/QSXOperation.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace lk {

class QSXApplicationRegistrationOperation;

// What the application sync manager hears from its registration besides the
// end: the two pauses and the resumptions after them. Each comes on the main
// thread without the operation waiting for it.
class QSXApplicationRegistrationOperationDelegate : public virtual QSXOperationDelegate
{
public:
    virtual void
    registrationOperationPausedToFindOutWhetherToEnableEncryption(QSXApplicationRegistrationOperation *)
    {
    }
    virtual void
    registrationOperationResumedFollowingEncryptionInstruction(QSXApplicationRegistrationOperation *)
    {
    }
    virtual void registrationOperationPausedToRequestEncryptionPassword(QSXApplicationRegistrationOperation *)
    {
    }
    virtual void registrationOperationResumedFollowingPasswordProvision(QSXApplicationRegistrationOperation *)
    {
    }
};

// Registers the application and this device in the shared folder: makes the
// application folder the first time (its folders, "ReadMe.txt", and with a
// password the salt and the password-test file), settles from the remote
// data whether files are encrypted, proves the password against the test
// file, and makes this device's folder with its "deviceInfo.plist".
//
// The steps run in order on the operation's thread; each storage step is a
// virtual member that answers at once (1 / -1 / 0 for the existence checks:
// present, missing, failed). Here every storage step fails with QSXError
// MethodNotOverriddenError; QSXFileManagerBasedApplicationRegistrationOperation
// does them on a folder.
//
// Pauses: the first registration asks whether to encrypt, an encrypted
// folder asks for the password. The operation blocks its thread until the
// manager answers (answerPause) or cancels it. An answer without a password
// to the password pause ends the registration as failed (QSXError
// EncryptionError over an authentication error): a key derived from no
// password can never pass the test, and asking again would never end.
//
// Files from peers are bounded (QSXPeerFiles::MaximumSize): a salt that is
// too large or not 16 bytes fails with EncryptionError and stores no key; a
// password-test file that is too large, fails its check, or does not hold
// this application's test string counts as a wrong password.
class QSXApplicationRegistrationOperation : public QSXOperation
{
public:
    QSXApplicationRegistrationOperation(SyncEnvironment &environment,
                                        std::weak_ptr<QSXOperationDelegate> delegate);
    ~QSXApplicationRegistrationOperation() override;

    // Set by the manager before the operation is queued.
    QString appIdentifier() const;
    void setAppIdentifier(const QString &identifier);
    QString clientDescription() const;
    void setClientDescription(const QString &description);
    QVariantMap applicationUserInfo() const;
    void setApplicationUserInfo(const QVariantMap &userInfo);

    // The answer to either pause, from any thread: whether to encrypt and
    // the (trimmed) password or nothing; then the operation goes on.
    void answerPause(bool useEncryption, const std::optional<QString> &password);

    QByteArray saltData() const;
    bool shouldCreateClientDirectory() const { return m_shouldCreateClientDirectory; }

protected:
    void mainBody() override;

    // Storage steps. Failures set error().
    virtual int checkWhetherRemoteGlobalAppDirectoryExists();
    virtual bool createRemoteGlobalAppDirectoryStructure();
    virtual bool copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath(const QString &resourcePath);
    virtual bool saveSaltDataToRemote(const QByteArray &salt);
    virtual bool savePasswordTestData(const QByteArray &archive);
    virtual bool createRemoteClientDeviceDirectory();
    virtual bool saveRemoteClientDeviceInfoPlistFromDictionary(const QVariantMap &deviceInfo);
    virtual int checkWhetherSaltFileExists();
    virtual std::optional<QByteArray> fetchSaltData();
    virtual int checkWhetherRemoteClientDeviceDirectoryExists();
    // The decrypted content of the password-test file.
    virtual std::optional<QByteArray> fetchPasswordTestData();

    std::optional<QString> password() const;

    // Whether decrypted test data is this application's test string.
    bool isPasswordTestContent(const QByteArray &archive) const;
    // The error of a password that does not open the test file.
    Error wrongPasswordError(const char *method, const QString &why) const;

private:
    void blitzKeychainItems();

    void beginCheckForRemoteGlobalAppDirectory();
    void beginRequestWhetherToEnableEncryption();
    void beginCreatingRemoteGlobalAppDirectoryStructure();
    void beginCopyingReadMeToGlobalAppDirectory();
    void beginSavingSaltData(const QByteArray &salt);
    void beginSavingPasswordTestData();
    void beginCreatingRemoteClientDeviceDirectory();
    void beginCreatingDeviceInfoFile();
    void beginCheckForSaltFile();
    void beginFetchOfSaltFileData();
    void beginCheckForRemoteClientDeviceDirectory();
    void beginTestForCorrectPassword();
    void beginRequestForEncryptionPassword();
    void continueAfterRequestForEncryptionPassword();

    mutable std::mutex m_fieldsMutex;
    QString m_appIdentifier;
    QString m_clientDescription;
    QVariantMap m_applicationUserInfo;
    std::optional<QString> m_password;
    QByteArray m_saltData;
    bool m_shouldCreateClientDirectory = false;
};

// The registration on a folder reached through the file system.
class QSXFileManagerBasedApplicationRegistrationOperation : public QSXApplicationRegistrationOperation
{
public:
    using QSXApplicationRegistrationOperation::QSXApplicationRegistrationOperation;

    // Set by the file-based manager from the folder layout.
    QString applicationDirectoryPath;
    QString encryptionDirectorySaltDataFilePath;
    QString encryptionDirectoryTestDataFilePath;
    QString clientDevicesDirectoryPath; // set, read by no step
    QString clientDevicesThisClientDeviceDirectoryPath;

protected:
    int checkWhetherRemoteGlobalAppDirectoryExists() override;
    bool createRemoteGlobalAppDirectoryStructure() override;
    bool copyReadMeTxtFileToRootOfGlobalAppDirectoryFromPath(const QString &resourcePath) override;
    bool saveSaltDataToRemote(const QByteArray &salt) override;
    bool savePasswordTestData(const QByteArray &archive) override;
    bool createRemoteClientDeviceDirectory() override;
    bool saveRemoteClientDeviceInfoPlistFromDictionary(const QVariantMap &deviceInfo) override;
    int checkWhetherSaltFileExists() override;
    std::optional<QByteArray> fetchSaltData() override;
    int checkWhetherRemoteClientDeviceDirectoryExists() override;
    std::optional<QByteArray> fetchPasswordTestData() override;
};

} // namespace lk
