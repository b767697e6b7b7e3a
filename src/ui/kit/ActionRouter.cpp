#include "ui/kit/ActionRouter.h"

#include "foundation/CallbackGuard.h"
#include "foundation/Error.h"
#include "library/AlertPresenter.h"
#include "ui/kit/Responder.h"
#include "ui/kit/ZQViewController.h"
#include "ui/kit/ZQWindowController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lk {

namespace {

const QString ErrorDomain = QStringLiteral("LKUserInterfaceErrorDomain");
constexpr qint64 EscapedExceptionError = 1;

// The interned selector of every action that went through setSelector;
// an entry leaves with its action. Never destroyed: actions of static
// objects may go after static destruction began.
QHash<const QAction *, int> &selectorIds()
{
    static auto *ids = new QHash<const QAction *, int>;
    return *ids;
}

bool isTextField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget);
}

bool clipboardHasText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

} // namespace

// What a focused text field can do with the editing commands. Fields are
// read when asked, never cached: the field may change or go between the
// menu opening and the command.
class ActionRouter::TextFieldResponder : public Responder
{
public:
    TextFieldResponder()
    {
        addAction(
            QStringLiteral("cut:"), [this](QObject *) { apply(&QLineEdit::cut, &QTextEdit::cut, &QPlainTextEdit::cut); },
            [this](QAction *) { return editable() && canCopy(); });
        addAction(
            QStringLiteral("copy:"),
            [this](QObject *) { apply(&QLineEdit::copy, &QTextEdit::copy, &QPlainTextEdit::copy); },
            [this](QAction *) { return canCopy(); });
        addAction(
            QStringLiteral("paste:"),
            [this](QObject *) { apply(&QLineEdit::paste, &QTextEdit::paste, &QPlainTextEdit::paste); },
            [this](QAction *) { return editable() && clipboardHasText(); });
        addAction(
            QStringLiteral("delete:"), [this](QObject *) { deleteSelection(); },
            [this](QAction *) { return editable() && hasSelection(); });
        addAction(
            QStringLiteral("selectAll:"),
            [this](QObject *) { apply(&QLineEdit::selectAll, &QTextEdit::selectAll, &QPlainTextEdit::selectAll); },
            [this](QAction *) { return !isEmpty(); });
        addAction(
            QStringLiteral("undo:"),
            [this](QObject *) { apply(&QLineEdit::undo, &QTextEdit::undo, &QPlainTextEdit::undo); },
            [this](QAction *) { return editable() && canUndo(true); });
        addAction(
            QStringLiteral("redo:"),
            [this](QObject *) { apply(&QLineEdit::redo, &QTextEdit::redo, &QPlainTextEdit::redo); },
            [this](QAction *) { return editable() && canUndo(false); });
    }

    void setField(QWidget *field) { m_field = field; }

private:
    QLineEdit *line() const { return qobject_cast<QLineEdit *>(m_field.data()); }
    QTextEdit *rich() const { return qobject_cast<QTextEdit *>(m_field.data()); }
    QPlainTextEdit *plain() const { return qobject_cast<QPlainTextEdit *>(m_field.data()); }

    template <typename L, typename R, typename P>
    void apply(L lineSlot, R richSlot, P plainSlot) const
    {
        if (QLineEdit *field = line())
            (field->*lineSlot)();
        else if (QTextEdit *field = rich())
            (field->*richSlot)();
        else if (QPlainTextEdit *field = plain())
            (field->*plainSlot)();
    }

    bool editable() const
    {
        if (QLineEdit *field = line())
            return !field->isReadOnly();
        if (QTextEdit *field = rich())
            return !field->isReadOnly();
        if (QPlainTextEdit *field = plain())
            return !field->isReadOnly();
        return false;
    }

    bool hasSelection() const
    {
        if (QLineEdit *field = line())
            return field->hasSelectedText();
        if (QTextEdit *field = rich())
            return field->textCursor().hasSelection();
        if (QPlainTextEdit *field = plain())
            return field->textCursor().hasSelection();
        return false;
    }

    // A password field keeps its text to itself.
    bool canCopy() const
    {
        if (QLineEdit *field = line(); field && field->echoMode() != QLineEdit::Normal)
            return false;
        return hasSelection();
    }

    bool isEmpty() const
    {
        if (QLineEdit *field = line())
            return field->text().isEmpty();
        if (QTextEdit *field = rich())
            return field->document()->isEmpty();
        if (QPlainTextEdit *field = plain())
            return field->document()->isEmpty();
        return true;
    }

    bool canUndo(bool undo) const
    {
        if (QLineEdit *field = line())
            return undo ? field->isUndoAvailable() : field->isRedoAvailable();
        QTextDocument *document = rich() ? rich()->document() : plain() ? plain()->document() : nullptr;
        if (!document)
            return false;
        return undo ? document->isUndoAvailable() : document->isRedoAvailable();
    }

