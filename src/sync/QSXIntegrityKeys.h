#pragma once

#include "sync/SharedFolderFiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lk {

class SyncEnvironment;

// Which entry of a document's "IntegrityKey" folder is its key, as the
// registration, the runs and the whole-store download all read it, so that
// they agree on it.
namespace QSXIntegrityKeys {

// Whether a name in "IntegrityKey" or "ClientDevices" can be a key or a
// client: at least 5 characters and not hidden.
bool isCandidateName(const QString &name);

// The key that wins among the listed names: the oldest candidate (by
// `modificationTimeNs`), then the first by name. `attributesOf` answers
// nothing for a name removed meanwhile; an empty answer means no candidate.
QString winningName(SyncEnvironment &environment, const QStringList &names,
                    const std::function<std::optional<FileAttributes>(const QString &name)> &attributesOf);

} // namespace QSXIntegrityKeys
} // namespace lk
