#pragma once

// What the source list needs of the Wi-Fi device browser (the program's
// device list implements it): the devices found on the local network, in
// order, word when that list changes, and the device the user chose.
//
// Threads: main thread only.

#include "mainwindow/sourcelist/LKCasesSourceListNode.h"

#include <QList>

#include <functional>
#include <optional>

namespace lk {

class LKDeviceBrowsing
{
public:
    virtual ~LKDeviceBrowsing() = default;

    virtual QList<LKNetService> netServices() const = 0;
    virtual void setSelectedNetService(const std::optional<LKNetService> &service) = 0;
    // Why no device can be found at all (discovery cannot run), or empty.
    virtual QString discoveryProblem() const { return {}; }

    // One observer (the source list); called after every change of netServices.
    void setNetServicesObserver(std::function<void()> observer) { m_observer = std::move(observer); }

protected:
    void netServicesDidChange()
    {
        if (m_observer)
            m_observer();
    }

private:
    std::function<void()> m_observer;
};

} // namespace lk
