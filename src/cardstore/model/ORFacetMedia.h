#pragma once

#include <QByteArray>
#include <QString>

namespace lk::cardstore {

// One downloaded media file, kept in the temporary media folders until the
// set is imported or thrown away. Not thread-safe: an operation fills it on
// its own thread before handing it over.
class ORFacetMedia
{
public:
    // temporaryDirectory is the user's private temporary folder (Paths),
    // below which the media folders live.
    ORFacetMedia(const QString &url, int mediaType, const QString &temporaryDirectory);
    ~ORFacetMedia() = default;
    ORFacetMedia(const ORFacetMedia &) = delete;
    ORFacetMedia &operator=(const ORFacetMedia &) = delete;

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    // The local file; empty when there is none.
    QString filePath() const { return m_filePath; }
    int mediaType() const { return m_mediaType; }
    void setMediaType(int mediaType) { m_mediaType = mediaType; }

    // Replaces the file: deletes the old one, then writes data atomically
    // to <type folder>/<cardSetId>/<unique>[.<fileType>]. No data or no id
    // leaves no file. A write that fails is logged and leaves filePath
    // empty, so the media never points at a missing file. fileType is used
    // only when it is 1-8 ASCII letters or digits (it comes from a URL).
    bool setData(const QByteArray &data, const QString &fileType, const QString &cardSetId);

private:
    QString m_url;
    QString m_filePath;
    int m_mediaType = 0;
    QString m_temporaryDirectory;
};

} // namespace lk::cardstore
