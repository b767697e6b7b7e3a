#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QVariantMap>

namespace lk {

class SyncEnvironment;

// The sync engine's errors: one domain, codes 0 to 20, each with a fixed
// message that becomes the error's localized description. The errors are
// plain lk::Error values; this class only makes and describes them.
class QSXError
{
public:
    static const QString Domain;            // "com.dorvane.quorvel"
    static const QString UserInfoKey;       // "kQSXErrorUserInfo": the caller's own user info
    static const QString ClassAndMethodKey; // "kQSXErrorClassAndMethod": the method that made the error
    static const QString StackTraceKey;     // "kQSXStackTrace": the call stack, one text per frame

    enum Code
    {
        NoError = 0,
        MethodNotOverriddenError = 1,
        FileManagerError = 2,
        UnexpectedFileLocationError = 3,
        HelperFileDirectoryMissingError = 4,
        SyncChangesContextCreationError = 5,
        SyncChangesContextSaveError = 6,
        OperationCreationError = 7,
        FileAlreadyExistsError = 8,
        NoUploadedStoreError = 9,
        FetchError = 10,
        SaveError = 11,
        ObjectCreationError = 12,
        UnsynchronizedChangesPreventUploadError = 13,
        CancelledError = 14,
        RestClientError = 15,
        EncryptionError = 16,
        DelayedRegistrationNotConfiguredError = 17,
        CryptorNotConfiguredError = 18,
        IntegrityKeyMismatchError = 19,
        RemoteIntegrityKeyDirectoryMissingError = 20,
    };
    static constexpr int CodeCount = 21;

    // The fixed message of a code; "Unknown error" for a code outside 0-20,
    // so that every error of the domain has a description.
    static QString messageForCode(int code);

    // Each makes a new error of the domain whose user info holds the code's
    // message and, only when given, the caller's user info, the making
    // method's name and (while the environment's switch is on) the stack.
    // An underlying error, when given, becomes the error's underlying error.
    static Error errorWithCode(const SyncEnvironment &environment, int code, const QVariantMap &userInfo);
    static Error errorWithCode(const SyncEnvironment &environment, int code, const char *classAndMethod);
    static Error errorWithCode(const SyncEnvironment &environment, int code, const Error &underlyingError,
                               const char *classAndMethod);
    static Error errorWithCode(const SyncEnvironment &environment, int code, const Error &underlyingError,
                               const QVariantMap &userInfo, const char *classAndMethod);

    // The error's one-line description, a line break, "User Info:" and the
    // user info.
    static QString description(const Error &error);

    // At most this many frames are kept in a stack trace.
    static constexpr int MaximumStackFrames = 100;
};

} // namespace lk
