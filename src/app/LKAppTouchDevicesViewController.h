#pragma once

#include "devicesync/ui/LKTouchDevicesViewController.h"
#include "mainwindow/LKDeviceBrowsing.h"

namespace lk {

// The devices pane as the source list sees it: its devices as DEVICES rows,
// and the row the user selects shown with its sync view.
class LKAppTouchDevicesViewController : public LKTouchDevicesViewController, public LKDeviceBrowsing
{
public:
    using LKTouchDevicesViewController::LKTouchDevicesViewController;

    QList<LKNetService> netServices() const override;
    void setSelectedNetService(const std::optional<LKNetService> &service) override;
    QString discoveryProblem() const override;

protected:
    void devicesDidChange() override { netServicesDidChange(); }
};

} // namespace lk
