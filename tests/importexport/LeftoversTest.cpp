/*
 * Runs a real second process that makes an export's work folders and temporary file, kills it, and
 * checks what a sweep from the test process then removes. The test binary starts itself again in
 * the role registered here, and both processes reach the same folders because they build their
 * paths from the same home. Each test waits for a visible sign of the child's progress before it
 * sends the kill, then compares folder listings with the sweep's count.
 */
#include "importexport/LKLarkspanTwoArchive.h"
#include "importexport/ZipArchive.h"

#include "ZipTestSupport.h"

#include "foundation/Paths.h"
#include "foundation/PendingFiles.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace lk::importexporttest {
namespace {

// The work folders and the temporary file beside the destination of an
// export, as a process holds them while it works: arguments home, root,
// destination. "hold" makes them and waits to be killed; "zip" makes the
// work folder and zips root to the destination (slow on a large root).
const bool registered = test::registerChildRole("export-leftovers", [](const QStringList &arguments) {
    // The mode comes first in the arguments, before home, root and destination. Each failing step
    // has its own exit code, 2 to 5.
    const auto paths = Paths::underHome(arguments.value(1));
    const QString mode = arguments.value(0);
    Error error;
    const QString work = LarkspanTwoArchive::makeWorkFolder(*paths, QStringLiteral("ArchiveExport"), &error);
    // Both folders are made before the mode is looked at, so a "zip" child leaves two work folders
    // as well. That is why both tests expect a sweep count of 3.
    const QString import =
        LarkspanTwoArchive::makeWorkFolder(*paths, QStringLiteral("ArchiveImport"), &error);
    if (work.isEmpty() || import.isEmpty())
        return 2;
    if (mode == QLatin1String("zip"))
        return ZipArchive::compressArchiveWithRootDirectory(arguments.value(2), arguments.value(3), &error,
                                                            paths.get())
                   ? 0
                   : 3;
    // For Export.larkspan2 this gives .Export.larkspan2.Ab12Cd in the same folder. The leading dot
    // hides it, so besideDestination() has to list hidden entries.
    const QString temporary = QFileInfo(arguments.value(3))
                                  .dir()
                                  .filePath(QStringLiteral(".") + QFileInfo(arguments.value(3)).fileName() +
                                            QStringLiteral(".Ab12Cd"));
    if (!writeAll(temporary, "half an archive"))
        return 4;
    PendingFiles::Record record;
    if (!record.begin(*paths, temporary))
        return 5;
    // Printed last, when folders, file and record all exist, because the test starts counting as
    // soon as it reads this word. Without the flush the text could stay in the buffer for good,
    // since the process never exits by itself.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop. The record stays in scope all the
    // while.
    for (;;)
        ::pause();
});

class ImportExportLeftovers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(out.isValid());
        paths = Paths::underHome(home.path());
        destination = out.filePath("Export.larkspan2");
        // An older archive already lies at the destination, so a listing of one entry means "only
        // the old file" and its text shows whether the sweep touched it.
        ASSERT_TRUE(writeAll(destination, "the old archive"));
    }

    QStringList workFolders() const
    {
        return QDir(paths->temporaryDirectory())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    QStringList besideDestination() const
    {
        return QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Adds the two counts: work folders in the temporary directory, and recorded files elsewhere.
    int sweep() const { return LarkspanTwoArchive::sweepWorkFolders(*paths) + PendingFiles::sweep(*paths); }

    // SIGKILL cannot be caught, so the child runs no destructor or exit handler. Callers wrap this
    // in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here only leaves this function.
    static void kill(test::SpawnedChild &child)
    {
        ::kill(pid_t(child.pid()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_FALSE(child.exitedNormally());
    }

    QTemporaryDir home;
    QTemporaryDir out;
    std::shared_ptr<Paths> paths;
    QString destination;
};

// Waits (in real time) until `ready` holds; false after the timeout.
template <typename Ready> bool waitUntil(Ready ready, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        // Looked at only after the condition failed, so a condition that already holds succeeds
        // whatever the timeout.
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

TEST_F(ImportExportLeftovers, AKilledProcessesFilesAreSweptAndALiveOnesAreNot)
{
    const QString output = home.filePath("child.txt");
    auto child =
        test::SpawnedChild::start(QStringLiteral("export-leftovers"),
                                  {QStringLiteral("hold"), home.path(), out.path(), destination}, output);
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitUntil([&] { return child->output().contains("ready"); }));
    ASSERT_EQ(workFolders().size(), 2);
    ASSERT_EQ(besideDestination().size(), 2);

    EXPECT_EQ(sweep(), 0) << "a running export keeps its files";
    EXPECT_EQ(workFolders().size(), 2);
    EXPECT_EQ(besideDestination().size(), 2);

    // Things of the same names that are not the program's leftovers stay.
    const QString temporary = paths->temporaryDirectory();
    // Three near misses: a folder with another prefix, a plain file with the right prefix, and a
    // link with the right prefix that points at the destination's folder.
    ASSERT_TRUE(QDir(temporary).mkdir("SomethingElse-abc123"));
    ASSERT_TRUE(writeAll(temporary + "/ArchiveExport-notdir", "a file"));
    ASSERT_TRUE(QFile::link(out.path(), temporary + "/ArchiveImport-link00"));

    ASSERT_NO_FATAL_FAILURE(kill(*child));
    EXPECT_EQ(sweep(), 3) << "two work folders and the half-written archive";
    EXPECT_EQ(workFolders(),
              (QStringList{"ArchiveExport-notdir", "ArchiveImport-link00", "SomethingElse-abc123"}));
    EXPECT_EQ(besideDestination(), QStringList{"Export.larkspan2"});
    EXPECT_EQ(readAll(destination), "the old archive");
    EXPECT_TRUE(QDir(PendingFiles::recordFolder(*paths)).isEmpty()) << "the records go with their files";
    EXPECT_EQ(sweep(), 0);
}

TEST_F(ImportExportLeftovers, AnArchiveWriterKilledMidwayLeavesNothingAfterTheSweep)
{
    // A large root (sparse, so it costs no disk) keeps the writer busy.
    const QString root = home.filePath("Archive");
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile big(root + "/big");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 3 << 30 is 3,221,225,472, more than a 32-bit int
        // holds.
        ASSERT_TRUE(big.resize(qint64(3) << 30));
    }
    const QString output = home.filePath("child.txt");
    auto child = test::SpawnedChild::start(QStringLiteral("export-leftovers"),
                                           {QStringLiteral("zip"), home.path(), root, destination}, output);
    ASSERT_TRUE(child);
    const QString records = PendingFiles::recordFolder(*paths);
    // Waits for the file and its record, since a kill between the two would leave a file the sweep
    // has no record of.
    ASSERT_TRUE(waitUntil([&] { return besideDestination().size() == 2 && !QDir(records).isEmpty(); }))
        << "the writer records its temporary file";
    ASSERT_NO_FATAL_FAILURE(kill(*child));
    ASSERT_EQ(besideDestination().size(), 2) << "killed before it finished";

    EXPECT_EQ(sweep(), 3);
    EXPECT_EQ(besideDestination(), QStringList{"Export.larkspan2"});
    EXPECT_EQ(readAll(destination), "the old archive");
    EXPECT_TRUE(workFolders().isEmpty());
}

} // namespace
} // namespace lk::importexporttest
