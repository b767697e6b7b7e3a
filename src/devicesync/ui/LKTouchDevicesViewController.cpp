/*
 * Keeps a stack of two pages in step with the device selection: a text line, or the sync view of
 * the selected device. Changes of the device list and of the selection arrive through observers on
 * the devices controller, and both end in showSelection, which creates or removes the view and
 * picks the page. The devices controller lives as long as the library stays the same, and the sync
 * view has to be deleted before it.
 */
#include "devicesync/ui/LKTouchDevicesViewController.h"

#include "devicesync/discovery/LKAvahiServiceBrowser.h"
#include "devicesync/ui/LKTouchDeviceSyncView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>

namespace lk {

LKTouchDevicesViewController::LKTouchDevicesViewController(BrowserFactory makeBrowser, QObject *parent)
    : LKViewController(parent), m_makeBrowser(std::move(makeBrowser))
{
    setTitle(tr("Devices"));
}

LKTouchDevicesViewController::~LKTouchDevicesViewController()
{
    // The view holds a plain pointer to a sync controller obtained from m_devices, so it goes
    // first. Deleting it also clears the guarded m_syncView.
    if (m_syncView)
        delete m_syncView.data();
    m_devices.reset();
}

void LKTouchDevicesViewController::setLibrary(LKLibrary *library)
{
    const bool changed = library != this->library();
    LKViewController::setLibrary(library);
    // Setting the same library again keeps the running browser and the selected device.
    if (!changed)
        return;
    if (m_syncView)
        delete m_syncView.data();
    m_devices.reset();
    if (!library)
        return;
    m_devices = std::make_unique<LKTouchDevicesController>(
        m_makeBrowser ? m_makeBrowser() : std::make_unique<LKAvahiServiceBrowser>(), library);
    m_devices->setNetServicesObserver([this] {
        showSelection();
        devicesDidChange();
    });
    // Another device, or none: the previous device's view goes.
    m_devices->setSelectionObserver([this] {
        // showSelection builds a view only when there is none, so without this delete a switch
        // from one device to another would keep the old device's view.
        if (m_syncView)
            delete m_syncView.data();
        showSelection();
    });
    showSelection();
}

QList<LKResolvedService> LKTouchDevicesViewController::devices() const
{
    return m_devices ? m_devices->netServices() : QList<LKResolvedService>();
}

void LKTouchDevicesViewController::selectDevice(const std::optional<LKResolvedService> &service)
{
    if (m_devices)
        m_devices->setSelectedNetService(service);
}

QString LKTouchDevicesViewController::message() const
{
    // A discovery problem comes before the empty list, which it may well explain.
    if (m_devices && !m_devices->discoveryProblem().isEmpty())
        return m_devices->discoveryProblem();
    if (devices().isEmpty())
        return tr("No iOS device with Larkspan was found on the local network.");
    return tr("Select a device under DEVICES to sync with it.");
}

QWidget *LKTouchDevicesViewController::loadView()
{
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("touchDevicesView"));
    // The detail pane around it is dark; the device's sync view and its
    // dark texts sit on the window's own background colour.
    // The window frame around it is dark by palette, so the colour is set
    // here rather than inherited.
    QPalette palette = m_stack->palette();
    palette.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Window));
    m_stack->setPalette(palette);
    m_stack->setBackgroundRole(QPalette::Window);
    m_stack->setAutoFillBackground(true);
    m_label = new QLabel(m_stack);
    // A discovery problem may carry a peer's or the system's text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(message());
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_stack->addWidget(m_label);
    // Catches up with a device selected before the widget existed.
    showSelection();
    return m_stack;
}

void LKTouchDevicesViewController::showSelection()
{
    LKTouchDeviceSyncController *selected = m_devices ? m_devices->syncController() : nullptr;
    if (m_syncView && !selected)
        delete m_syncView.data();
    // Selection changes can arrive before loadView has run; there are no pages to switch yet.
    if (!m_stack)
        return;
    m_label->setText(message());
    if (selected && !m_syncView) {
        m_syncView = new LKTouchDeviceSyncView(selected, library(), m_alerts, m_stack);
        m_stack->addWidget(m_syncView);
    }
    m_stack->setCurrentWidget(m_syncView ? static_cast<QWidget *>(m_syncView) : m_label);
}

} // namespace lk
