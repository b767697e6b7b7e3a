#pragma once

// A file of the given size filled with a fixed non-trivial byte pattern,
// written a megabyte at a time: the input of file-throughput benchmarks.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lk::bench {

inline bool writePatternFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + 7);
    for (qint64 done = 0; done < size; done += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

} // namespace lk::bench
