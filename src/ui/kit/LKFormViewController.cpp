/*
 * Builds a form page when its view is first needed and takes it off the navigation stack on
 * command. loadView() creates the widgets and keeps pointers to them, which the accessors return.
 * Both commands arrive as selector actions and end in leave().
 */
#include "ui/kit/LKFormViewController.h"

#include "ui/kit/LKCenteredBox.h"
#include "ui/kit/LKCenteredView.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lk {

LKFormViewController::LKFormViewController(QObject *parent) : LKViewController(parent)
{
    addAction(QStringLiteral("cancel:"), [this](QObject *sender) { cancel(sender); });
    addAction(QStringLiteral("save:"), [this](QObject *sender) { save(sender); });
}

QWidget *LKFormViewController::loadView()
{
    auto *page = new QWidget;
    m_containerView = new LKCenteredView(page);
    m_containerView->setSize(QSize(420, 300));
    auto *layout = new QVBoxLayout(m_containerView);
    m_boxTitle = new QLabel(m_containerView);
    layout->addWidget(m_boxTitle);
    m_box = new LKCenteredBox(m_containerView);
    layout->addWidget(m_box, 1);
    return page;
}

QLabel *LKFormViewController::boxTitle()
{
    // view() comes before the member is read: the pointer stays null until loadView() has run.
    view();
    return m_boxTitle;
}

LKCenteredBox *LKFormViewController::box()
{
    view();
    return m_box;
}

LKCenteredView *LKFormViewController::containerView()
{
    view();
    return m_containerView;
}

void LKFormViewController::cancel(QObject *)
{
    leave();
}

void LKFormViewController::save(QObject *)
{
    leave();
}

void LKFormViewController::leave()
{
    // The cast gives null without a navigation controller, so a form shown elsewhere stays where
    // it is.
    if (auto *navigation = qobject_cast<LKNavigationViewController *>(navigationViewController()))
        navigation->popViewController();
}

} // namespace lk
