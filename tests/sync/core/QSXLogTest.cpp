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
    SyncEnvironment environment;
    SyncEnvironment::ScopedCurrent scope{environment};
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
    const Row rows[] = {
        {0, 1, false},    {0, 0, true},      {100, 1, true},   {100, 50, true},
        {100, 100, true}, {100, 200, false}, {200, 200, true}, {-1, 0, false},
    };
    EXPECT_EQ(QSXLog::verbosity(), 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("verbosity %1 level %2").arg(row.verbosity).arg(row.level).toStdString());
        capture.clear();
        QSXLog::setVerbosity(row.verbosity);
        QSXLog::logWithVerbosity(row.level, QStringLiteral("line"));
        EXPECT_EQ(capture.lines(), row.written ? QStringList{QStringLiteral("line")} : QStringList());
    }
}

TEST_F(QSXLogTest, LinesAreWrittenVerbatim)
{
    QSXLog::setVerbosity(100);
    const QString line = QSXLog::lineFromMethod(
        "QSXOperation::operationDidStart", QStringLiteral("Copying /home/u/Report %d %@ %s %n 100%.syncchg"));
    EXPECT_EQ(line, QStringLiteral(
                        "QSXOperation::operationDidStart : Copying /home/u/Report %d %@ %s %n 100%.syncchg"));
    QSXLog::logWithVerbosity(100, line);
    EXPECT_EQ(capture.lines(), QStringList{line});
}

TEST_F(QSXLogTest, EachEnvironmentHasItsOwnVerbosity)
{
    QSXLog::setVerbosity(50);
    SyncEnvironment quiet;
    {
        SyncEnvironment::ScopedCurrent inner(quiet);
        EXPECT_EQ(QSXLog::verbosity(), 0);
        QSXLog::logWithVerbosity(1, QStringLiteral("dropped"));
    }
    QSXLog::logWithVerbosity(50, QStringLiteral("kept"));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(environment.logVerbosity(), 50);
}

} // namespace
} // namespace lk
