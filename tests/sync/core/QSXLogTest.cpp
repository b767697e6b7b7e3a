/*
 * Checks that a log line is written or dropped according to the verbosity held by its
 * SyncEnvironment, and that its text arrives unchanged. The tests set a verbosity on a virtual
 * machine's environment, log through QSXLog and compare what SystemLogCapture collected. In the
 * last test one capture serves two environments, so a line let through by either would show up
 * there.
 */
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

#include "foundation/Logging.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lk {
namespace {

class QSXLogTest : public ::testing::Test
{
protected:
    std::unique_ptr<Environment> machine = Environment::makeVirtual();
    // Refers into machine, so machine has to be declared first.
    SyncEnvironment &environment = SyncEnvironment::of(*machine);
    SystemLogCapture capture;
};

TEST_F(QSXLogTest, VerbosityStartsAtZeroAndGatesByLevel)
{
    struct Row
    {
        int verbosity;
        int level;
        bool written;
    };
    // A line is written when its level is at most the verbosity: level 100 at 100 passes, 200 at
    // 100 does not, and at -1 even level 0 is dropped.
    const Row rows[] = {
        {0, 1, false},    {0, 0, true},      {100, 1, true},   {100, 50, true},
        {100, 100, true}, {100, 200, false}, {200, 200, true}, {-1, 0, false},
    };
    EXPECT_EQ(environment.logVerbosity(), 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("verbosity %1 level %2").arg(row.verbosity).arg(row.level).toStdString());
        capture.clear();
        environment.setLogVerbosity(row.verbosity);
        QSXLog::logWithVerbosity(environment, row.level, QStringLiteral("line"));
        EXPECT_EQ(capture.lines(), row.written ? QStringList{QStringLiteral("line")} : QStringList());
    }
}

TEST_F(QSXLogTest, LinesAreWrittenVerbatim)
{
    environment.setLogVerbosity(100);
    // The percent sequences would be replaced, or would read absent arguments, if the line were
    // used as a format string.
    const QString line = QSXLog::lineFromMethod(
        "QSXOperation::operationDidStart", QStringLiteral("Copying /home/u/Report %d %@ %s %n 100%.syncchg"));
    EXPECT_EQ(line, QStringLiteral(
                        "QSXOperation::operationDidStart : Copying /home/u/Report %d %@ %s %n 100%.syncchg"));
    QSXLog::logWithVerbosity(environment, 100, line);
    EXPECT_EQ(capture.lines(), QStringList{line});
}

TEST_F(QSXLogTest, EachEnvironmentHasItsOwnVerbosity)
{
    environment.setLogVerbosity(50);
    std::unique_ptr<Environment> otherMachine = Environment::makeVirtual();
    SyncEnvironment &quiet = SyncEnvironment::of(*otherMachine);
    EXPECT_EQ(quiet.logVerbosity(), 0);
    QSXLog::logWithVerbosity(quiet, 1, QStringLiteral("dropped"));
    QSXLog::logWithVerbosity(environment, 50, QStringLiteral("kept"));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(environment.logVerbosity(), 50);
}

} // namespace
} // namespace lk
