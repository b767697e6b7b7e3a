#include "ui/kit/DialogBehaviour.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace lk {

namespace {

// The dialog's own default button, kept as a plain pointer: it is only ever
// compared with the dialog's live buttons, never followed.
const char *const DeclaredDefaultProperty = "lkDeclaredDefaultButton";

QList<QPushButton *> buttonsOf(QDialog *dialog)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->window() == dialog)
            buttons.append(button);
    }
    return buttons;
}

bool isField(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QComboBox *>(widget) ||
           qobject_cast<QKeySequenceEdit *>(widget);
}

bool canTakeFocus(QWidget *widget, QWidget *window)
{
    return widget && widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus);
}

QWidget *firstField(QDialog *dialog)
{
    QWidget *widget = dialog->nextInFocusChain();
    for (int guard = 0; widget && widget != dialog && guard < 10000; ++guard) {
        // The line edit inside an editable combo box stands for the box.
        if (canTakeFocus(widget, dialog) && isField(widget) &&
            !qobject_cast<QComboBox *>(widget->parentWidget()))
            return widget;
        widget = widget->nextInFocusChain();
    }
    return nullptr;
}

} // namespace

DialogBehaviour::DialogBehaviour(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("lkDialogBehaviour"));
}

void DialogBehaviour::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app ||
        app->findChild<DialogBehaviour *>(QStringLiteral("lkDialogBehaviour"), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new DialogBehaviour(app));
}

QPushButton *DialogBehaviour::declaredDefaultButton(QDialog *dialog)
{
    if (!dialog)
        return nullptr;
    const auto *declared = dialog->property(DeclaredDefaultProperty).value<QObject *>();
    for (QPushButton *button : buttonsOf(dialog)) {
        if (button == declared)
            return button;
    }
    return nullptr;
}

void DialogBehaviour::dialogWillShow(QDialog *dialog)
{
    if (qobject_cast<QFileDialog *>(dialog))
        return;
    QWidget *focus = dialog->focusWidget();
    QPushButton *current = nullptr;
    for (QPushButton *button : buttonsOf(dialog)) {
        if (button->isDefault()) {
            current = button;
            break;
        }
    }
    QPushButton *declared = declaredDefaultButton(dialog);
    // A button is made the default by the focus when it is an auto-default
    // button holding the focus; any other default is the code's choice for
    // this showing.
    const bool fromFocus = current && current == focus && current->autoDefault();
    if (current && (!fromFocus || !declared))
        declared = current;
    // Made the dialog's own default again (a button set as default before it
    // was inside the dialog is not yet), so the dialog falls back to it
    // whenever the focus leaves another button.
    if (declared) {
        declared->setDefault(false);
        declared->setDefault(true);
    }
    dialog->setProperty(DeclaredDefaultProperty, QVariant::fromValue<QObject *>(declared));

    QWidget *target = firstField(dialog);
    if (!target && canTakeFocus(declared, dialog))
        target = declared;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

bool DialogBehaviour::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous()) {
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                dialogWillShow(dialog);
        }
        break;
    case QEvent::KeyPress: {
        // Reaching the dialog itself means no widget inside took the key.
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow() && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Close)) {
            dialog->reject();
            return true;
        }
        if (dialog && dialog->isWindow() && static_cast<QKeyEvent *>(event)->key() == Qt::Key_W &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::ControlModifier) {
            dialog->reject();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lk
