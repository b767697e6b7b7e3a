#pragma once

#include <QString>

namespace lk {

class Error;

// Shows a person a modal alert with one "OK" button and returns when it is
// dismissed. The window layer gives the real one (which also raises the
// scheduler's modal depth while the alert is up); tests record the alerts.
class AlertPresenter
{
public:
    // The look of an alert: its icon and how urgent it reads.
    enum class Style
    {
        Warning,
        Informational,
        Critical,
    };

    // What runModal() answers for each button: the default button (the
    // first, on the right), the alternate (second) and the other (third).
    static constexpr int DefaultReturn = 1;
    static constexpr int AlternateReturn = 0;
    static constexpr int OtherReturn = -1;

    // One alert. A button with an empty title is not shown; the default
    // button's empty title reads "OK".
    struct Alert
    {
        QString message;
        QString information;
        Style style = Style::Warning;
        QString defaultButton;
        QString alternateButton;
        QString otherButton;
        bool showsSuppressionButton = false;
    };

    struct Answer
    {
        int returnCode = DefaultReturn;
        bool suppressionButtonChecked = false;
    };

    virtual ~AlertPresenter() = default;
    virtual void runModalAlert(const QString &message, const QString &information) = 0;

    // An alert with buttons; returns when it is dismissed. Presenters that
    // only show messages (the recording ones of the lower layers' tests)
    // show its message and information and answer the default button.
    virtual Answer runModal(const Alert &alert)
    {
        runModalAlert(alert.message, alert.information);
        return {};
    }

    // The standard error alert: the error's description as message and its
    // recovery suggestion as information, followed by the descriptions of
    // the errors underneath it (the file and the reason); one "OK" button.
    virtual void presentError(const Error &error);
    static QString informationForError(const Error &error);
};

} // namespace lk
