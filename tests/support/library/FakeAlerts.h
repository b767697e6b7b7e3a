#pragma once

#include "foundation/Error.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"

#include <QLatin1Char>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace lk::test {

// The alert presenter of every test above the library: it shows nothing,
// records what it was asked to show and answers at once, as the test says.
//
// Every alert, with or without buttons, is recorded three ways: its message
// in `shown`, "<message>|<information>" in `alerts` and
// "<default button>/<alternate button>" in `buttons`; presentError() also
// records the error's code. Given a scheduler, it holds the modal depth while
// an alert is "on screen", as the real presenter does; whileShown() runs
// then, so that a test can act while an alert is up.
class FakeAlerts : public AlertPresenter
{
public:
    FakeAlerts() = default;
    explicit FakeAlerts(Scheduler &scheduler) : m_scheduler(&scheduler) {}
    void holdModalDepthOn(Scheduler &scheduler) { m_scheduler = &scheduler; }

    void runModalAlert(const QString &message, const QString &information) override
    {
        Alert alert;
        alert.message = message;
        alert.information = information;
        runModal(alert);
    }
    Answer runModal(const Alert &alert) override
    {
        shown.append(alert.message);
        alerts.append(alert.message + QLatin1Char('|') + alert.information);
        buttons.append(alert.defaultButton + QLatin1Char('/') + alert.alternateButton);
        std::optional<ModalScope> modal;
        if (m_scheduler)
            modal.emplace(*m_scheduler);
        if (whileShown)
            whileShown(alert);
        if (answerFor)
            return answerFor(alert);
        return {returnCode, suppressionButtonChecked};
    }
    void presentError(const Error &error) override
    {
        errorCodes.append(int(error.code()));
        AlertPresenter::presentError(error);
    }

    QStringList shown;
    QStringList alerts;
    QStringList buttons;
    QList<int> errorCodes;
    // The answer to every alert, unless answerFor() gives one.
    int returnCode = DefaultReturn;
    bool suppressionButtonChecked = false;
    std::function<Answer(const Alert &)> answerFor;
    std::function<void(const Alert &)> whileShown;

private:
    Scheduler *m_scheduler = nullptr;
};

} // namespace lk::test
