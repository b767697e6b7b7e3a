/*
 * Builds the welcome window in code and turns its buttons into calls on the application delegate.
 * The widgets are made in loadWindow, and showWindow brings the result to the front. A click runs
 * one of the four action methods; three hand straight over to the delegate, while the sample
 * import goes through the main window and the action router. The check box bypasses the delegate's
 * methods and writes its state directly to the user defaults.
 */
#include "app/LKSoftLandingWindowController.h"

#include "app/LKDesktopServices.h"

#include "app/LKAppDelegate.h"
#include "app/LKAppMenus.h"
#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lk {

LKSoftLandingWindowController::LKSoftLandingWindowController(LKAppDelegate &delegate, QObject *parent)
    : ZQWindowController(parent), m_delegate(delegate)
{
}

QWidget *LKSoftLandingWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("LKSoftLandingWindow"));
    window->setWindowTitle(tr("Welcome to Larkspan"));
    // Not one of the windows a person switches between.
    window->setProperty(LKAppMenus::ExcludedFromWindowsMenuProperty, true);

    auto *layout = new QVBoxLayout(window);
    auto *title = new QLabel(tr("Welcome to Larkspan"), window);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    auto *intro =
        new QLabel(tr("Larkspan keeps your notes as flash cards and brings each one back when you are "
                      "about to forget it."),
                   window);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *buttons = new QGridLayout;
    // Adds one row, with the button in column 0 and its wrapped description in column 1. The
    // helper may capture the locals by reference because it is used only while this method runs.
    // The click handler outlives the method, so it copies the button pointer and the member
    // function pointer.
    auto add = [&](int row, const QString &name, const QString &text, const QString &detail, auto action) {
        auto *button = new QPushButton(text, window);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
        buttons->addWidget(button, row, 0);
        auto *label = new QLabel(detail, window);
        label->setWordWrap(true);
        buttons->addWidget(label, row, 1);
    };
    add(0, QStringLiteral("showHelpButton"), tr("Getting Started"),
        tr("Read how to make notes and study them."), &LKSoftLandingWindowController::showHelp);
    add(1, QStringLiteral("importSampleNotesButton"), tr("Import Sample Notes"),
        tr("Add a few example stacks to try Larkspan with."),
        &LKSoftLandingWindowController::importSampleNotes);
    add(2, QStringLiteral("openiOSPageButton"), tr("iPhone and iPad"),
        tr("Study the same notes on your phone or tablet."), &LKSoftLandingWindowController::openiOSPage);
    add(3, QStringLiteral("rateInAppStoreButton"), tr("Rate Larkspan"), tr("Tell others what you think."),
        &LKSoftLandingWindowController::rateInAppStore);
    // Extra width goes to the descriptions, so the buttons' column does not widen with the window.
    buttons->setColumnStretch(1, 1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    UserDefaults &defaults = m_delegate.environment().userDefaults();
    auto *showAtLaunch = new QCheckBox(tr("Show this window when Larkspan starts"), window);
    showAtLaunch->setObjectName(QStringLiteral("showAtLaunchCheckBox"));
    // Set before the signal is connected, so showing the stored value does not write it back to
    // the defaults.
    showAtLaunch->setChecked(defaults.boolForKey(LKAppDelegate::ShowSoftLandingWindowAtLaunchKey));
    connect(showAtLaunch, &QCheckBox::toggled, this,
            [&defaults](bool on) { defaults.setBool(on, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey); });
    layout->addWidget(showAtLaunch);
    window->resize(440, 320);
    addCloseKeys(window);
    return window;
}

void LKSoftLandingWindowController::showWindow()
{
    // Raising and activating matter when the window is already visible but behind others, where
    // show alone changes nothing.
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void LKSoftLandingWindowController::showHelp(QObject *)
{
    // The delegate gets this controller as the sender; the button passed in is ignored, so calling
    // without an argument works the same.
    m_delegate.showHelp(this);
}

void LKSoftLandingWindowController::openiOSPage(QObject *)
{
    m_delegate.buyAppForIOS(this);
}

void LKSoftLandingWindowController::rateInAppStore(QObject *)
{
    m_delegate.rateInAppStore(this);
}

void LKSoftLandingWindowController::importSampleNotes(QObject *)
{
    // Without a main window controller there is nowhere to import into, and the click does
    // nothing.
    LKMainWindowController *controller = m_delegate.mainWindowController();
    if (!controller)
        return;
    QWidget *mainWindow = controller->window();
    controller->showWindow();
    mainWindow->raise();
    mainWindow->activateWindow();
    // No explicit target: whoever answers it in the main window's chain.
    if (LKApplication *application = LKApplication::instance())
        application->actionRouter().send(QStringLiteral("importSampleData:"), this, mainWindow);
}

} // namespace lk
