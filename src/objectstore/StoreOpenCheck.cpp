#include "objectstore/internal/StoreOpenCheck.h"

#include "foundation/FileDescriptor.h"
#include "objectstore/StoreMaintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::StoreOpenCheck {

namespace {

const QString RecordName = QStringLiteral(".clean-close");

// The folder of the store's own files beside it.
QString supportFolder(const QString &storePath)
{
    return QFileInfo(StoreMaintenance::externalDataDirectory(storePath)).absolutePath();
}

// The file as it stands; empty when it cannot be looked at.
QByteArray describe(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QByteArray::number(quint64(status.st_dev)) + ' ' + QByteArray::number(quint64(status.st_ino)) + ' ' +
           QByteArray::number(qint64(status.st_size)) + ' ' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + ' ' +
           QByteArray::number(qint64(status.st_mtim.tv_nsec)) + '\n';
}

bool exists(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

bool isNeeded(const QString &storePath)
{
    if (exists(storePath + QStringLiteral("-journal")) || exists(storePath + QStringLiteral("-wal")))
        return true;
    const QByteArray now = describe(storePath);
    if (now.isEmpty())
        return false; // opening fails on its own
    QFile record(supportFolder(storePath) + QLatin1Char('/') + RecordName);
    // A record is a line; anything else is no record.
    return !record.open(QIODevice::ReadOnly) || record.read(256) != now;
}

void recordCleanClose(const QString &storePath)
{
    const QByteArray now = describe(storePath);
    const QString folder = supportFolder(storePath);
    if (now.isEmpty() || !QDir().mkpath(folder))
        return;
    // Written aside and renamed over the record, so that a record is whole
    // or absent. Not synced: a record lost with the power only costs one
    // check.
    const QString temporary = folder + QStringLiteral("/.clean-close-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    bool written = false;
    {
        const FileDescriptor file(
            ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        written = file.isOpen() && ::write(file.get(), now.constData(), size_t(now.size())) == now.size();
    }
    if (!written ||
        ::rename(temporaryPath.constData(), QFile::encodeName(folder + QLatin1Char('/') + RecordName).constData()) != 0)
        ::unlink(temporaryPath.constData());
}

} // namespace lk::StoreOpenCheck
