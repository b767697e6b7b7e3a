/*
 * Records the order in which view controllers appear, disappear and receive data, as short strings
 * in a list that the test owns. One macro gives each logging class the same overrides, which write
 * an entry and then call the base class, so normal behaviour goes on. Controllers that share one
 * list leave their entries interleaved, which shows the order across them. The list is only
 * borrowed and has to outlive every controller that writes to it.
 */
#pragma once

#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKMainWindowController.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/ZQWindowController.h"

#include <QStringList>

#include <functional>

namespace lk::mainwindowtest {

// Appends "<name>.<hook>" to a shared log for each appear and disappear
// hook, with what matters about the moment: whether the controller is in a
// window's controller tree ("attached" / "detached") and, on did-appear,
// whether its view is the one shown ("shown").
class HookLog
{
public:
    // A null list is allowed and turns the hook entries off.
    explicit HookLog(QStringList *log) : m_log(log) {}

    // With state, an attached controller named "cases" whose view is showing gives
    // "cases.didAppear attached shown". Without state the entry ends after the hook, as in
    // "cases.willAppear".
    void note(const QString &name, const QString &hook, ZQViewController *controller, bool withState) const
    {
        if (!m_log)
            return;
        QString entry = name + QLatin1Char('.') + hook;
        if (withState) {
            entry +=
                controller->windowController() ? QStringLiteral(" attached") : QStringLiteral(" detached");
            if (hook == QLatin1String("didAppear")) {
                // isViewLoaded() is asked first, so that logging does not call view() on a
                // controller that has no view yet.
                QWidget *view = controller->isViewLoaded() ? controller->view() : nullptr;
                // isVisibleTo() asks whether the view would be visible if its window were shown. A
                // view in a window that is not on screen can therefore still count as shown.
                const bool shown = view && view->window() && view->isVisibleTo(view->window());
                entry += shown ? QStringLiteral(" shown") : QStringLiteral(" hidden");
            }
        }
        m_log->append(entry);
    }

private:
    QStringList *m_log;
};

// Each override logs before it calls Base, so its entry precedes anything the base call adds. The
// two "will" hooks are logged without state, the two "did" hooks with it unless m_withState is
// false. onWillAppear runs between the entry and the base call. The class using this has to
// initialise m_hooks in its constructor, and the final member has no semicolon because the use
// supplies it.
#define LK_LOGGED_HOOKS(Base)                                                                                \
    void viewWillAppear() override                                                                           \
    {                                                                                                        \
        m_hooks.note(objectName(), QStringLiteral("willAppear"), this, false);                               \
        if (onWillAppear)                                                                                    \
            onWillAppear();                                                                                  \
        Base::viewWillAppear();                                                                              \
    }                                                                                                        \
    void viewDidAppear() override                                                                            \
    {                                                                                                        \
        m_hooks.note(objectName(), QStringLiteral("didAppear"), this, m_withState);                          \
        Base::viewDidAppear();                                                                               \
    }                                                                                                        \
    void viewWillDisappear() override                                                                        \
    {                                                                                                        \
        m_hooks.note(objectName(), QStringLiteral("willDisappear"), this, false);                            \
        Base::viewWillDisappear();                                                                           \
    }                                                                                                        \
    void viewDidDisappear() override                                                                         \
    {                                                                                                        \
        m_hooks.note(objectName(), QStringLiteral("didDisappear"), this, m_withState);                       \
        Base::viewDidDisappear();                                                                            \
    }                                                                                                        \
    void setLibrary(LKLibrary *library) override                                                             \
    {                                                                                                        \
        libraries.append(library);                                                                           \
        Base::setLibrary(library);                                                                           \
    }                                                                                                        \
    QList<LKLibrary *> libraries;                                                                            \
    std::function<void()> onWillAppear;                                                                      \
    bool m_withState = true;                                                                                 \
    HookLog m_hooks

class LoggingScreen : public LKViewController
{
public:
    // The object name becomes the prefix of each entry, so it is set before any hook can run.
    LoggingScreen(const QString &name, QStringList *log) : m_hooks(log) { setObjectName(name); }
    // Placed in the public section so that a test can reach libraries, onWillAppear and
    // m_withState.
    LK_LOGGED_HOOKS(LKViewController);
};

// A slideshow screen that logs what the window hands it.
class LoggingSlideshow : public LKViewController, public LKSlideshowScreen
{
public:
    // Both members get the same list, so hooks and handed-over selections appear in one sequence.
    // The list must not be null here: the handlers below append to it without the check that
    // HookLog makes.
    explicit LoggingSlideshow(QStringList *log) : m_hooks(log), m_log(log)
    {
        setObjectName(QStringLiteral("slideshow"));
    }
    // Only the number of cases is logged, so two cases give "slideshow.setSelectedCases 2" and an
    // empty selection gives 0. The list itself is kept for closer checks and replaced on the next
    // call.
    void setSelectedCases(const QList<LKCase *> &cases) override
    {
        selectedCases = cases;
        m_log->append(QStringLiteral("slideshow.setSelectedCases %1").arg(cases.size()));
    }
    void setSelectedNotes(const QList<LKNote *> &notes) override
    {
        selectedNotes = notes;
        m_log->append(QStringLiteral("slideshow.setSelectedNotes %1").arg(notes.size()));
    }
    // Starts nothing; the kind is logged as a plain number.
    void beginStandardSlideshow(int kind) override
    {
        m_log->append(QStringLiteral("slideshow.begin %1").arg(kind));
    }
    // Keeps the pointer without logging it. It stays null until a host is set.
    void setSlideshowHost(LKSlideshowScreenHost *screenHost) override { host = screenHost; }
    LKSlideshowScreenHost *host = nullptr;
    QList<LKCase *> selectedCases;
    QList<LKNote *> selectedNotes;
    LK_LOGGED_HOOKS(LKViewController);

private:
    // Kept beside m_hooks because HookLog does not give out its list.
    QStringList *m_log;
};

// The source list with a selection the test chooses.
class LoggingCases : public LKCasesViewController
{
public:
    explicit LoggingCases(QStringList *log) : m_hooks(log) { setObjectName(QStringLiteral("cases")); }
    // Returns what the test assigned, whatever rows are selected in the view.
    QList<LKCase *> selectedCases() const override { return selection; }
    // A plain field: assigning to it tells nobody that the selection has changed.
    QList<LKCase *> selection;
    LK_LOGGED_HOOKS(LKCasesViewController);
};

} // namespace lk::mainwindowtest
