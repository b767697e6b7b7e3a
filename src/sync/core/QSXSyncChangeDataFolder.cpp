/*
 * Writes large values to files and hands them out as read-only mappings. The first spill prepares
 * the folder, and each success records its mapping for isMapped() and for the unmapping at
 * destruction. One mutex covers set-up, writing and this bookkeeping. When spilling fails, callers
 * get their own data back.
 */
#include "sync/core/QSXSyncChangeDataFolder.h"

#include "foundation/Paths.h"
#include "sync/core/QSXLog.h"
#include "sync/core/SyncEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

const QString QSXSyncChangeDataFolder::FolderName = QStringLiteral("QSXSyncChangeData");

QSXSyncChangeDataFolder::QSXSyncChangeDataFolder(const QString &parentFolder,
                                                 const SyncEnvironment *environment)
    : m_parent(parentFolder), m_environment(environment),
      m_path(parentFolder.isEmpty() ? QString() : parentFolder + QLatin1Char('/') + FolderName)
{
}

// Values handed out point into these mappings without owning them, so they must not be used after
// this. No lock is taken: other threads must have finished with the object.
QSXSyncChangeDataFolder::~QSXSyncChangeDataFolder()
{
    for (const Mapping &m : m_mappings)
        munmap(m.address, m.length);
}

// Must be called with the mutex held. The flag is set before the work, so a failed set-up is not
// repeated.
void QSXSyncChangeDataFolder::setUpIfNeeded()
{
    if (m_setUp)
        return;
    m_setUp = true;
    if (m_path.isEmpty())
        return;
    // Files of an earlier run are no longer referenced by anything: move
    // them aside and remove them, falling back to removing them in place.
    if (QFileInfo(m_path).isDir()) {
        const QString old = m_path + QStringLiteral(".old");
        // A leftover ".old" folder has to go first, since the rename fails when its target exists.
        if (QFileInfo::exists(old))
            QDir(old).removeRecursively();
        const QString target =
            QDir(m_parent).rename(FolderName, FolderName + QStringLiteral(".old")) ? old : m_path;
        if (!QDir(target).removeRecursively() && m_environment)
            QSXLog::log(*m_environment, 1, "QSXSyncChange setUpSpillFolder",
                        QStringLiteral("Failed to remove big data directory: %1").arg(target));
    }
    QDir().mkdir(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray QSXSyncChangeDataFolder::mappedData(const QByteArray &data, const QString &fileName)
{
    if (data.isEmpty() || !isPlainPathComponent(fileName))
        return data;
    QMutexLocker lock(&m_mutex);
    setUpIfNeeded();
    if (m_path.isEmpty())
        return data;
    const QByteArray path = QFile::encodeName(m_path + QLatin1Char('/') + fileName);
    // Reading access is needed for the mapping as well as writing.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return data;
    qsizetype written = 0;
    // A write may take only part of the data, so the loop continues from the offset reached. An
    // interrupted call is retried; another error leaves the count short, which skips the mapping.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        written += n;
    }
    void *address = MAP_FAILED;
    if (written == data.size())
        address = ::mmap(nullptr, size_t(data.size()), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED)
        return data;
    m_mappings.push_back({address, size_t(data.size())});
    const char *start = static_cast<const char *>(address);
    m_mappedStarts.insert(start);
    return QByteArray::fromRawData(start, data.size());
}

bool QSXSyncChangeDataFolder::isMapped(const QByteArray &data) const
{
    QMutexLocker lock(&m_mutex);
    // Looking up the start address is enough because mappings stay in place until destruction, so
    // no address is reused.
    return m_mappedStarts.contains(data.constData());
}

int QSXSyncChangeDataFolder::mappingCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_mappings.size());
}

} // namespace lk
