/*
 * Stores one downloaded media file below the folder of its media type and removes the file it
 * replaces. setData does both jobs, and filePath names the result. Destroying the object leaves
 * the file on disk; passing null data to setData deletes it.
 */
#include "cardstore/model/ORFacetMedia.h"

#include "cardstore/model/ORMediaFolders.h"
#include "foundation/Logging.h"
#include "foundation/PropertyList.h"
#include "foundation/UniqueId.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace lk::cardstore {

ORFacetMedia::ORFacetMedia(const QString &url, int mediaType, const QString &temporaryDirectory)
    : m_url(url), m_mediaType(mediaType), m_temporaryDirectory(temporaryDirectory)
{
}

bool ORFacetMedia::setData(const QByteArray &data, const QString &fileType, const QString &cardSetId)
{
    const QString folder = folderPathForMediaType(m_temporaryDirectory, m_mediaType);
    // Removal comes before the argument checks, which is what lets a call with null data act as a
    // delete. It uses the stored path, so a changed media type does not matter here.
    if (!m_filePath.isEmpty())
        QFile::remove(m_filePath);
    m_filePath.clear();
    // The test is isNull, not isEmpty: an empty but non-null byte array still writes a zero-length
    // file.
    if (folder.isEmpty() || data.isNull() || cardSetId.isEmpty())
        return false;
    // The id becomes a folder name: only a decimal number may.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,20}$"));
    static const QRegularExpression plainType(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    if (!decimal.match(cardSetId).hasMatch()) {
        qCWarning(lcCardStore) << "refusing a card-set folder name" << cardSetId;
        return false;
    }
    const QString setFolder = QDir(folder).filePath(cardSetId);
    QString name = UniqueId::processUniqueString();
    // An unsuitable file type only costs the name its extension; the data is still stored.
    if (plainType.match(fileType).hasMatch())
        name += QLatin1Char('.') + fileType;
    const QString path = QDir(setFolder).filePath(name);
    Error error;
    if (!QDir().mkpath(setFolder) || !PropertyList::writeDataAtomically(data, path, &error)) {
        qCWarning(lcCardStore) << "cannot write the media file" << path << error.localizedDescription();
        return false;
    }
    m_filePath = path;
    return true;
}

} // namespace lk::cardstore
