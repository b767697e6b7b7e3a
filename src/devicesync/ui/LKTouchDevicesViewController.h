#pragma once

#include "devicesync/session/LKTouchDevicesController.h"
#include "devicesync/ui/LKTouchDeviceSyncView.h"
#include "ui/kit/LKViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace lk {

class AlertPresenter;

// The devices pane: browses for devices once it has a library, and shows
// the selected device's sync view, or a line saying why none shows.
class LKTouchDevicesViewController : public LKViewController
{
    Q_OBJECT

public:
    using BrowserFactory = std::function<std::unique_ptr<LKServiceBrowser>()>;
    // Without a factory the Avahi browser is used.
    explicit LKTouchDevicesViewController(BrowserFactory makeBrowser = {}, QObject *parent = nullptr);
    ~LKTouchDevicesViewController() override;

    void setLibrary(LKLibrary *library) override;
    void setAlertPresenter(AlertPresenter *alerts) { m_alerts = alerts; }

    QList<LKResolvedService> devices() const;
    void selectDevice(const std::optional<LKResolvedService> &service);
    LKTouchDevicesController *devicesController() const { return m_devices.get(); }
    LKTouchDeviceSyncView *syncView() const { return m_syncView; }
    // The line shown when no sync view is.
    QString message() const;

protected:
    QWidget *loadView() override;
    // After every change of the device list.
    virtual void devicesDidChange() {}

private:
    void showSelection();

    BrowserFactory m_makeBrowser;
    AlertPresenter *m_alerts = nullptr;
    std::unique_ptr<LKTouchDevicesController> m_devices;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_label = nullptr;
    QPointer<LKTouchDeviceSyncView> m_syncView;
};

} // namespace lk
