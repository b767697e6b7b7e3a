#include "support/WidgetBenchMain.h"

#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKViewController.h"
#include "ui/kit/ZQWindowController.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace lk {
namespace {

constexpr int Controllers = 20;
constexpr int Items = 60;

class Controller : public LKViewController
{
public:
    using Responder::addAction;
};

// A window whose chain holds 20 controllers, nested ten deep in two
// branches, the focus in the innermost view; a menu of 60 items whose
// selectors the controllers answer, three each. Each validation answers
// the next value of a known sequence, so that every pass changes the
// enabled state of the items as the baseline does.
struct MenuFixture
{
    MenuFixture()
    {
        auto *layout = new QVBoxLayout(window.window());
        for (int branch = 0; branch < 2; ++branch) {
            QWidget *parentView = window.window();
            Controller *parent = nullptr;
            for (int depth = 0; depth < Controllers / 2; ++depth) {
                auto *controller = new Controller;
                controllers.emplace_back(controller);
                if (parentView == window.window())
                    layout->addWidget(controller->view());
                else
                    (new QVBoxLayout(parentView))->addWidget(controller->view());
                if (parent)
                    parent->addRespondingViewController(controller);
                else
                    window.addViewController(controller);
                parent = controller;
                parentView = controller->view();
            }
            if (branch == 0) {
                focus = new QLineEdit(parentView);
                parentView->setLayout(new QVBoxLayout);
                parentView->layout()->addWidget(focus);
            }
        }
        for (int i = 0; i < Items; ++i) {
            const QString selector = QStringLiteral("action%1:").arg(i);
            auto *item = menu.addAction(selector);
            ActionRouter::setSelector(item, selector);
            items.push_back(item);
            controllers[size_t(i % Controllers)]->addAction(
                selector, [](QObject *) {}, [this, i](QAction *) { return answer(i); });
        }
        window.window()->show();
        focus->setFocus();
        window.patchResponderChain();
    }

    bool answer(int i) const { return ((i + pass) % 3) != 0; }

    ZQWindowController window;
    std::vector<std::unique_ptr<Controller>> controllers;
    QLineEdit *focus = nullptr;
    QMenu menu;
    std::vector<QAction *> items;
    ActionRouter router;
    int pass = 0;
};

// Never destroyed: the views nest inside each other and the application is
// gone by the time static objects would be torn down.
MenuFixture &fixture()
{
    static MenuFixture *shared = new MenuFixture;
    return *shared;
}

void ActionValidation(benchmark::State &state)
{
    MenuFixture &f = fixture();
    for (auto _ : state) {
        ++f.pass;
        f.router.validateMenu(&f.menu, f.window.window());
    }
    if (f.items[1]->isEnabled() != f.answer(1))
        state.SkipWithError("the router validated wrongly");
}
BENCHMARK(ActionValidation);

void SetEnabledWithKnownAnswers(benchmark::State &state)
{
    MenuFixture &f = fixture();
    for (auto _ : state) {
        ++f.pass;
        for (int i = 0; i < Items; ++i)
            f.items[size_t(i)]->setEnabled(f.answer(i));
    }
}
BENCHMARK(SetEnabledWithKnownAnswers);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    return lk::bench::runWidgetBenchmarks(argc, argv, {{"ActionValidation", "SetEnabledWithKnownAnswers"}, {"LayerComposite", "LayerCompositeBaseline"}, {"SlideRender", "SlideRenderBaseline"}});
}
