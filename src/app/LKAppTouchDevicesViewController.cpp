/*
 * Translates between the devices the pane has resolved and the name, type and domain triples the
 * source list uses for its rows.
 */
#include "app/LKAppTouchDevicesViewController.h"

#include "devicesync/session/LKTouchDevicesController.h"

namespace lk {

QList<LKNetService> LKAppTouchDevicesViewController::netServices() const
{
    QList<LKNetService> services;
    for (const LKResolvedService &device : devices())
        services.append({device.name, device.type, device.domain});
    return services;
}

QString LKAppTouchDevicesViewController::discoveryProblem() const
{
    return devicesController() ? devicesController()->discoveryProblem() : QString();
}

// No service clears the selection. Otherwise name, type and domain must all match; a service that
// is no longer among the devices leaves the selection as it was.
void LKAppTouchDevicesViewController::setSelectedNetService(const std::optional<LKNetService> &service)
{
    if (!service) {
        selectDevice(std::nullopt);
        return;
    }
    for (const LKResolvedService &device : devices()) {
        if (device.name == service->name && device.type == service->type &&
            device.domain == service->domain) {
            selectDevice(device);
            return;
        }
    }
}

} // namespace lk
