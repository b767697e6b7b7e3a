#pragma once

// Zips made entry by entry with minizip's own writer, so that a test can
// give any name, mode or method, and byte edits of a written zip.

#include <minizip/zip.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lk::importexporttest {

struct RawEntry
{
    QByteArray name;
    QByteArray data;
    unsigned long unixMode = S_IFREG | 0644;
    int method = Z_DEFLATED;
    unsigned long flags = 0;
};

inline bool writeRawZip(const QString &path, const QList<RawEntry> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const RawEntry &entry : entries) {
        zip_fileinfo info{};
        info.external_fa = entry.unixMode << 16;
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     entry.method, entry.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, 8,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, entry.flags,
                                     0) == ZIP_OK &&
             (entry.data.isEmpty() ||
              zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs Python's zipfile on the zip: one line per entry,
// "name|flag bits|external attributes >> 16 in octal|size", then "crc ok"
// when testzip() found no bad CRC. Empty when Python is missing.
inline QStringList pythonZipListing(const QString &path)
{
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "for i in z.infolist():\n"
             "    print('%s|%d|%o|%d' % (i.filename, i.flag_bits, i.external_attr >> 16, i.file_size))\n"
             "print('crc ok' if z.testzip() is None else 'crc bad')\n"),
         path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace lk::importexporttest
