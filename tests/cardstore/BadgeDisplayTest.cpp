// On a real X display (Xvfb, the xcb platform): the count badges on screen
// take the active colours while the program has the focus and the inactive
// (grey) ones once another program's window takes it, selected or not.
// Offscreen this test skips; ctest runs it as cardstore.badge.UnderXvfb.

#include "cardstore/ui/LKStoreBrowserRules.h"
#include "cardstore/ui/ORCountBadgeView.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lk::cardstore {
namespace {

// The colour on screen inside a badge's fill, left of its text.
QColor fillOnScreen(const QImage &window, const ORCountBadgeView &badge)
{
    const qreal ratio = window.devicePixelRatio();
    const QPoint at = badge.geometry().topLeft() + QPoint(3, badge.height() / 2);
    return window.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

TEST(BadgeDisplay, BadgesTurnGreyWhenAnotherProgramHasTheFocus)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    const QString xmessage = QStandardPaths::findExecutable(QStringLiteral("xmessage"));
    if (xdotool.isEmpty() || xmessage.isEmpty())
        GTEST_SKIP() << "needs xdotool and xmessage";

    QWidget window;
    window.setWindowTitle(QStringLiteral("Badges"));
    window.setStyleSheet(QStringLiteral("background: #808080"));
    window.resize(200, 80);
    ORCountBadgeView plain(&window);
    plain.move(20, 20);
    plain.setCount(42);
    ORCountBadgeView selected(&window);
    selected.move(120, 20);
    selected.setCount(7);
    selected.setRowSelected(true);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

    auto onScreen = [&] {
        QCoreApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage();
    };
    QImage shot = onScreen();
    EXPECT_TRUE(near(fillOnScreen(shot, plain), badgeColours(true, false).fill))
        << "active, unselected: " << fillOnScreen(shot, plain).name().toStdString() << " for "
        << badgeColours(true, false).fill.name().toStdString();
    EXPECT_TRUE(near(fillOnScreen(shot, selected), badgeColours(true, true).fill)) << "active, selected";

    // Another program's window takes the focus, as a click on it would.
    QProcess other;
    other.start(xmessage,
                {QStringLiteral("-name"), QStringLiteral("badge-focus-thief"), QStringLiteral("-geometry"),
                 QStringLiteral("200x60+400+300"), QStringLiteral("hello")});
    ASSERT_TRUE(other.waitForStarted());
    QProcess search;
    search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
                           QStringLiteral("badge-focus-thief")});
    ASSERT_TRUE(search.waitForFinished(10000));
    const QString id = QString::fromLatin1(search.readAllStandardOutput()).split('\n').value(0).trimmed();
    ASSERT_FALSE(id.isEmpty()) << "the other window appeared";
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 5000));

    // The badges repaint themselves on the change, with nothing else asking.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return near(fillOnScreen(onScreen(), plain), badgeColours(false, false).fill); }, 5000))
        << "inactive, unselected";
    shot = onScreen();
    EXPECT_TRUE(near(fillOnScreen(shot, selected), badgeColours(false, true).fill)) << "inactive, selected";

    // Back to the program, as a click on its window would: the active
    // colours return.
    ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                          QString::number(window.winId())}),
              0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return near(fillOnScreen(onScreen(), plain), badgeColours(true, false).fill); }, 5000))
        << "active again";
    other.kill();
    EXPECT_TRUE(other.waitForFinished());
}

} // namespace
} // namespace lk::cardstore
