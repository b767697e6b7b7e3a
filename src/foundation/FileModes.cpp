#include "foundation/FileModes.h"

#include <QByteArray>
#include <QFile>

#include <mutex>

#include <sys/stat.h>

namespace lk::FileModes {

namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 and later), in octal.
bool umaskFromProc(mode_t *mask)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray key = QByteArrayLiteral("Umask:");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const uint value = line.mid(key.size()).trimmed().toUInt(&ok, 8);
        if (ok && value <= 0777) {
            *mask = mode_t(value);
            return true;
        }
        return false;
    }
    return false;
}

} // namespace

mode_t userFileMode()
{
    mode_t mask = 0;
    if (!umaskFromProc(&mask)) {
        // Setting and restoring it is the only other way to read it; the
        // lock keeps two readers from seeing each other's value.
        static std::mutex lock;
        const std::lock_guard<std::mutex> guard(lock);
        mask = ::umask(022);
        ::umask(mask);
    }
    return mode_t(0666) & ~mask;
}

bool applyUserFileMode(int fd)
{
    return ::fchmod(fd, userFileMode()) == 0;
}

} // namespace lk::FileModes
