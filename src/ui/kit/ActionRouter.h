#pragma once

// Sends actions by selector along the responder chain of a window and
// validates the menu items and shortcuts that name them.
//
//     auto *remove = new QAction(tr("Delete"));
//     ActionRouter::setSelector(remove, QStringLiteral("delete:"));
//     router.attach(remove);          // triggered: re-validated, then sent
//     router.attachMenu(editMenu);    // aboutToShow: every item validated
//
// The chain of a window, in order: its first responder (the focus widget,
// else the window), that widget's ancestors up to the window, the window
// controller, the view controllers after it (ZQWindowController), then the
// application's delegate. The first responder that has the selector is the
// target; its validation (none: yes) decides whether the item is enabled.
//
// A plain Qt text field as first responder (QLineEdit, QTextEdit,
// QPlainTextEdit) answers the editing commands itself, ahead of the rest
// of the chain, as a field editor does: "cut:", "copy:", "paste:",
// "delete:", "selectAll:", "undo:" and "redo:", each enabled only where
// the field can do it (a selection to copy, an editable field and text on
// the clipboard to paste, ...). So Edit > Copy copies the field's text
// while a name is being typed, and the library's Undo waits until the
// field is left. A list or outline as first responder answers
// "selectAll:" when it allows more than one selected row.
//
// Qt fires shortcuts without asking, so a triggered action is validated
// again before it runs; an action with no target or one that no longer
// validates beeps and runs nothing. The enabled state set on aboutToShow
// holds while the menu is open; on aboutToHide the items are enabled
// again, so that their shortcuts reach the router and are validated there.
//
// Exceptions escaping a handler or validation are caught here: one
// system-log line, one error alert through the presenter (when one is
// set), and the program goes on; a validation that threw answers no.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/kit/Responder.h"

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace lk {

class AlertPresenter;

class ActionRouter : public QObject
{
    Q_OBJECT

public:
    // The dynamic property of a QAction that names its selector.
    static constexpr const char *SelectorProperty = "lkSelector";
    // Set selectors through setSelector: it also notes the action's
    // interned selector, which validation reads instead of the property.
    static void setSelector(QAction *action, const QString &selector);
    static QString selector(const QAction *action);

    explicit ActionRouter(QObject *parent = nullptr);
    ~ActionRouter() override;

    // The last link of every chain; not owned.
    void setDelegate(Responder *delegate) { m_delegate = delegate; }
    void setAlertPresenter(AlertPresenter *presenter) { m_presenter = presenter; }
    // What a refused action does; QApplication::beep() by default.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // The chain of a window (null: the active window). An empty window
    // gives the delegate alone.
    QList<Responder *> responderChain(QWidget *window = nullptr) const;
    Responder *targetFor(const QString &selector, QWidget *window = nullptr) const;

    // Whether the item's selector has a target that validates it.
    bool validate(QAction *item, QWidget *window = nullptr);
    void validateMenu(QMenu *menu, QWidget *window = nullptr);

    // Runs the selector's target with no validation (as a key's command
    // does); beeps and answers false when there is no target or it threw.
    bool send(const QString &selector, QObject *sender, QWidget *window = nullptr);
    // Validates the item, then runs it; beeps when it does not validate.
    bool trigger(QAction *item, QWidget *window = nullptr);

    void attach(QAction *item);
    void attachMenu(QMenu *menu);

    // A key that no widget took: offered to the window controller, the
    // controllers after it and the delegate, in chain order.
    bool handleUnacceptedKey(QKeyEvent *event, QWidget *receiver);

    // Logs an exception that escaped `what` and shows it; for the
    // application's event filter too.
    void reportException(const QString &what, const std::exception_ptr &exception);
    // The alert alone, for a caller that logged already.
    void presentException(const std::exception_ptr &exception);

private:
    class TextFieldResponder;
    class ItemViewResponder;

    QWidget *windowOrActive(QWidget *window) const;
    static int selectorIdOf(const QAction *item);
    const Responder::Action *actionAlong(const QList<Responder *> &chain, int selectorId) const;
    bool validateAlong(const QList<Responder *> &chain, QAction *item, int selectorId);
    void beep();

    // Filled in by responderChain() for the window's text field, if any.
    mutable std::unique_ptr<TextFieldResponder> m_textField;
    mutable std::unique_ptr<ItemViewResponder> m_itemView;
    Responder *m_delegate = nullptr;
    AlertPresenter *m_presenter = nullptr;
    std::function<void()> m_beep;
};

} // namespace lk
