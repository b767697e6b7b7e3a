/*
 * Checks that a bounded read returns a whole file when it fits, and otherwise tells a file that is
 * too large from one that cannot be read. A table sets up a path for each case, reads it with that
 * case's bound and then checks the result fields that go with the expected status. A separate test
 * covers a file without read permission, which needs a user other than root.
 */
#include "foundation/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

namespace lk {
namespace {

using Status = BoundedFileRead::Status;

// Small enough that the edge is easy to hit: 16 bytes are read, 17 are too large.
constexpr qint64 Bound = 16;

TEST(BoundedFileTest, ReadsWholeFilesUpToTheBoundAndTellsTooLargeFromFailures)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    enum class Kind
    {
        File,
        Missing,
        Folder,
        Path // an existing path outside the temporary folder
    };
    struct Case
    {
        const char *name;
        Kind kind;
        QByteArray contents; // of a File; the path of a Path
        qint64 bound;
        Status status;
        qint64 tooLargeSize; // with TooLarge; -1 for "more than the bound"
        int error;           // with Failed
    };
    const Case cases[] = {
        {"empty", Kind::File, "", Bound, Status::Read, 0, 0},
        {"exactly the bound", Kind::File, QByteArray(Bound, 'x'), Bound, Status::Read, 0, 0},
        {"one byte past the bound", Kind::File, QByteArray(Bound + 1, 'x'), Bound, Status::TooLarge,
         Bound + 1, 0},
        {"far past the bound", Kind::File, QByteArray(100000, 'x'), Bound, Status::TooLarge, 100000, 0},
        // Would fail to allocate if the bound were reserved up front.
        {"small under a huge bound", Kind::File, "small", qint64(1) << 42, Status::Read, 0, 0},
        {"missing", Kind::Missing, {}, Bound, Status::Failed, 0, ENOENT},
        {"a folder", Kind::Folder, {}, Bound, Status::Failed, 0, EISDIR},
        // Its size says 0 while it holds more: the bound holds as it is read.
        {"size that says nothing, past the bound", Kind::Path, "/proc/self/status", Bound, Status::TooLarge,
         -1, 0},
        {"size that says nothing, under the bound", Kind::Path, "/proc/self/status", 1 << 20, Status::Read, 0,
         0},
    };
    for (const Case &c : cases) {
        // Names the row in any failure message; the same name also serves as the file name in the
        // temporary folder.
        SCOPED_TRACE(c.name);
        QString path = root.filePath(QString::fromLatin1(c.name));
        switch (c.kind) {
        // The block ends the life of the QFile, which closes it and flushes its buffer. Without
        // that, the read below could find the file still empty.
        case Kind::File: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.contents), c.contents.size());
            break;
        }
        case Kind::Missing:
            break;
        case Kind::Folder:
            ASSERT_TRUE(QDir(root.path()).mkdir(path));
            break;
        case Kind::Path:
            path = QString::fromLatin1(c.contents);
            break;
        }
        const BoundedFileRead read = readBoundedFile(path, c.bound);
        EXPECT_EQ(read.status, c.status);
        // Which fields are checked depends on the status: the data for Read, the size for
        // TooLarge, the errno value for Failed.
        switch (c.status) {
        case Status::Read:
            if (c.kind == Kind::File)
                EXPECT_EQ(read.data, c.contents);
            else
                EXPECT_FALSE(read.data.isEmpty());
            break;
        case Status::TooLarge:
            // No partial contents are handed back when the bound is passed.
            EXPECT_TRUE(read.data.isEmpty());
            if (c.tooLargeSize >= 0)
                EXPECT_EQ(read.size, c.tooLargeSize);
            else
                EXPECT_GT(read.size, c.bound);
            break;
        case Status::Failed:
            EXPECT_EQ(read.error, c.error);
            break;
        }
    }
}

TEST(BoundedFileTest, AFileWeMayNotReadFailsWithItsError)
{
    // Root passes the permission check, so the read would succeed and the expected EACCES would
    // not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any file";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString path = root.filePath(QStringLiteral("locked"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    // Leaves the owner write permission only, so opening for reading is refused. The folder can
    // still be cleaned up, since removing a file depends on the rights of its directory.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    const BoundedFileRead read = readBoundedFile(path, Bound);
    EXPECT_EQ(read.status, Status::Failed);
    EXPECT_EQ(read.error, EACCES);
}

} // namespace
} // namespace lk
