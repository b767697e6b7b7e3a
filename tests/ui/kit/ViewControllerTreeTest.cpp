/*
 * Checks the two kinds of link between view controllers: the responding tree, which carries the
 * parent and the window controller, and the data-sharing lists, which carry the library. The tests
 * build small trees of logging controllers, change one link and then compare pointers, names or
 * the shared log. The log holds entries such as "a.library" in the order they happened, so it
 * shows both who was reached and that a parent comes before its child. Destroying a controller
 * that is still linked is tested beside removing it properly.
 */
#include "KitTestSupport.h"

#include "foundation/Error.h"
#include "ui/kit/ZQWindowController.h"

#include <gtest/gtest.h>

#include <memory>

namespace lk {
namespace {

using test::LoggingController;

// The tree never dereferences the library: any distinct address serves.
LKLibrary *fakeLibrary(int n)
{
    // Static storage keeps the addresses the same over calls, so a later fakeLibrary(1) still
    // equals the pointer set earlier. The argument must stay within 0 to 3, the size of the array.
    static char storage[4];
    return reinterpret_cast<LKLibrary *>(&storage[n]);
}

QStringList namesOf(const QList<ZQViewController *> &controllers)
{
    // A null entry is written as "null" so that one left in a list shows up in the comparison
    // instead of being dereferenced.
    QStringList names;
    for (ZQViewController *controller : controllers)
        names.append(controller ? controller->objectName() : QStringLiteral("null"));
    return names;
}

TEST(KitTree, AddingAChildThatHasAParentThrowsAndChangesNothing)
{
    // Locals are destroyed in reverse order, so the controllers go before the window they are
    // attached to.
    ZQWindowController window;
    LoggingController a(QStringLiteral("A")), b(QStringLiteral("B")), child(QStringLiteral("child"));
    window.addViewController(&a);
    a.addRespondingViewController(&child);

    struct Case
    {
        const char *what;
        LoggingController *receiver;
    };
    // Both cases run on the same tree with no reset between them, so the second also depends on
    // the first refusal having changed nothing.
    for (const Case &c : {Case{"added twice", &a}, Case{"to another parent", &b}}) {
        SCOPED_TRACE(c.what);
        try {
            c.receiver->addRespondingViewController(&child);
            // Reached only if the call returns normally; FAIL ends the test there, before the
            // checks below.
            FAIL() << "no exception";
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(),
                      QStringLiteral(
                          "Attempt to add a responding view controller which belongs to another parent."));
        }
        EXPECT_EQ(namesOf(a.respondingViewControllers()), QStringList{QStringLiteral("child")});
        EXPECT_TRUE(b.respondingViewControllers().isEmpty());
        EXPECT_EQ(child.parentRespondingViewController(), &a);
        EXPECT_EQ(child.windowController(), &window);
    }
}

TEST(KitTree, WindowControllerSpreadsThroughTheSubtreeAndRemovalClearsLinks)
{
    ZQWindowController window;
    LoggingController a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C")),
        d(QStringLiteral("D"));
    // Built detached, then attached at the top.
    a.addRespondingViewController(&b);
    b.addRespondingViewController(&c);
    a.addRespondingViewController(&d);
    // The tree has no window above it yet, so the later attachment of the top has to carry the
    // pointer down two levels.
    EXPECT_EQ(c.windowController(), nullptr);
    window.addViewController(&a);
    for (LoggingController *controller : {&a, &b, &c, &d})
        EXPECT_EQ(controller->windowController(), &window) << controller->name().toStdString();
    EXPECT_EQ(a.parentRespondingViewController(), nullptr) << "a top-level controller has no parent";
    // The order is depth first: C, the child of B, comes before D, the sibling of B.
    EXPECT_EQ(namesOf(a.descendantRespondingViewControllers()), QStringList({"B", "C", "D"}));
    EXPECT_EQ(c.rootRespondingViewController(), &a);
    EXPECT_EQ(a.rootRespondingViewController(), &a);

    a.removeRespondingViewController(&b);
    EXPECT_EQ(b.parentRespondingViewController(), nullptr);
    EXPECT_EQ(b.windowController(), nullptr);
    EXPECT_EQ(c.windowController(), nullptr) << "the subtree follows";
    EXPECT_EQ(d.windowController(), &window);

    // Removing a stranger still clears its links.
    c.setWindowController(&window);
    // c is a child of b and not in a's list. It was given a window by hand just above, so that
    // there is a link to clear.
    a.removeRespondingViewController(&c);
    EXPECT_EQ(c.windowController(), nullptr);
    EXPECT_EQ(namesOf(a.respondingViewControllers()), QStringList{QStringLiteral("D")});

    window.removeViewController(&a);
    EXPECT_EQ(d.windowController(), nullptr);
    EXPECT_TRUE(window.viewControllers().isEmpty());
}

TEST(KitTree, DestroyedChildrenDropOutOfEveryList)
{
    ZQWindowController window;
    LoggingController a(QStringLiteral("A"));
    window.addViewController(&a);
    // Held on the heap so that b can be destroyed while a and c, which are linked to it, live on.
    auto b = std::make_unique<LoggingController>(QStringLiteral("B"));
    auto c = std::make_unique<LoggingController>(QStringLiteral("C"));
    a.addRespondingViewController(b.get());
    b->addRespondingViewController(c.get());
    a.addDataSharingViewController(b.get());
    // Here b is in two lists of a and is the parent of c, so its destruction has to undo links in
    // both directions.
    b.reset();
    EXPECT_TRUE(a.respondingViewControllers().isEmpty());
    EXPECT_TRUE(a.dataSharingViewControllers().isEmpty());
    EXPECT_EQ(c->parentRespondingViewController(), nullptr);
    EXPECT_EQ(c->windowController(), nullptr);
    EXPECT_EQ(namesOf(window.nextResponders()), QStringList{QStringLiteral("A")});
    a.setLibrary(fakeLibrary(1)); // nothing to reach, nothing to crash on
}

TEST(KitTree, LibraryReachesTheWholeDataSharingTree)
{
    QStringList log;
    LoggingController top(QStringLiteral("top"), &log), a(QStringLiteral("a"), &log),
        b(QStringLiteral("b"), &log);
    top.addDataSharingViewController(&a);
    a.addDataSharingViewController(&b);
    // Whatever the adds wrote is dropped, so that the log holds the effect of setLibrary alone.
    log.clear();
    top.setLibrary(fakeLibrary(1));
    EXPECT_EQ(log, QStringList({"top.library", "a.library", "b.library"}));
    EXPECT_EQ(b.library(), fakeLibrary(1));
    log.clear();
    top.removeDataSharingViewController(&a);
    // Cutting the link to a also takes the library from b below it, again parent first.
    EXPECT_EQ(log, QStringList({"a.noLibrary", "b.noLibrary"}));
    EXPECT_EQ(b.library(), nullptr);
}

TEST(KitTree, DataSharingListWithRepeatsAndClearedEntries)
{
    QStringList log;
    LoggingController top(QStringLiteral("top"), &log), kept(QStringLiteral("kept"), &log),
        twice(QStringLiteral("twice"), &log);
    top.setLibrary(fakeLibrary(2));
    auto gone = std::make_unique<LoggingController>(QStringLiteral("gone"), &log);
    // A cleared entry before the entries of the controller removed.
    top.addDataSharingViewController(gone.get());
    top.addDataSharingViewController(&twice);
    top.addDataSharingViewController(&kept);
    top.addDataSharingViewController(&twice);
    // The list now holds a cleared entry, twice, kept, twice. The removal has to step over the
    // first and take out both entries of twice, which leaves kept alone.
    gone.reset();
    top.removeDataSharingViewController(&twice);
    EXPECT_EQ(top.dataSharingViewControllers(), QList<LKViewController *>{&kept});
    EXPECT_EQ(twice.library(), nullptr);
    EXPECT_EQ(kept.library(), fakeLibrary(2));

    // A set that repeats a current member: it first loses the library, then
    // gets it back, once per entry.
    log.clear();
    top.setDataSharingViewControllers({&kept, &twice, &kept});
    // The old list was just kept, so it alone loses the library. The new list is then walked entry
    // by entry, and kept is told twice because it stands there twice.
    EXPECT_EQ(log, QStringList({"kept.noLibrary", "kept.library", "twice.library", "kept.library"}));
    EXPECT_EQ(top.dataSharingViewControllers(), (QList<LKViewController *>{&kept, &twice, &kept}));
}

TEST(KitTree, ClosingTheWindowSendsRemoveObservationsDownTheTree)
{
    QStringList log;
    ZQWindowController window;
    LoggingController a(QStringLiteral("A"), &log), b(QStringLiteral("B"), &log),
        detached(QStringLiteral("X"), &log);
    window.addViewController(&a);
    a.addRespondingViewController(&b);
    window.window()->show();
    window.window()->close();
    // X was never attached to the window, so it must not appear in the log.
    EXPECT_EQ(log, QStringList({"A.removeObservations", "B.removeObservations"}));
}

} // namespace
} // namespace lk
