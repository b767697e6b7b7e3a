#pragma once

#include "devicesync/discovery/LKServiceBrowser.h"
#include "devicesync/session/LKTouchDeviceSyncController.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace lk {

class LKLibrary;

// The devices offering the sync service on the local network, in the order
// they resolved, and the sync of the device the user selected. Choosing
// another device, or none, ends the previous device's sync and its
// connection; a device that leaves the network while selected is
// deselected first.
//
// Threads: main thread only.
class LKTouchDevicesController : public LKServiceBrowserDelegate
{
public:
    LKTouchDevicesController(std::unique_ptr<LKServiceBrowser> browser, LKLibrary *library);
    ~LKTouchDevicesController() override;

    const QList<LKResolvedService> &netServices() const { return m_netServices; }
    // Called after every change of netServices.
    void setNetServicesObserver(std::function<void()> observer) { m_servicesObserver = std::move(observer); }
    // Called when the selected device's sync controller is made or dropped.
    void setSelectionObserver(std::function<void()> observer) { m_selectionObserver = std::move(observer); }

    // Selecting the service already selected does nothing.
    void setSelectedNetService(const std::optional<LKResolvedService> &service);
    std::optional<LKResolvedService> selectedNetService() const;
    LKTouchDeviceSyncController *syncController() const { return m_syncController.get(); }

    // Why no device can show (no discovery daemon); empty when browsing runs.
    QString discoveryProblem() const { return m_problem; }

    // LKServiceBrowserDelegate
    void serviceBrowserDidFindService(const LKResolvedService &service) override;
    void serviceBrowserDidRemoveService(const LKResolvedService &service) override;
    void serviceDidResolve(const LKResolvedService &service) override;
    void serviceDidNotResolve(const LKResolvedService &service) override;
    void serviceBrowserDidFail(const QString &reason) override;

private:
    std::unique_ptr<LKServiceBrowser> m_browser;
    QPointer<LKLibrary> m_library;
    QList<LKResolvedService> m_netServices;
    QList<LKResolvedService> m_unresolved;
    std::unique_ptr<LKTouchDeviceSyncController> m_syncController;
    QString m_problem;
    std::function<void()> m_servicesObserver;
    std::function<void()> m_selectionObserver;
};

} // namespace lk
