#include "importexport/LKLarkspanTwoArchive.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lk::LarkspanTwoArchive {

QString makeWorkFolder(const Paths &paths, const QString &prefix, Error *error)
{
    Error folderError;
    const QString temporary = paths.temporaryDirectory(&folderError);
    if (temporary.isEmpty()) {
        if (error)
            *error = folderError;
        return {};
    }
    QByteArray name = QFile::encodeName(QDir(temporary).filePath(prefix + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(name.data())) {
        const int code = errno;
        if (error)
            *error = Error::withDescription(
                QStringLiteral("LKErrorDomain"), 0,
                QObject::tr("A work folder could not be made in \u201c%1\u201d.").arg(temporary),
                QString::fromLocal8Bit(std::strerror(code)));
        return {};
    }
    return QFile::decodeName(name);
}

WorkFolderGuard::~WorkFolderGuard()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace lk::LarkspanTwoArchive
