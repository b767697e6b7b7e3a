#include "ui/kit/ActionRouter.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Error.h"
#include "library/AlertPresenter.h"
#include "ui/kit/Responder.h"
#include "ui/kit/ZQViewController.h"
#include "ui/kit/ZQWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace lk {

namespace {

const QString ErrorDomain = QStringLiteral("LKUserInterfaceErrorDomain");
constexpr qint64 EscapedExceptionError = 1;

} // namespace

void ActionRouter::setSelector(QAction *action, const QString &selector)
{
    action->setProperty(SelectorProperty, selector);
}

QString ActionRouter::selector(const QAction *action)
{
    return action ? action->property(SelectorProperty).toString() : QString();
}

ActionRouter::ActionRouter(QObject *parent) : QObject(parent), m_beep([] { QApplication::beep(); }) {}

QWidget *ActionRouter::windowOrActive(QWidget *window) const
{
    if (window)
        return window->window();
    return QApplication::activeWindow();
}

QList<Responder *> ActionRouter::responderChain(QWidget *window) const
{
    QList<Responder *> chain;
    window = windowOrActive(window);
    if (window) {
        ZQWindowController *windowController = ZQWindowController::forWindow(window);
        QWidget *first = windowController ? windowController->firstResponder() : window->focusWidget();
        if (!first)
            first = window;
        for (QWidget *widget = first; widget; widget = widget->parentWidget()) {
            if (auto *responder = dynamic_cast<Responder *>(widget))
                chain.append(responder);
            if (widget->isWindow())
                break;
        }
        if (windowController) {
            chain.append(windowController);
            for (ZQViewController *controller : windowController->nextResponders())
                chain.append(controller);
        }
    }
    if (m_delegate)
        chain.append(m_delegate);
    return chain;
}

Responder *ActionRouter::targetFor(const QString &selector, QWidget *window) const
{
    if (selector.isEmpty())
        return nullptr;
    for (Responder *responder : responderChain(window)) {
        if (responder->respondsTo(selector))
            return responder;
    }
    return nullptr;
}

bool ActionRouter::validate(QAction *item, QWidget *window)
{
    return validateAlong(responderChain(window), item, selector(item));
}

bool ActionRouter::validateAlong(const QList<Responder *> &chain, QAction *item, const QString &name)
{
    if (name.isEmpty())
        return false;
    const Responder::Action *action = nullptr;
    for (Responder *responder : chain) {
        if ((action = responder->action(name)))
            break;
    }
    if (!action)
        return false;
    if (!action->validation)
        return true;
    bool valid = false;
    try {
        valid = action->validation(item);
    } catch (...) {
        reportException(QStringLiteral("validation of %1").arg(name), std::current_exception());
        return false;
    }
    return valid;
}

void ActionRouter::validateMenu(QMenu *menu, QWidget *window)
{
    // One chain for the whole menu: nothing changes it while it validates.
    const QList<Responder *> chain = responderChain(window);
    for (QAction *item : menu->actions()) {
        const QString name = selector(item);
        if (!name.isEmpty())
            item->setEnabled(validateAlong(chain, item, name));
    }
}

bool ActionRouter::send(const QString &name, QObject *sender, QWidget *window)
{
    Responder *target = targetFor(name, window);
    if (!target) {
        beep();
        return false;
    }
    // Copied: the handler may replace its own action.
    const Responder::Handler handler = target->action(name)->handler;
    try {
        if (handler)
            handler(sender);
    } catch (...) {
        reportException(QStringLiteral("action %1").arg(name), std::current_exception());
        return false;
    }
    return true;
}

bool ActionRouter::trigger(QAction *item, QWidget *window)
{
    if (!validate(item, window)) {
        beep();
        return false;
    }
    return send(selector(item), item, window);
}

void ActionRouter::attach(QAction *item)
{
    connect(item, &QAction::triggered, this, [this, item] { trigger(item); });
}

void ActionRouter::attachMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    connect(menu, &QMenu::aboutToHide, this, [menu] {
        for (QAction *item : menu->actions()) {
            if (!selector(item).isEmpty())
                item->setEnabled(true);
        }
    });
}

bool ActionRouter::handleUnacceptedKey(QKeyEvent *event, QWidget *receiver)
{
    if (!receiver)
        return false;
    ZQWindowController *windowController = ZQWindowController::forWindow(receiver->window());
    QList<Responder *> rest;
    if (windowController) {
        rest.append(windowController);
        for (ZQViewController *controller : windowController->nextResponders())
            rest.append(controller);
    }
    if (m_delegate)
        rest.append(m_delegate);
    for (Responder *responder : rest) {
        bool handled = false;
        try {
            handled = responder->handleKeyPress(event);
        } catch (...) {
            reportException(QStringLiteral("key %1").arg(event->key()), std::current_exception());
            return true;
        }
        if (handled)
            return true;
    }
    return false;
}

void ActionRouter::reportException(const QString &what, const std::exception_ptr &exception)
{
    logEscapedException(what, exception);
    presentException(exception);
}

void ActionRouter::presentException(const std::exception_ptr &exception)
{
    if (!m_presenter)
        return;
    const Error error =
        Error::withDescription(ErrorDomain, EscapedExceptionError,
                               tr("The command could not be completed: %1").arg(describeException(exception)),
                               tr("Save your work and try again; if it keeps failing, restart Larkspan."));
    runGuarded([&] { m_presenter->presentError(error); }, [] { return QStringLiteral("error alert"); });
}

void ActionRouter::beep()
{
    if (m_beep)
        m_beep();
}

} // namespace lk
