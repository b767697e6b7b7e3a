/*
 * Picks one address out of a resolved service's list by scanning it in order, so the order the
 * addresses were added matters.
 */
#include "devicesync/discovery/LKServiceBrowser.h"

namespace lk {

const QString LKServiceBrowser::SyncServiceType = QStringLiteral("_lkiphonesync._tcp");

QHostAddress LKResolvedService::preferredAddress() const
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return addresses.isEmpty() ? QHostAddress() : addresses.last();
}

} // namespace lk
