/*
 * Keeps the list of devices found on the network and the sync controller of the selected one. A
 * service the browser finds waits in m_unresolved until its address is known; serviceDidResolve
 * then moves it to m_netServices, the list the view sees. Selecting a service makes its sync
 * controller, and removal of that service from the network drops it again. The browser reports to
 * this object as its delegate from the constructor until the destructor.
 */
#include "devicesync/session/LKTouchDevicesController.h"

#include "library/LKLibrary.h"

namespace lk {

LKTouchDevicesController::LKTouchDevicesController(std::unique_ptr<LKServiceBrowser> browser,
                                                   LKLibrary *library)
    : m_browser(std::move(browser)), m_library(library)
{
    if (m_browser) {
        m_browser->setDelegate(this);
        m_browser->searchForServices(LKServiceBrowser::SyncServiceType, QString());
    }
}

LKTouchDevicesController::~LKTouchDevicesController()
{
    // The running sync ends first. The browser then loses its delegate before it stops, so that no
    // callback reaches an object half destroyed.
    m_syncController.reset();
    if (m_browser) {
        m_browser->setDelegate(nullptr);
        m_browser->stop();
    }
}

std::optional<LKResolvedService> LKTouchDevicesController::selectedNetService() const
{
    if (!m_syncController)
        return std::nullopt;
    return m_syncController->service();
}

void LKTouchDevicesController::setSelectedNetService(const std::optional<LKResolvedService> &service)
{
    const std::optional<LKResolvedService> current = selectedNetService();
    // True when both are empty or both name the same service; the observer then stays quiet and a
    // running sync goes on.
    if (current.has_value() == service.has_value() && (!service || current->sameService(*service)))
        return;
    // The old controller goes before the new one is made, so two syncs never run side by side.
    m_syncController.reset();
    if (service)
        m_syncController = std::make_unique<LKTouchDeviceSyncController>(*service, m_library);
    if (m_selectionObserver)
        m_selectionObserver();
}

void LKTouchDevicesController::serviceBrowserDidFindService(const LKResolvedService &service)
{
    // A service announced again while its resolve is pending is not resolved twice.
    for (const LKResolvedService &pending : std::as_const(m_unresolved)) {
        if (pending.sameService(service))
            return;
    }
    m_unresolved.append(service);
    m_browser->resolve(service, LKServiceBrowser::ResolveTimeoutSeconds);
}

void LKTouchDevicesController::serviceDidResolve(const LKResolvedService &service)
{
    m_unresolved.removeIf([&](const LKResolvedService &s) { return s.sameService(service); });
    // A device that resolves again keeps its place in the list and takes the new data. A
    // controller already made for it keeps the copy it was given.
    for (LKResolvedService &known : m_netServices) {
        if (known.sameService(service)) {
            known = service;
            if (m_servicesObserver)
                m_servicesObserver();
            return;
        }
    }
    m_netServices.append(service);
    if (m_servicesObserver)
        m_servicesObserver();
}

void LKTouchDevicesController::serviceDidNotResolve(const LKResolvedService &service)
{
    m_unresolved.removeIf([&](const LKResolvedService &s) { return s.sameService(service); });
}

void LKTouchDevicesController::serviceBrowserDidRemoveService(const LKResolvedService &service)
{
    m_unresolved.removeIf([&](const LKResolvedService &s) { return s.sameService(service); });
    // Deselected before the list shrinks: the selection observer still finds the device in
    // netServices.
    if (const auto selected = selectedNetService(); selected && selected->sameService(service))
        setSelectedNetService(std::nullopt);
    if (m_netServices.removeIf([&](const LKResolvedService &s) { return s.sameService(service); }) > 0 &&
        m_servicesObserver)
        m_servicesObserver();
}

void LKTouchDevicesController::serviceBrowserDidFail(const QString &reason)
{
    m_problem = reason;
    if (m_servicesObserver)
        m_servicesObserver();
}

} // namespace lk
