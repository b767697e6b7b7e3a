#pragma once

// What every dialog, sheet and alert of the program does when it opens and
// at the keyboard, kept in one place instead of in each of them:
//
// - Each time a dialog is shown, the button it declares as its default is
//   the default again, even when a button that once held the focus (Cancel,
//   last time) took that role for itself; a dialog whose code chose another
//   default before showing it keeps that one.
// - It opens with the keyboard focus on its first field, or on its default
//   button when it has no field. Code that moves the focus after the dialog
//   is shown (a pane selecting its title) has the last word.
// - Ctrl+W (the platform's Close keys) closes it as Escape does, when the
//   focus widget left the key alone.
//
//     DialogBehaviour::install();   // once, by the application
//
// File choosers keep their own focus and defaults.
//
// Threads: main thread only.

#include <QObject>

class QDialog;
class QPushButton;
class QWidget;

namespace lk {

class DialogBehaviour : public QObject
{
    Q_OBJECT

public:
    // Watches every window of the running application; idempotent.
    static void install();

    // The default button the dialog declared (as last shown), or null.
    static QPushButton *declaredDefaultButton(QDialog *dialog);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DialogBehaviour(QObject *parent);

    static void dialogWillShow(QDialog *dialog);
};

} // namespace lk
