/*
 * Builds errors from numeric codes and checks the message, the optional entries in the user info
 * and the text printed for logs. Each test makes its own simulated machine, because the switch for
 * stack traces belongs to an environment and not to the process. The message table is compared in
 * full; the other tests add caller info, an underlying error, a method name or a trace and check
 * that nothing else appears.
 */
#include "sync/core/QSXError.h"
#include "sync/core/SyncEnvironment.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lk {
namespace {

// A simulated machine of its own for each test.
struct Machine
{
    // Must be declared before the reference below: members are initialised in order, and the
    // reference is obtained from this environment. It also keeps that environment alive for as
    // long as the test uses it.
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    SyncEnvironment &sync = SyncEnvironment::of(*environment);
};

// One row of expected values: the code passed in and the exact text that must come back.
struct CodeMessage
{
    int code;
    const char *message;
};

// The whole table: the texts are shown to users and compared by peers, so
// every one is checked letter for letter.
const CodeMessage kTable[] = {
    {0, "No error"},
    {1, "Method not overridden in subclass"},
    {2, "File Manager error"},
    {3, "Unexpected or incomplete file location or directory structure"},
    {4, "Helper File directory does not already exist"},
    {5, "Failed to create Sync Changes managed object context"},
    {6, "Failed to save Sync Changes managed object context"},
    {7, "Failed to create Operation Object"},
    {8, "File already exists at specified location"},
    {9, "No previously uploaded store exists"},
    {10, "Core Data Fetch error"},
    {11, "Core Data Save error"},
    {12, "Failed to create Core Data object"},
    {13, "Whole Store file cannot be uploaded while there are still unsynchronized local sync changes"},
    {14, "Task was cancelled"},
    {15, "DropboxSDK Rest Client error"},
    {16, "Encryption error"},
    {17, "Unable to register a sync manager using delayed registration because the sync manager hasn't been "
         "configured properly"},
    {18, "PMQCryptor returned salt data when asked, but responded that it wasn't correctly configured to "
         "encrypt"},
    {19, "Synchronization failed because integrity keys do not match"},
    {20, "Synchronization failed because remote integrity key directory is missing; was the entire remote "
         "directory removed?"},
};

TEST(QSXErrorTest, EveryCodeCarriesItsMessageAndOnlyThat)
{
    Machine machine;
    // Stops the build when a code is added without a row here. The table has 21 rows, for codes 0
    // to 20.
    static_assert(std::size(kTable) == QSXError::CodeCount);
    for (const CodeMessage &row : kTable) {
        // Adds the code to the output of a failing check, which would otherwise not show which row
        // was being tested.
        SCOPED_TRACE(row.code);
        const Error error = QSXError::errorWithCode(machine.sync, row.code, QVariantMap());
        EXPECT_EQ(error.domain(), QStringLiteral("com.dorvane.quorvel"));
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(row.message));
        // No caller info, no method, no underlying error: exactly one entry.
        EXPECT_EQ(error.userInfo().size(), 1);
        EXPECT_EQ(error.underlyingError(), nullptr);
    }
}

TEST(QSXErrorTest, CodeOutsideTheTableStillHasADescription)
{
    Machine machine;
    // The values next to both ends of the table, -1 and 21, and one far outside it. The code is
    // kept as given and only the text falls back to a general one.
    for (int code : {-1, 21, 1000}) {
        const Error error = QSXError::errorWithCode(machine.sync, code, QVariantMap());
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unknown error"));
    }
}

TEST(QSXErrorTest, OptionalPartsAppearOnlyWhenGiven)
{
    Machine machine;
    // This 13 belongs to the POSIX domain and has nothing to do with code 13 in the table above. A
    // code has a meaning only together with its domain.
    const Error fileSystem(QStringLiteral("NSPOSIXErrorDomain"), 13,
                           {{Error::LocalizedDescriptionKey, QStringLiteral("Permission denied")}});
    // The path contains format specifiers on purpose. They must come through unchanged, so caller
    // info may not be used as a format string.
    const QVariantMap callerInfo{{QStringLiteral("path"), QStringLiteral("/x/%d/%@")}};

    const Error full = QSXError::errorWithCode(machine.sync, QSXError::FileManagerError, fileSystem,
                                               callerInfo, "QSXOperation::main");
    // The three entries are the description, the caller's map under a key of its own and the
    // method name. The underlying error is not counted among them, as the case with only an
    // underlying error also shows.
    EXPECT_EQ(full.userInfo().size(), 3);
    EXPECT_EQ(full.userInfoValue(QSXError::UserInfoKey).toMap(), callerInfo);
    EXPECT_EQ(full.userInfoValue(QSXError::ClassAndMethodKey).toString(),
              QStringLiteral("QSXOperation::main"));
    ASSERT_NE(full.underlyingError(), nullptr);
    EXPECT_EQ(*full.underlyingError(), fileSystem);

    const Error methodOnly =
        QSXError::errorWithCode(machine.sync, QSXError::CancelledError, "QSXOperation::cancel");
    // QVariantMap returns its keys in sorted order, so the expected list has to follow that order.
    EXPECT_EQ(methodOnly.userInfo().keys(),
              QStringList({Error::LocalizedDescriptionKey, QSXError::ClassAndMethodKey}));
    EXPECT_EQ(methodOnly.underlyingError(), nullptr);

    // A null method name leaves the entry out instead of storing an empty string, so the
    // description is the single entry left.
    const Error underlyingOnly =
        QSXError::errorWithCode(machine.sync, QSXError::EncryptionError, fileSystem, nullptr);
    EXPECT_EQ(underlyingOnly.userInfo().size(), 1);
    ASSERT_NE(underlyingOnly.underlyingError(), nullptr);
    EXPECT_TRUE(underlyingOnly.underlyingError()->is(QStringLiteral("NSPOSIXErrorDomain"), 13));
}

TEST(QSXErrorTest, StackTraceOnlyWhileSwitchedOnInItsEnvironment)
{
    Machine machine;
    SyncEnvironment &environment = machine.sync;
    // Traces are off in a new environment. The switch takes effect for errors made after it is
    // set, as the next steps show.
    EXPECT_FALSE(environment.includeStackTraceInErrors());
    EXPECT_FALSE(QSXError::errorWithCode(environment, 1, "f").userInfo().contains(QSXError::StackTraceKey));

    environment.setIncludeStackTraceInErrors(true);
    const Error traced = QSXError::errorWithCode(environment, 1, "f");
    const QStringList frames = traced.userInfoValue(QSXError::StackTraceKey).toStringList();
    EXPECT_FALSE(frames.isEmpty());
    // The depth of the stack depends on the build and the test runner, so only its bounds are
    // checked: at least one frame and at most the maximum.
    EXPECT_LE(frames.size(), QSXError::MaximumStackFrames);

    // Another environment (another simulated machine) keeps its own switch.
    Machine other;
    EXPECT_FALSE(QSXError::errorWithCode(other.sync, 1, "f").userInfo().contains(QSXError::StackTraceKey));
    EXPECT_TRUE(environment.includeStackTraceInErrors());
}

TEST(QSXErrorTest, DescriptionAddsTheUserInfoOnASecondLine)
{
    Machine machine;
    const Error error =
        QSXError::errorWithCode(machine.sync, QSXError::CancelledError, "QSXOperation::cancel");
    const QString text = QSXError::description(error);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Two parts mean exactly one line break in the text. The assertion also guards the indexing
    // below, which would read past the end if the second line were absent.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Task was cancelled")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("User Info:")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("QSXOperation::cancel")));
}

} // namespace
} // namespace lk
