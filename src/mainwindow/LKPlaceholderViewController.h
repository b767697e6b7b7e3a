#pragma once

// Stands in for a screen of the program that does not exist yet: its view
// says so in a centred line ("The slideshow screen is not built yet."), and
// it takes part in the controller tree (library, hooks, responder chain)
// like the screen it stands for, so that the main window can be switched,
// shown and tested with it in place.
//
//     auto *stores = new LKPlaceholderViewController(tr("The card-set store"), this);
//     stores->view();   // the label
//
// Threads: main thread only.

#include "ui/kit/LKViewController.h"

class QLabel;

namespace lk {

class LKPlaceholderViewController : public LKViewController
{
    Q_OBJECT

public:
    // `what` names the missing screen, as the start of a sentence.
    explicit LKPlaceholderViewController(const QString &what, QObject *parent = nullptr);

    QString what() const { return m_what; }
    // The line the view shows.
    QString message() const;
    // Replaces the line, for a request the missing screen would have served.
    void setMessage(const QString &message);

protected:
    QWidget *loadView() override;

private:
    QString m_what;
    QString m_message;
    QLabel *m_label = nullptr;
};

} // namespace lk