    void deleteSelection() const
    {
        if (!hasSelection())
            return;
        if (QLineEdit *field = line()) {
            field->del();
        } else if (QTextEdit *field = rich()) {
            QTextCursor cursor = field->textCursor();
            cursor.removeSelectedText();
            field->setTextCursor(cursor);
        } else if (QPlainTextEdit *field = plain()) {
            QTextCursor cursor = field->textCursor();
            cursor.removeSelectedText();
            field->setTextCursor(cursor);
        }
    }

    QPointer<QWidget> m_field;
};

// A list or outline as first responder selects all its rows on
// "selectAll:" (its own Ctrl+A is now the menu item's key), where it lets
// more than one row be selected.
class ActionRouter::ItemViewResponder : public Responder
{
public:
    ItemViewResponder()
    {
        addAction(
            QStringLiteral("selectAll:"),
            [this](QObject *) {
                if (m_view)
                    m_view->selectAll();
            },
            [this](QAction *) {
                if (!m_view || !m_view->model() || m_view->model()->rowCount(m_view->rootIndex()) == 0)
                    return false;
                const auto mode = m_view->selectionMode();
                return mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection;
            });
    }
    void setView(QAbstractItemView *view) { m_view = view; }

private:
    QPointer<QAbstractItemView> m_view;
};

void ActionRouter::setSelector(QAction *action, const QString &selector)
{
    action->setProperty(SelectorProperty, selector);
    QHash<const QAction *, int> &ids = selectorIds();
    if (!ids.contains(action))
        QObject::connect(action, &QObject::destroyed, [action] { selectorIds().remove(action); });
    ids.insert(action, Responder::internSelector(selector));
}

int ActionRouter::selectorIdOf(const QAction *item)
{
    const QHash<const QAction *, int> &ids = selectorIds();
    auto it = ids.constFind(item);
    if (it != ids.constEnd())
        return it.value();
    // Named through the property alone.
    return Responder::selectorId(selector(item));
}

QString ActionRouter::selector(const QAction *action)
{
    return action ? action->property(SelectorProperty).toString() : QString();
}

ActionRouter::ActionRouter(QObject *parent) : QObject(parent), m_beep([] { QApplication::beep(); }) {}

ActionRouter::~ActionRouter() = default;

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
        if (isTextField(first) && !dynamic_cast<Responder *>(first)) {
            if (!m_textField)
                m_textField = std::make_unique<TextFieldResponder>();
            m_textField->setField(first);
            chain.append(m_textField.get());
        }
        for (QWidget *widget = first; widget; widget = widget->parentWidget()) {
            if (auto *responder = dynamic_cast<Responder *>(widget))
                chain.append(responder);
            if (widget == first) {
                if (auto *view = qobject_cast<QAbstractItemView *>(first)) {
                    if (!m_itemView)
                        m_itemView = std::make_unique<ItemViewResponder>();
                    m_itemView->setView(view);
                    chain.append(m_itemView.get());
                }
            }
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
    const int id = Responder::selectorId(selector);
    if (id <= 0)
        return nullptr;
    for (Responder *responder : responderChain(window)) {
        if (responder->action(id))
            return responder;
    }
    return nullptr;
}

const Responder::Action *ActionRouter::actionAlong(const QList<Responder *> &chain, int selectorId) const
{
    if (selectorId <= 0)
        return nullptr;
    for (Responder *responder : chain) {
        if (const Responder::Action *action = responder->action(selectorId))
            return action;
    }
    return nullptr;
}

bool ActionRouter::validate(QAction *item, QWidget *window)
{
    return validateAlong(responderChain(window), item, selectorIdOf(item));
}

bool ActionRouter::validateAlong(const QList<Responder *> &chain, QAction *item, int selectorId)
{
    const Responder::Action *action = actionAlong(chain, selectorId);
    if (!action)
        return false;
    if (!action->validation)
        return true;
    bool valid = false;
    try {
        valid = action->validation(item);
    } catch (...) {
        reportException(QStringLiteral("validation of %1").arg(selector(item)), std::current_exception());
        return false;
    }
    return valid;
}

void ActionRouter::validateMenu(QMenu *menu, QWidget *window)
{
    // One chain for the whole menu: nothing changes it while it validates.
    const QList<Responder *> chain = responderChain(window);
    for (QAction *item : menu->actions()) {
        const int id = selectorIdOf(item);
        if (id > 0)
            item->setEnabled(validateAlong(chain, item, id));
        else if (!selector(item).isEmpty())
            item->setEnabled(false); // a selector nobody ever answers
    }
}

bool ActionRouter::send(const QString &name, QObject *sender, QWidget *window)
{
    const Responder::Action *action = actionAlong(responderChain(window), Responder::selectorId(name));
    if (!action) {
        beep();
        return false;
    }
    // Copied: the handler may replace its own action.
    const Responder::Handler handler = action->handler;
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
