/*
 * Checks which folders a Paths object reports and how it prepares the private ones on disk. The
 * tests of Paths::underHome() use a QTemporaryDir as the home; several put an obstacle such as a
 * loose mode, a link or a plain file where a folder belongs, then ask for the folder and compare
 * path and mode. The preferred temporary folder is .cache/larkspan-tmp under the home. When that
 * cannot be used, another private folder takes its place, and a fallback folder is removed
 * together with its Paths object.
 */
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using lk::Error;
using lk::Paths;

namespace {

// Returns the permission bits alone, without the file type. lstat() describes a link itself and
// not its target. If it fails, the failure is recorded and the zeroed info yields 0.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

TEST(PlainPathComponent, HostileNamesAreRefused)
{
    // Only the exact names "." and ".." are special, so "..." and "a..b" pass. A slash is refused
    // anywhere, also at the end, and so is a NUL character, at which C file calls would cut the
    // name short.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("photo.jpg"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral("a..b"), true},
        {QStringLiteral("with space"), true},
        {QStringLiteral("back\\slash"), true}, // an ordinary character on Linux
        {QStringLiteral("\u00e9t\u00e9"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("/"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("../escape"), false},
        {QStringLiteral("dir/file"), false},
        {QStringLiteral("trailing/"), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), false},
        {QString(QChar(0)), false},
    };
    for (const auto &[name, plain] : cases)
        EXPECT_EQ(lk::isPlainPathComponent(name), plain) << name.toStdString();
}

TEST(Paths, UnderHomePutsEveryLocationInsideHome)
{
    QTemporaryDir home;
    const auto paths = Paths::underHome(home.path());
    // The trailing slash matters for the prefix check: without it, a home of /tmp/a would also
    // match /tmp/ab/file.
    const QString root = QDir(home.path()).absolutePath() + QLatin1Char('/');
    EXPECT_EQ(paths->homeDirectory(), QDir(home.path()).absolutePath());
    for (const QString &location :
         {paths->applicationSupportDirectory(), paths->cachesDirectory(), paths->documentsDirectory(),
          paths->configDirectory(), paths->userDefaultsFile(), paths->temporaryDirectory()})
        EXPECT_TRUE(location.startsWith(root)) << location.toStdString();
    EXPECT_EQ(paths->applicationSupportDirectory(), root + ".local/share");
    EXPECT_EQ(paths->cachesDirectory(), root + ".cache");
    EXPECT_EQ(paths->documentsDirectory(), root + "Documents");
    EXPECT_EQ(paths->userDefaultsFile(), root + ".config/Larkspan/Preferences.plist");
    EXPECT_EQ(paths->desktopDirectory(), root + "Desktop");
    EXPECT_EQ(paths->runtimeDirectory(), root + ".runtime");
    EXPECT_EQ(modeOf(paths->runtimeDirectory()), mode_t(0700));

    // Two homes, two separate sets of folders.
    QTemporaryDir otherHome;
    EXPECT_NE(Paths::underHome(otherHome.path())->temporaryDirectory(), paths->temporaryDirectory());
}

TEST(Paths, TemporaryFolderIsPrivateAndStable)
{
    QTemporaryDir home;
    const auto paths = Paths::underHome(home.path());
    Error error;
    const QString temp = paths->temporaryDirectory(&error);
    ASSERT_FALSE(error) << error.toString().toStdString();
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_EQ(modeOf(temp), mode_t(0700));
    // Asking again must give the same folder and not a fresh one.
    EXPECT_EQ(paths->temporaryDirectory(), temp);
    // A later Paths over the same home finds and accepts it.
    EXPECT_EQ(Paths::underHome(home.path())->temporaryDirectory(), temp);
}

TEST(Paths, ExistingFolderWithLooseModeIsTightened)
{
    QTemporaryDir home;
    const QString temp = home.filePath(".cache/larkspan-tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    // Set with chmod() because the mode of a newly made folder depends on the umask. The same path
    // must then come back with 0700, so the folder is kept and tightened, not replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0777), 0);
    EXPECT_EQ(Paths::underHome(home.path())->temporaryDirectory(), temp);
    EXPECT_EQ(modeOf(temp), mode_t(0700));
}

TEST(Paths, ForeignOrLinkedFolderIsNotUsed)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(home.filePath(".cache")));
    const QString temp = home.filePath(".cache/larkspan-tmp");

    // A symbolic link planted at the name: never followed.
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp));
    Error error;
    EXPECT_FALSE(Paths::ensurePrivateDirectory(temp, &error));
    EXPECT_TRUE(error.is(Paths::ErrorDomain, Paths::TemporaryFolderError));
    {
        const auto paths = Paths::underHome(home.path());
        // On entry error still holds the failure from above, so the check below also requires a
        // successful call to clear it.
        const QString used = paths->temporaryDirectory(&error);
        ASSERT_FALSE(error);
        EXPECT_NE(used, temp);
        EXPECT_FALSE(used.startsWith(elsewhere.path()));
        EXPECT_EQ(modeOf(used), mode_t(0700));
        EXPECT_TRUE(QFileInfo(used).isDir());
    }
    EXPECT_EQ(modeOf(elsewhere.path()) & 0700, mode_t(0700)) << "link target untouched";

    // A folder of another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    // Removes the link and not the folder it points to, which frees the name for a real folder.
    ASSERT_TRUE(QFile::remove(temp));
    ASSERT_TRUE(QDir().mkdir(temp));
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
    EXPECT_FALSE(Paths::ensurePrivateDirectory(temp, &error));
    EXPECT_TRUE(error.is(Paths::ErrorDomain, Paths::TemporaryFolderError));
    const auto paths = Paths::underHome(home.path());
    const QString used = paths->temporaryDirectory();
    EXPECT_FALSE(used.isEmpty());
    EXPECT_NE(used, temp);
}

TEST(Paths, FallbackFolderIsRemovedWithItsPaths)
{
    QTemporaryDir home;
    // With a plain file at .cache no folder can be made below it, which forces the fallback
    // outside the home.
    QFile blocker(home.filePath(".cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the cache folder should be
    blocker.close();
    QString used;
    {
        const auto paths = Paths::underHome(home.path());
        used = paths->temporaryDirectory();
        ASSERT_FALSE(used.isEmpty());
        EXPECT_FALSE(used.startsWith(home.path()));
        EXPECT_EQ(modeOf(used), mode_t(0700));
    }
    // Leaving the scope has released paths, and the fallback folder must have gone with it.
    EXPECT_FALSE(QFileInfo::exists(used));
}

TEST(Paths, RuntimeFolderThatIsAFileFallsBackToThePrivateTemporaryFolder)
{
    QTemporaryDir home;
    const QString runtime = home.filePath(".runtime");
    {
        QFile file(runtime);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto paths = Paths::underHome(home.path());
    EXPECT_EQ(paths->runtimeDirectory(), paths->temporaryDirectory());
}

TEST(Paths, SystemFollowsXdgVariables)
{
    // The result depends on the environment the test runs in, so no exact paths are compared; the
    // checks ask for non-empty folders and a defaults file inside the config folder.
    const auto paths = Paths::system();
    EXPECT_FALSE(paths->applicationSupportDirectory().isEmpty());
    EXPECT_FALSE(paths->cachesDirectory().isEmpty());
    EXPECT_FALSE(paths->configDirectory().isEmpty());
    EXPECT_TRUE(paths->userDefaultsFile().startsWith(paths->configDirectory()));
}
