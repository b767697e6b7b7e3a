// On a real X display (Xvfb, the xcb platform): a global hot key is grabbed
// and fired by another program's key press, and the screen grab takes the
// screen. Offscreen these tests skip.

#include "app/LKDesktopServices.h"
#include "app/LKGlobalHotKeys.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace lk {
namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Presses keys as another X client would (XTEST through xdotool).
bool pressKeys(const QString &keys)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        return false;
    return QProcess::execute(xdotool, {QStringLiteral("key"), keys}) == 0;
}

TEST(LKAppChromeDisplayTest, AGrabbedHotKeyFiresOnceForItsCombinationOnly)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    std::unique_ptr<GlobalHotKeyRegistry> registry = GlobalHotKeyRegistry::forPlatform();
    ASSERT_TRUE(registry->isAvailable());
    int notes = 0;
    int grabs = 0;
    auto note = registry->registerHotKey(
        QStringLiteral("note"), {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier}, [&] { ++notes; });
    auto grab =
        registry->registerHotKey(QStringLiteral("grab"), {Qt::Key_F9, Qt::ShiftModifier}, [&] { ++grabs; });
    ASSERT_TRUE(note);
    ASSERT_TRUE(grab);
    // The same combination twice is refused.
    EXPECT_FALSE(registry->registerHotKey(QStringLiteral("again"),
                                          {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier}, [] {}));

    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+k")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes == 1; }, 5000));
    ASSERT_TRUE(pressKeys(QStringLiteral("shift+F9")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabs == 1; }, 5000));
    EXPECT_EQ(notes, 1);

    // Unregistered: the key press goes elsewhere.
    registry->unregisterHotKey(note);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+k")));
    // The X server delivers keys in order: once a key still grabbed and
    // pressed after it has fired, the first would have fired too.
    ASSERT_TRUE(pressKeys(QStringLiteral("shift+F9")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grabs == 2; }, 5000));
    EXPECT_EQ(notes, 1);
}

TEST(LKAppChromeDisplayTest, TheScreenGrabTakesTheWholeScreen)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display";
    const QImage image = ScreenGrabber::forPlatform()->grabScreen();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QGuiApplication::primaryScreen()->size() *
                                QGuiApplication::primaryScreen()->devicePixelRatio());
}

TEST(LKAppChromeOffscreenTest, NoScreenNoKeysAndNoTrayOffscreen)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "offscreen only";
    EXPECT_TRUE(ScreenGrabber::forPlatform()->grabScreen().isNull());
    EXPECT_FALSE(GlobalHotKeyRegistry::forPlatform()->isAvailable());
    EXPECT_FALSE(GlobalHotKeyRegistry::forPlatform()->unavailableReason().isEmpty());
    // Without a system tray there is no status item, and no crash.
    EXPECT_EQ(StatusBar::forPlatform()->addItem(QIcon(), nullptr), nullptr);
}

} // namespace
} // namespace lk
