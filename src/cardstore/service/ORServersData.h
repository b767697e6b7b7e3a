#pragma once

#include "cardstore/service/ORCardSetServer.h"

#include <vector>

namespace lk {
class Paths;
class UserDefaults;
} // namespace lk

namespace lk::cardstore {

// The shipped description of the services (no hosts, no keys).
inline constexpr char ShippedServersDataPath[] = ":/cardstore/ORServersData.plist";

// <XDG config>/Larkspan/ORServersData.plist: when it exists it replaces the
// shipped description (the user's hosts and application keys go there).
QString userServersDataPath(const Paths &paths);

// The services of a description (a list of dictionaries), in order. An
// entry that is not a dictionary is logged and skipped; a root that is no
// list gives no services.
std::vector<ORCardSetServerPtr> serversFromDescription(const QVariant &description);

// Reads the user's description when there is one, else the shipped one, and
// fills each service's user name from "usernameFor<name>" (empty = none).
std::vector<ORCardSetServerPtr> loadServers(const Paths &paths, const UserDefaults &defaults);

// The user-defaults key of a service's signed-in user: "usernameFor<name>".
QString usernameDefaultsKey(const QString &serverName);

} // namespace lk::cardstore
