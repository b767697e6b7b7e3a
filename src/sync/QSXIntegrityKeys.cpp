/*
 * Scans a list of names once and keeps the best key seen so far, so the result does not depend on
 * the order of the list.
 */
#include "sync/QSXIntegrityKeys.h"

#include "sync/QSXRemotePaths.h"

namespace lk::QSXIntegrityKeys {

bool isCandidateName(const QString &name)
{
    return name.size() >= 5 && !name.startsWith(QLatin1Char('.'));
}

QString winningName(SyncEnvironment &environment, const QStringList &names,
                    const std::function<std::optional<FileAttributes>(const QString &name)> &attributesOf)
{
    QString winner;
    qint64 winnerTime = 0;
    for (const QString &name : names) {
        if (!isCandidateName(name) || !QSXPathComponents::check(environment, name, nullptr))
            continue;
        const std::optional<FileAttributes> attributes = attributesOf(name);
        if (!attributes)
            continue; // removed meanwhile by the device whose key lost
        const qint64 time = attributes->modificationTimeNs;
        // An empty winner means none yet, as candidates have 5 characters or more. With bbbbb at
        // 200, ccccc at 100 and aaaaa at 100, the winner goes from bbbbb to ccccc to aaaaa.
        if (winner.isEmpty() || time < winnerTime || (time == winnerTime && name < winner)) {
            winner = name;
            winnerTime = time;
        }
    }
    return winner;
}

} // namespace lk::QSXIntegrityKeys
