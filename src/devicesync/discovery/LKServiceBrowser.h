#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace lk {

// A service found on the local network; addresses and port once resolved.
struct LKResolvedService
{
    QString name;
    QString type;
    QString domain;
    QString hostName;
    QList<QHostAddress> addresses;
    quint16 port = 0;

    bool sameService(const LKResolvedService &other) const
    {
        return name == other.name && type == other.type && domain == other.domain;
    }
    // The address to connect to: the first IPv4 one, else the last of any
    // family (an IPv6 link-local address keeps its scope); null when none.
    QHostAddress preferredAddress() const;
};

class LKServiceBrowserDelegate
{
public:
    virtual ~LKServiceBrowserDelegate() = default;
    virtual void serviceBrowserDidFindService(const LKResolvedService &service) = 0;
    virtual void serviceBrowserDidRemoveService(const LKResolvedService &service) = 0;
    virtual void serviceDidResolve(const LKResolvedService &service) = 0;
    virtual void serviceDidNotResolve(const LKResolvedService &service) = 0;
    // Browsing cannot run at all (no discovery daemon); a text for the user.
    virtual void serviceBrowserDidFail(const QString &reason) = 0;
};

// Looks for services of one type on the local network and resolves them.
// Opens no listening port.
//
// Threads: main thread only; the delegate is called from the event loop.
class LKServiceBrowser
{
public:
    static const QString SyncServiceType; // "_lkiphonesync._tcp"
    static constexpr int ResolveTimeoutSeconds = 30;

    virtual ~LKServiceBrowser() = default;
    void setDelegate(LKServiceBrowserDelegate *delegate) { m_delegate = delegate; }
    LKServiceBrowserDelegate *delegate() const { return m_delegate; }

    virtual void searchForServices(const QString &type, const QString &domain) = 0;
    // Answers later through serviceDidResolve or serviceDidNotResolve.
    virtual void resolve(const LKResolvedService &service, int timeoutSeconds) = 0;
    virtual void stop() = 0;

private:
    LKServiceBrowserDelegate *m_delegate = nullptr;
};

} // namespace lk
