/*
 * Finds network services of one type through the Avahi daemon, resolves them to host, port and
 * address, and reports to a delegate. The free functions at the top lend Avahi the Qt event loop:
 * socket watches become notifiers and timeouts become single-shot timers. searchForServices()
 * opens a client and a browser, browsed() records what appears in found, and resolve() uses that
 * record to start a lookup, which ends with an answer, a timeout, the service's removal or stop().
 * Both tables use the same key. resolve() does nothing unless a search has opened the client.
 */
#include "devicesync/discovery/LKAvahiServiceBrowser.h"

#include "foundation/Logging.h"

#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/watch.h>

#include <sys/time.h>

// The polling of libavahi-client on the Qt event loop.
struct AvahiWatch
{
    int fd = -1;
    AvahiWatchEvent events = AvahiWatchEvent(0);
    // What the last activation was, kept for Avahi to ask back through watchGetEvents().
    AvahiWatchEvent lastEvent = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

// Avahi only declares this type and AvahiWatch and leaves their contents to the event loop's
// adapter, so both must stand outside the namespace.
struct AvahiTimeout
{
    QTimer *timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
};

namespace lk {

namespace {

void updateWatch(AvahiWatch *w, AvahiWatchEvent events)
{
    w->events = events;
    w->read->setEnabled(events & AVAHI_WATCH_IN);
    w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] {
        // Set before the callback, which may ask for it through watchGetEvents(). The callback may
        // also free w, so nothing may touch w after it returns.
        w->lastEvent = AVAHI_WATCH_IN;
        w->callback(w, w->fd, AVAHI_WATCH_IN, w->userdata);
    });
    QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] {
        w->lastEvent = AVAHI_WATCH_OUT;
        w->callback(w, w->fd, AVAHI_WATCH_OUT, w->userdata);
    });
    // A new notifier starts enabled. Without this, a watch that asked only for input would also be
    // woken whenever its socket could be written to, which is nearly all the time.
    updateWatch(w, events);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->lastEvent;
}

void watchFree(AvahiWatch *w)
{
    // It may be freed from its own callback: the notifiers go later.
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    w->read->deleteLater();
    w->write->deleteLater();
    delete w;
}

int millisecondsUntil(const struct timeval *tv)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Avahi gives an absolute time and QTimer wants a delay. From 10.9 s to 12.1 s this is 2 *
    // 1000 + (-800000 / 1000) = 1200 ms; the negative microsecond part corrects the whole seconds.
    const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec) / 1000;
    // A time already past becomes 0 and fires on the next pass of the event loop. The upper bound
    // of one day, 86400000 ms, keeps the value within an int.
    return int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000));
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    // A null time disarms the timeout but keeps it allocated, so that Avahi can arm it again
    // later.
    if (!tv) {
        t->timer->stop();
        return;
    }
    t->timer->start(millisecondsUntil(tv));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback,
                         void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    // A timeout may be freed from its own callback, while the timer is still emitting, so the
    // timer goes later; t itself can go at once because the lambda does not use it after the
    // callback.
    t->timer->deleteLater();
    delete t;
}

QString key(const QString &name, const QString &type, const QString &domain)
{
    // The separator keeps the parts apart: without it, name "ab" with type "c" and name "a" with
    // type "bc" would give the same key.
    return name + QLatin1Char('\x1f') + type + QLatin1Char('\x1f') + domain;
}

} // namespace

struct LKAvahiServiceBrowser::Private
{
    LKAvahiServiceBrowser *q = nullptr;
    AvahiPoll poll{};
    AvahiClient *client = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    struct Found
    {
        LKResolvedService service;
        // Where the service was first seen; resolve() asks on the same interface and protocol.
        AvahiIfIndex interface = AVAHI_IF_UNSPEC;
        AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    };
    QHash<QString, Found> found;
    struct Resolving
    {
        AvahiServiceResolver *resolver = nullptr;
        QTimer *timer = nullptr;
    };
    // The lookups under way, at most one for each key. An entry owns its resolver and its timer
    // until endResolving() takes it out.
    QHash<QString, Resolving> resolving;

    void fail(const QString &reason)
    {
        systemLog(QStringLiteral("Device discovery failed: %1").arg(reason));
        if (q->delegate())
            q->delegate()->serviceBrowserDidFail(reason);
    }
    void endResolving(const QString &k)
    {
        // Taking the entry out first makes a second call for the same key harmless: it gets an
        // empty entry with two null pointers.
        Resolving r = resolving.take(k);
        if (r.resolver)
            avahi_service_resolver_free(r.resolver);
        // The timeout handler gets here from this very timer's signal, so the timer must outlive
        // the call.
        if (r.timer)
            r.timer->deleteLater();
    }

