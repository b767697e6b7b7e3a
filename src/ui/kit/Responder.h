#pragma once

// A link of the responder chain: something that answers actions by
// selector name ("popViewControllerFromNavigationStack:", "delete:").
//
// Menu items, buttons and shortcuts do not name their receiver: they name a
// selector, and the ActionRouter walks the chain of the focused window and
// runs the first responder that has it. Each action has a handler and an
// optional validation (no validation: always enabled), so that a menu is
// enabled exactly where its action would run.
//
//     class Browser : public LKViewController {
//         Browser() { addAction(QStringLiteral("delete:"),
//                               [this](QObject *) { deleteSelection(); },
//                               [this](QAction *) { return hasSelection(); }); }
//     };
//
// Widgets, window controllers, view controllers and the application's
// delegate are responders by deriving from this class as well as from their
// Qt base. Keys that no widget accepted reach handleKeyPress() along the
// same chain (a list's Backspace, Escape for the back command).

#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QKeyEvent;
class QObject;

namespace lk {

class Responder
{
public:
    using Handler = std::function<void(QObject *sender)>;
    // The item is the menu entry, button or shortcut's QAction being
    // validated; null when the router validates for a direct send.
    using Validation = std::function<bool(QAction *item)>;

    Responder() = default;
    virtual ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // Whether this responder answers the selector at all (whatever its
    // validation says now): the router stops at the first that does.
    bool respondsTo(const QString &selector) const { return action(selectorId(selector)) != nullptr; }

    // Selectors are interned: each name that any responder registered has
    // a number above 0, the same for the whole run, so that a menu's
    // validation compares numbers along the chain instead of hashing each
    // name at every link. 0 for a name that no responder ever registered.
    static int selectorId(const QString &selector);

    // A key event that no widget accepted. Answer whether it was handled;
    // the router offers it to the next responder otherwise.
    virtual bool handleKeyPress(QKeyEvent *event);

protected:
    // Registers (or replaces) the action for a selector.
    void addAction(const QString &selector, Handler handler, Validation validation = {});
    void removeAction(const QString &selector);

private:
    friend class ActionRouter;
    struct Action
    {
        Handler handler;
        Validation validation;
    };
    const Action *action(int selectorId) const
    {
        if (selectorId <= 0)
            return nullptr;
        auto it = m_actions.constFind(selectorId);
        return it == m_actions.constEnd() ? nullptr : &it.value();
    }
    static int internSelector(const QString &selector);

    QHash<int, Action> m_actions;
};

} // namespace lk
