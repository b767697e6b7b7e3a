/*
 * Builds the list of card-set services from a property list and gives each one its stored user
 * name. loadServers picks the description, serversFromDescription turns its entries into service
 * objects, and loadServers then fills in the user names from the defaults. Failures are logged and
 * leave a shorter or empty list; the caller gets no error value.
 */
#include "cardstore/service/ORServersData.h"

#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace lk::cardstore {

QString userServersDataPath(const Paths &paths)
{
    return QDir(paths.configDirectory())
        .filePath(Paths::applicationName() + QStringLiteral("/ORServersData.plist"));
}

QString usernameDefaultsKey(const QString &serverName)
{
    // The service's name is part of the key, so a user name stored under one name is not found
    // once the service is renamed.
    return QStringLiteral("usernameFor%1").arg(serverName);
}

std::vector<ORCardSetServerPtr> serversFromDescription(const QVariant &description)
{
    std::vector<ORCardSetServerPtr> servers;
    if (description.typeId() != QMetaType::QVariantList) {
        qCWarning(lcCardStore) << "the service description is not a list; no services";
        return servers;
    }
    for (const QVariant &entry : description.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcCardStore) << "a service description entry is not a dictionary; skipped";
            continue;
        }
        servers.push_back(ORCardSetServer::fromDescription(entry.toMap()));
    }
    return servers;
}

std::vector<ORCardSetServerPtr> loadServers(const Paths &paths, const UserDefaults &defaults)
{
    const QString userPath = userServersDataPath(paths);
    Error error;
    QVariant description;
    // Existence alone decides: a user file that is there but cannot be read is logged, and the
    // shipped description is not tried in its place.
    if (QFileInfo::exists(userPath)) {
        description = PropertyList::fromFile(userPath, &error);
        if (error.isNull() == false)
            qCWarning(lcCardStore) << "cannot read" << userPath << error.localizedDescription();
    } else {
        description = PropertyList::fromResource(QString::fromLatin1(ShippedServersDataPath), &error);
        if (error.isNull() == false)
            qCWarning(lcCardStore) << "cannot read the shipped service description"
                                   << error.localizedDescription();
    }
    std::vector<ORCardSetServerPtr> servers = serversFromDescription(description);
    for (const auto &server : servers)
        server->setUsername(defaults.stringForKey(usernameDefaultsKey(server->name())));
    return servers;
}

} // namespace lk::cardstore
