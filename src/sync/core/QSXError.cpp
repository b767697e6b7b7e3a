/*
 * Builds the sync engine's error values from a code and whatever context the caller has. The three
 * short factory overloads fill in empty defaults and pass on to the last one, where the user info
 * is assembled, so a change to what errors carry belongs there. The message comes from a table
 * indexed by code, and the stack is captured only when the environment asks for it. No state is
 * kept between calls.
 */
#include "sync/core/QSXError.h"

#include "sync/core/SyncEnvironment.h"

#include <QDebug>
#include <QStringList>

#include <execinfo.h>

#include <array>
#include <cstdlib>

namespace lk {

const QString QSXError::Domain = QStringLiteral("com.dorvane.quorvel");
const QString QSXError::UserInfoKey = QStringLiteral("kQSXErrorUserInfo");
const QString QSXError::ClassAndMethodKey = QStringLiteral("kQSXErrorClassAndMethod");
const QString QSXError::StackTraceKey = QStringLiteral("kQSXStackTrace");

namespace {

// The position in this table is the error code, so the order must follow the Code enumeration. Two
// entries, 17 and 20, are single messages split over two adjacent literals; a comma between the
// halves would shift every later message.
const std::array<const char *, QSXError::CodeCount> kMessages = {
    "No error",
    "Method not overridden in subclass",
    "File Manager error",
    "Unexpected or incomplete file location or directory structure",
    "Helper File directory does not already exist",
    "Failed to create Sync Changes managed object context",
    "Failed to save Sync Changes managed object context",
    "Failed to create Operation Object",
    "File already exists at specified location",
    "No previously uploaded store exists",
    "Core Data Fetch error",
    "Core Data Save error",
    "Failed to create Core Data object",
    "Whole Store file cannot be uploaded while there are still unsynchronized local sync changes",
    "Task was cancelled",
    "DropboxSDK Rest Client error",
    "Encryption error",
    "Unable to register a sync manager using delayed registration because the sync manager hasn't been "
    "configured properly",
    "PMQCryptor returned salt data when asked, but responded that it wasn't correctly configured to encrypt",
    "Synchronization failed because integrity keys do not match",
    "Synchronization failed because remote integrity key directory is missing; was the entire remote "
    "directory removed?",
};

// The current call stack as the C library symbolises it, one text per frame.
// A stack that cannot be symbolised gives an empty list.
QStringList currentStackTrace()
{
    std::array<void *, QSXError::MaximumStackFrames> frames{};
    const int count = backtrace(frames.data(), int(frames.size()));
    QStringList trace;
    if (count <= 0)
        return trace;
    // The C library returns one allocated block holding both the pointers and the texts. Hence the
    // texts are copied into QStrings first, and a single free() of the block releases everything.
    char **symbols = backtrace_symbols(frames.data(), count);
    if (!symbols)
        return trace;
    for (int i = 0; i < count; ++i)
        trace.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return trace;
}

} // namespace

QString QSXError::messageForCode(int code)
{
    // The range check guards the array access: 20 is the last valid index, while 21 and -1 both
    // give the fallback text.
    if (code < 0 || code >= CodeCount)
        return QStringLiteral("Unknown error");
    return QString::fromLatin1(kMessages[size_t(code)]);
}

Error QSXError::errorWithCode(const SyncEnvironment &environment, int code, const QVariantMap &userInfo)
{
    return errorWithCode(environment, code, Error(), userInfo, nullptr);
}

Error QSXError::errorWithCode(const SyncEnvironment &environment, int code, const char *classAndMethod)
{
    return errorWithCode(environment, code, Error(), QVariantMap(), classAndMethod);
}

Error QSXError::errorWithCode(const SyncEnvironment &environment, int code, const Error &underlyingError,
                              const char *classAndMethod)
{
    return errorWithCode(environment, code, underlyingError, QVariantMap(), classAndMethod);
}

Error QSXError::errorWithCode(const SyncEnvironment &environment, int code, const Error &underlyingError,
                              const QVariantMap &userInfo, const char *classAndMethod)
{
    QVariantMap info;
    info.insert(Error::LocalizedDescriptionKey, messageForCode(code));
    // The caller's map is nested under its own key rather than merged, so its entries cannot
    // overwrite the localized description or the other keys set here.
    if (!userInfo.isEmpty())
        info.insert(UserInfoKey, userInfo);
    if (classAndMethod && *classAndMethod)
        info.insert(ClassAndMethodKey, QString::fromUtf8(classAndMethod));
    if (environment.includeStackTraceInErrors())
        info.insert(StackTraceKey, currentStackTrace());
    Error error(Domain, code, info);
    // withUnderlyingError() gives back a new value, which has to be assigned for the underlying
    // error to be kept.
    if (!underlyingError.isNull())
        error = error.withUnderlyingError(underlyingError);
    return error;
}

QString QSXError::description(const Error &error)
{
    QString userInfo;
    QDebug(&userInfo).nospace() << error.userInfo();
    return error.toString() + QStringLiteral("\nUser Info:") + userInfo;
}

} // namespace lk
