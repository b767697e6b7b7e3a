/*
 * Checks on a real display that moving the keyboard focus reorders the window's responder chain.
 * Controller B is nested under A, C stands beside A, and B and C each hold a line edit. Focusing
 * one field and then the other must announce a rebuild and put the controller around the focused
 * field first.
 */
#include "DisplayTestSupport.h"
#include "KitTestSupport.h"

#include "ui/kit/ZQWindowController.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lk {
namespace {

QStringList namesOf(const QList<ZQViewController *> &controllers)
{
    QStringList names;
    for (ZQViewController *controller : controllers)
        names.append(controller->objectName());
    return names;
}

TEST(KitDisplay, MovingTheFocusRebuildsTheChain)
{
    LK_REQUIRE_DISPLAY();
    ZQWindowController window;
    test::LoggingController a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
    auto *layout = new QVBoxLayout(window.window());
    layout->addWidget(a.view());
    layout->addWidget(c.view());
    (new QVBoxLayout(a.view()))->addWidget(b.view());
    auto *inB = new QLineEdit(b.view());
    (new QVBoxLayout(b.view()))->addWidget(inB);
    auto *inC = new QLineEdit(c.view());
    (new QVBoxLayout(c.view()))->addWidget(inC);
    window.addViewController(&a);
    window.addViewController(&c);
    a.addRespondingViewController(&b);
    window.window()->show();
    window.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));

    // Connected once the window is active, so changes announced while it was built and opened are
    // not counted.
    int rebuilds = 0;
    QObject::connect(&window, &ZQWindowController::responderChainChanged, [&] { ++rebuilds; });
    inC->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inC->hasFocus(); }, 2000));
    EXPECT_GT(rebuilds, 0);
    EXPECT_EQ(namesOf(window.nextResponders()), QStringList({"C", "A", "B"}));
    rebuilds = 0;
    inB->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inB->hasFocus(); }, 2000));
    EXPECT_GT(rebuilds, 0);
    // The chain starts at B, goes up to its parent A and then on to C.
    EXPECT_EQ(namesOf(window.nextResponders()), QStringList({"B", "A", "C"}));
}

} // namespace
} // namespace lk
