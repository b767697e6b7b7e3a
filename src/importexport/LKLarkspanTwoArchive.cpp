#include "importexport/LKLarkspanTwoArchive.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QVariant>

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

namespace {

bool validateCases(const QVariant &cases, int depth, QString *why)
{
    if (depth > 64) {
        *why = QObject::tr("Its cases are nested too deeply.");
        return false;
    }
    if (cases.typeId() != QMetaType::QVariantList) {
        *why = QObject::tr("Its list of cases is not a list.");
        return false;
    }
    for (const QVariant &element : cases.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) {
            *why = QObject::tr("One of its cases is not a dictionary.");
            return false;
        }
        const QVariantMap dictionary = element.toMap();
        if (dictionary.contains(TitleKey) && dictionary.value(TitleKey).typeId() != QMetaType::QString) {
            *why = QObject::tr("The title of one of its cases is not text.");
            return false;
        }
        if (dictionary.contains(CasesKey)) {
            if (!validateCases(dictionary.value(CasesKey), depth + 1, why))
                return false;
        } else if (dictionary.contains(NotesKey)) {
            const QVariant notes = dictionary.value(NotesKey);
            if (notes.typeId() != QMetaType::QVariantList) {
                *why = QObject::tr("The notes of one of its cases are not a list.");
                return false;
            }
            for (const QVariant &note : notes.toList()) {
                if (note.typeId() != QMetaType::QVariantMap) {
                    *why = QObject::tr("One of its notes is not a dictionary.");
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

bool validateEnvelope(const QVariant &root, Error *error)
{
    QString why;
    if (root.typeId() != QMetaType::QVariantMap)
        why = QObject::tr("Its list of notes is missing or unreadable.");
    else if (!root.toMap().contains(CasesKey))
        why = QObject::tr("Its list of cases is missing.");
    else
        validateCases(root.toMap().value(CasesKey), 0, &why);
    if (why.isEmpty())
        return true;
    if (error)
        *error = Error::withDescription(QStringLiteral("LKErrorDomain"), 0, why);
    return false;
}

WorkFolderGuard::~WorkFolderGuard()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace lk::LarkspanTwoArchive
