/*
 * Tests reading and writing files by name inside one folder, where a name may already be taken by
 * a link, a folder or a FIFO. Every test starts with an empty folder and a file beside it that
 * must keep its contents. Writes go through FolderFiles, and the results are then checked with
 * plain Qt calls, so a write that escaped the folder would show in the neighbouring file.
 */
#include "foundation/FolderFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lk {
namespace {

// Our folder with a file of someone else's beside it, the target of links
// planted inside.
class FolderFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("ours")));
        folder = root.filePath(QStringLiteral("ours"));
        outside = root.filePath(QStringLiteral("outside"));
        put(outside, "not ours");
    }

    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives a marker for a file that cannot be opened, so that it differs from an empty one. It
    // follows links, which is why the tests check separately that a name is no longer a link.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString inside(const QString &name) const { return QDir(folder).filePath(name); }
    // Only our own file may be left in the folder after a write.
    QStringList entries() const
    {
        // Hidden and System are needed to list dot files, FIFOs and dangling links; without them a
        // leftover could go unnoticed.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Removes itself and its contents when the test ends, including whatever was planted inside.
    QTemporaryDir root;
    QString folder;
    QString outside;
};

TEST_F(FolderFilesTest, WritesReplaceAndReadBackRegularFiles)
{
    QString error;
    ASSERT_TRUE(FolderFiles::write(folder, QStringLiteral("a.png"), "first", &error)) << error.toStdString();
    ASSERT_TRUE(FolderFiles::write(folder, QStringLiteral("a.png"), "second", &error)) << error.toStdString();
    EXPECT_EQ(FolderFiles::read(folder, QStringLiteral("a.png")), QByteArray("second"));
    EXPECT_TRUE(FolderFiles::isRegularFile(folder, QStringLiteral("a.png")));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.png")}) << "no temporary file left";

    ASSERT_TRUE(FolderFiles::write(folder, QStringLiteral("empty"), QByteArray()));
    // An empty file is a successful read of no bytes. The fallback text separates that from a
    // failed read, which has no value.
    EXPECT_EQ(FolderFiles::read(folder, QStringLiteral("empty")).value_or("<none>"), QByteArray());

    EXPECT_FALSE(FolderFiles::read(folder, QStringLiteral("missing"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

TEST_F(FolderFilesTest, PlantedLinksAreReplacedOnWriteAndRefusedOnRead)
{
    struct Case
    {
        const char *name;
        QString target;
    };
    // The relative target is resolved from the folder holding the link, so "../outside" is the
    // neighbouring file. The dangling target does not exist yet: a write that followed the link
    // would create it, which is checked after the loop.
    const Case cases[] = {
        {"to-a-file-outside", outside},
        {"dangling", root.filePath(QStringLiteral("created-outside"))},
        {"relative-up", QStringLiteral("../outside")},
        {"to-a-folder-outside", root.path()},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(QFile::link(c.target, inside(name))) << c.name;

        QString error;
        EXPECT_FALSE(FolderFiles::read(folder, name, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(FolderFiles::isRegularFile(folder, name)) << c.name;

        // The write has to replace the link itself rather than the file it points to.
        ASSERT_TRUE(FolderFiles::write(folder, name, "ours", &error)) << c.name << error.toStdString();
        EXPECT_FALSE(QFileInfo(inside(name)).isSymLink()) << c.name;
        EXPECT_EQ(contents(inside(name)), "ours");
        EXPECT_EQ(FolderFiles::read(folder, name), QByteArray("ours"));
    }
    EXPECT_EQ(contents(outside), "not ours");
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("created-outside"))));
}

TEST_F(FolderFilesTest, OnlyRegularFilesAreRead)
{
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder")));
    // Made with mode 0600, so it is the kind of file and not its permissions that gets the read
    // refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inside(QStringLiteral("fifo"))).constData(), 0600), 0);
    for (const QString &name : {QStringLiteral("folder"), QStringLiteral("fifo")}) {
        QString error;
        // A FIFO without a writer would block a plain open for ever.
        EXPECT_FALSE(FolderFiles::read(folder, name, &error)) << name.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
        EXPECT_FALSE(FolderFiles::isRegularFile(folder, name));
    }
    // A folder under the name cannot be replaced by a file; it stays.
    EXPECT_FALSE(FolderFiles::write(folder, QStringLiteral("folder"), "x"));
    EXPECT_TRUE(QFileInfo(inside(QStringLiteral("folder"))).isDir());
    // The folder and the FIFO: the refused write has left no temporary file behind.
    EXPECT_EQ(entries().size(), 2) << entries().join(' ').toStdString();
}

TEST_F(FolderFilesTest, NamesThatLeaveTheFolderAndMissingFoldersAreRefused)
{
    // A way up, the parent itself, an empty name, an absolute path and a name with a separator.
    // The last stays below the folder but is refused too, because a name must be a single path
    // component.
    for (const QString &name : {QStringLiteral("../outside"), QStringLiteral(".."), QString(), outside,
                               QStringLiteral("a/b")}) {
        QString error;
        EXPECT_FALSE(FolderFiles::write(folder, name, "x", &error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(FolderFiles::read(folder, name)) << name.toStdString();
        EXPECT_FALSE(FolderFiles::isRegularFile(folder, name));
    }
    EXPECT_EQ(contents(outside), "not ours");
    const QString nowhere = root.filePath(QStringLiteral("nowhere"));
    EXPECT_FALSE(FolderFiles::write(nowhere, QStringLiteral("a"), "x"));
    // A missing folder makes the write fail; it is not created on the way.
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

} // namespace
} // namespace lk
