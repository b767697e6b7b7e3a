// Feeds arbitrary bytes to the zip extraction and the archive envelope
// check, as an imported .larkspan2 file would. Every input must end in an
// extraction or an error; besides crashes, sanitizer reports and hangs, a
// bug is anything the extraction leaves that is not a plain file or folder
// inside its folder, anything left after a refusal, or an output past the
// limits.

#include "foundation/PropertyList.h"
#include "importexport/LKLarkspanTwoArchive.h"
#include "importexport/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir temp;
    if (!temp.isValid())
        return 0;
    const QString zip = temp.filePath(QStringLiteral("input.larkspan2"));
    {
        QFile file(zip);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString out = temp.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    lk::ZipLimits limits;
    limits.totalBytes = 8 << 20;
    limits.ratioFreeBytes = 1 << 20;
    limits.entries = 2000;
    lk::Error error;
    const bool extracted = lk::ZipArchive::uncompressArchiveAtPath(zip, out, &error, limits);

    qint64 written = 0;
    QDirIterator it(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            std::abort();
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            std::abort(); // a link, FIFO or device made by the extraction
        if (!extracted)
            std::abort(); // a refusal leaves the folder empty
        if (S_ISREG(st.st_mode))
            written += st.st_size;
    }
    if (written > limits.totalBytes)
        std::abort();
    // Nothing beside the folder but the input.
    if (QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() != 2)
        std::abort();

    const QString plist = out + QStringLiteral("/Archive/Data.plist");
    if (extracted && QFile::exists(plist)) {
        const QVariant root = lk::PropertyList::fromFile(plist);
        lk::Error envelopeError;
        if (!lk::LarkspanTwoArchive::validateEnvelope(root, &envelopeError) && envelopeError.isNull())
            std::abort();
    }
    return 0;
}
