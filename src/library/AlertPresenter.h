#pragma once

#include <QString>

namespace lk {

// Shows a person a modal alert with one "OK" button and returns when it is
// dismissed. The window layer gives the real one (which also raises the
// scheduler's modal depth while the alert is up); tests record the alerts.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    virtual void runModalAlert(const QString &message, const QString &information) = 0;
};

} // namespace lk