    static void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                        AvahiLookupResultFlags, void *userdata)
    {
        auto *d = static_cast<Private *>(userdata);
        if (event == AVAHI_BROWSER_FAILURE) {
            d->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(d->client))));
            return;
        }
        // The other events only tell how far the browsing has come and name no service.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
            return;
        LKResolvedService service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        service.domain = QString::fromUtf8(domain);
        const QString k = key(service.name, service.type, service.domain);
        if (event == AVAHI_BROWSER_NEW) {
            // One service shows once per interface and protocol: the first counts.
            if (d->found.contains(k))
                return;
            d->found.insert(k, {service, interface, protocol});
            if (d->q->delegate())
                d->q->delegate()->serviceBrowserDidFindService(service);
        } else {
            // A service that was reported once per key is also withdrawn once: a further removal
            // finds no entry and stops here.
            if (!d->found.remove(k))
                return;
            // A lookup for a service that has gone ends silently; the delegate hears of the
            // removal, not of a failed resolve.
            d->endResolving(k);
            if (d->q->delegate())
                d->q->delegate()->serviceBrowserDidRemoveService(service);
        }
    }

    static void resolved(AvahiServiceResolver *, AvahiIfIndex interface, AvahiProtocol,
                         AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                         const char *hostName, const AvahiAddress *address, uint16_t port, AvahiStringList *,
                         AvahiLookupResultFlags, void *userdata)
    {
        auto *d = static_cast<Private *>(userdata);
        const QString k = key(QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain));
        LKResolvedService service = d->found.value(k).service;
        service.name = QString::fromUtf8(name);
        service.type = QString::fromUtf8(type);
        service.domain = QString::fromUtf8(domain);
        // Done before the delegate is told, whatever the outcome, so that the timeout cannot
        // report the same lookup again and the delegate may call resolve() for this service at
        // once.
        d->endResolving(k);
        if (event != AVAHI_RESOLVER_FOUND) {
            if (d->q->delegate())
                d->q->delegate()->serviceDidNotResolve(service);
            return;
        }
        service.hostName = QString::fromUtf8(hostName);
        service.port = port;
        if (address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            QHostAddress host(QString::fromLatin1(text));
            // A link-local IPv6 address means nothing without its interface: fe80::1 answered on
            // interface 3 becomes fe80::1%3.
            if (host.protocol() == QAbstractSocket::IPv6Protocol && host.isLinkLocal())
                host.setScopeId(QString::number(interface));
            if (!host.isNull())
                service.addresses.append(host);
        }
        if (d->q->delegate())
            d->q->delegate()->serviceDidResolve(service);
    }
};

LKAvahiServiceBrowser::LKAvahiServiceBrowser() : d(std::make_unique<Private>())
{
    d->q = this;
    // The client keeps a pointer to this table, and Private is the user data of the callbacks, so
    // Private must outlive the client. The destructor's stop() sees to that.
    d->poll.userdata = d.get();
    d->poll.watch_new = watchNew;
    d->poll.watch_update = updateWatch;
    d->poll.watch_get_events = watchGetEvents;
    d->poll.watch_free = watchFree;
    d->poll.timeout_new = timeoutNew;
    d->poll.timeout_update = timeoutUpdate;
    d->poll.timeout_free = timeoutFree;
}

LKAvahiServiceBrowser::~LKAvahiServiceBrowser()
{
    stop();
}

void LKAvahiServiceBrowser::searchForServices(const QString &type, const QString &domain)
{
    // A new search replaces the old one, with its lookups and found services.
    stop();
    int error = 0;
    d->client = avahi_client_new(
        &d->poll, AvahiClientFlags(0),
        [](AvahiClient *, AvahiClientState state, void *userdata) {
            auto *p = static_cast<Private *>(userdata);
            // Avahi can call this before avahi_client_new() has returned, when p->client is still
            // null. Such a failure is reported below, from the error code, and not twice.
            if (state == AVAHI_CLIENT_FAILURE && p->client)
                p->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(p->client))));
        },
        d.get(), &error);
    if (!d->client) {
        d->fail(error == AVAHI_ERR_NO_DAEMON
                    ? QObject::tr(
                          "Devices cannot be found because the avahi-daemon service is not running. Start it "
                          "(for example with \u201csudo systemctl start avahi-daemon\u201d), then quit "
                          "Larkspan and open it again.")
                    : QString::fromUtf8(avahi_strerror(error)));
        return;
    }
    const QByteArray typeBytes = type.toUtf8();
    const QByteArray domainBytes = domain.toUtf8();
    d->browser = avahi_service_browser_new(
        d->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, typeBytes.constData(),
        domain.isEmpty() ? nullptr : domainBytes.constData(), AvahiLookupFlags(0), Private::browsed, d.get());
    if (!d->browser)
        d->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(d->client))));
}

void LKAvahiServiceBrowser::resolve(const LKResolvedService &service, int timeoutSeconds)
{
    const QString k = key(service.name, service.type, service.domain);
    // A second request during a lookup is dropped; the first keeps its own timeout.
    if (!d->client || d->resolving.contains(k))
        return;
    // A service that browsing has not recorded is looked up on any interface and protocol.
    const Private::Found found = d->found.value(k, {service, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC});
    Private::Resolving r;
    r.resolver = avahi_service_resolver_new(
        d->client, found.interface, found.protocol, service.name.toUtf8().constData(),
        service.type.toUtf8().constData(), service.domain.toUtf8().constData(), AVAHI_PROTO_UNSPEC,
        AvahiLookupFlags(0), Private::resolved, d.get());
    // Nothing has been stored yet, so a later call can try again.
    if (!r.resolver) {
        if (delegate())
            delegate()->serviceDidNotResolve(service);
        return;
    }
    r.timer = new QTimer;
    r.timer->setSingleShot(true);
    Private *p = d.get();
    QObject::connect(r.timer, &QTimer::timeout, r.timer, [p, k, service] {
        p->endResolving(k);
        if (p->q->delegate())
            p->q->delegate()->serviceDidNotResolve(service);
    });
    r.timer->start(timeoutSeconds * 1000);
    d->resolving.insert(k, r);
}

void LKAvahiServiceBrowser::stop()
{
    // keys() returns a copy, which endResolving() needs because it removes entries from the table
    // during the loop.
    for (const QString &k : d->resolving.keys())
        d->endResolving(k);
    // The browser and the resolvers belong to the client and must go before it: freeing the client
    // frees what is left of them, and these pointers would dangle.
    if (d->browser)
        avahi_service_browser_free(d->browser);
    d->browser = nullptr;
    if (d->client)
        avahi_client_free(d->client);
    d->client = nullptr;
    d->found.clear();
}

} // namespace lk
