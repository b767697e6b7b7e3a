#include "foundation/BoundedFile.h"

#include "foundation/FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk {

BoundedFileRead readBoundedFile(const QString &path, qint64 maximumSize)
{
    BoundedFileRead result;
    auto failed = [&](int code) {
        result.status = BoundedFileRead::Status::Failed;
        result.error = code;
        return result;
    };
    auto tooLarge = [&](qint64 size) {
        result.status = BoundedFileRead::Status::TooLarge;
        result.size = size;
        return result;
    };
    const QByteArray nativePath = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const FileDescriptor file(fd);
    if (!file.isOpen())
        return failed(errno);
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return failed(errno);
    // A folder's size is that of its entries, not of anything to read.
    if (S_ISDIR(info.st_mode))
        return failed(EISDIR);
    if (qint64(info.st_size) > maximumSize)
        return tooLarge(qint64(info.st_size));
    // One byte past the size, to see the end in one read; grown in steps
    // when the file grows meanwhile (or its size says nothing, as in /proc),
    // never past one byte over the bound.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > maximumSize)
                return tooLarge(filled);
            data.resize(qsizetype(std::min<qint64>(qint64(filled) * 2 + 4096, maximumSize + 1)));
        }
        const ssize_t n = ::read(file.get(), data.data() + filled, size_t(data.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (n == 0)
            break;
        filled += n;
    }
    data.truncate(filled);
    result.status = BoundedFileRead::Status::Read;
    result.data = std::move(data);
    return result;
}

} // namespace lk
