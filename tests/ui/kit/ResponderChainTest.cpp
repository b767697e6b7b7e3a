/*
 * Pins the order in which ActionRouter lists a window's responders. A NestedWindow supplies the
 * widgets and controllers; a test registers controllers with the window controller, shows the
 * window, places the focus and calls patchResponderChain(). The router then returns the chain, and
 * chainNames() turns it into comparable names. Responder widgets around the focus come first, then
 * the window controller, then its controller tree, and last the router's delegate if one is set.
 */
#include "KitTestSupport.h"

#include "ui/kit/ActionRouter.h"
#include "ui/kit/ZQWindowController.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lk {
namespace {

using test::LoggingController;

// A named widget that is a responder too, to see widgets in the chain.
class ResponderWidget : public QWidget, public Responder
{
public:
    explicit ResponderWidget(const QString &name, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(name);
    }
};

// A window whose controllers nest: A holds B, whose view holds the field
// "inner"; C is a second top-level controller with child D; the field
// "outer" lies in the window outside every controller's view.
struct NestedWindow
{
    // Nesting the views does not register A or C with the window: a test does that with
    // addViewController(). B and D are already attached to their parents here, so adding A or C
    // brings its child along.
    NestedWindow()
        : a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C")), d(QStringLiteral("D"))
    {
        window.setObjectName(QStringLiteral("windowController"));
        window.window()->setObjectName(QStringLiteral("window"));
        auto *layout = new QVBoxLayout(window.window());
        layout->addWidget(a.view());
        layout->addWidget(c.view());
        outer = new QLineEdit(window.window());
        outer->setObjectName(QStringLiteral("outer"));
        layout->addWidget(outer);
        auto *aLayout = new QVBoxLayout(a.view());
        aLayout->addWidget(b.view());
        // A plain QLineEdit is no responder, so this widget is what shows that the walk up from
        // "inner" collects responder parents. "outer" has no such parent, and its chains start at
        // the window controller.
        holder = new ResponderWidget(QStringLiteral("holder"), b.view());
        auto *bLayout = new QVBoxLayout(b.view());
        bLayout->addWidget(holder);
        inner = new QLineEdit(holder);
        inner->setObjectName(QStringLiteral("inner"));
        new QVBoxLayout(c.view());
        c.view()->layout()->addWidget(d.view());
        a.addRespondingViewController(&b);
        c.addRespondingViewController(&d);
    }

    QStringList chainNames(ActionRouter &router)
    {
        QStringList names;
        for (Responder *responder : router.responderChain(window.window())) {
            // Responder is not a QObject, so this casts across to the object's other base. A
            // responder without a QObject base is skipped and would not appear in the names.
            if (auto *object = dynamic_cast<QObject *>(responder))
                names.append(object->objectName().isEmpty()
                                 ? QString::fromLatin1(object->metaObject()->className())
                                 : object->objectName());
        }
        return names;
    }

    ZQWindowController window;
    LoggingController a, b, c, d;
    QLineEdit *inner = nullptr;
    QLineEdit *outer = nullptr;
    ResponderWidget *holder = nullptr;
};

TEST(KitChain, OrderFollowsTheFocusThenTheTree)
{
    struct Case
    {
        const char *what;
        bool controllers;
        QLineEdit *NestedWindow::*focus; // null: no focus
        QStringList chain;
    };
    // With the focus in "inner", the innermost controller around it leads and its parents follow:
    // B, A, then the rest of the tree, C, D. Otherwise the tree is listed parent before child: A,
    // B, C, D.
    const Case cases[] = {
        {"focus in a nested controller's view",
         true,
         &NestedWindow::inner,
         {"holder", "windowController", "B", "A", "C", "D"}},
        {"focus outside both", true, &NestedWindow::outer, {"windowController", "A", "B", "C", "D"}},
        {"no focus", true, nullptr, {"windowController", "A", "B", "C", "D"}},
        {"no controllers", false, &NestedWindow::inner, {"holder", "windowController"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NestedWindow w;
        if (c.controllers) {
            w.window.addViewController(&w.a);
            w.window.addViewController(&w.c);
        }
        w.window.window()->show();
        if (c.focus)
            (w.*c.focus)->setFocus();
        // The focus is settled by now, so the rebuilt controller order can depend on it.
        w.window.patchResponderChain();
        ActionRouter router;
        EXPECT_EQ(w.chainNames(router), c.chain);
        if (!c.controllers) {
            EXPECT_TRUE(w.window.nextResponders().isEmpty());
        }
    }
}

TEST(KitChain, TreeChangesRebuildTheChainAndTheDelegateComesLast)
{
    NestedWindow w;
    test::LoggingController delegate(QStringLiteral("delegate"));
    ActionRouter router;
    router.setDelegate(&delegate);
    w.window.addViewController(&w.a);
    w.window.window()->show();
    w.inner->setFocus();
    w.window.patchResponderChain();
    EXPECT_EQ(w.chainNames(router), QStringList({"holder", "windowController", "B", "A", "delegate"}));

    // Each tree operation rebuilds at once: B leaves, C joins.
    w.a.removeRespondingViewController(&w.b);
    // "holder" stays although B has left: it comes from the focused field's parents, not from the
    // controller tree.
    EXPECT_EQ(w.chainNames(router), QStringList({"holder", "windowController", "A", "delegate"}));
    w.window.addViewController(&w.c);
    EXPECT_EQ(w.chainNames(router), QStringList({"holder", "windowController", "A", "C", "D", "delegate"}));
    w.window.removeViewController(&w.a);
    EXPECT_EQ(w.chainNames(router), QStringList({"holder", "windowController", "C", "D", "delegate"}));
}

} // namespace
} // namespace lk
