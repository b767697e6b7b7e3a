#pragma once

#include "cardstore/model/ORNote.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace lk::cardstore {

// One card set of a service, with its notes once they are downloaded. Kept
// in memory only. Not thread-safe: the download managers change its download
// fields on the main thread.
class ORCardSet
{
public:
    qint64 idAtServer() const { return m_idAtServer; }
    void setIdAtServer(qint64 id) { m_idAtServer = id; }
    // The decimal id: the key in the download tables and the media folder name.
    QString key() const { return QString::number(m_idAtServer); }
    QString authorId() const { return m_authorId; }
    void setAuthorId(const QString &v) { m_authorId = v; }
    QString authorName() const { return m_authorName; }
    void setAuthorName(const QString &v) { m_authorName = v; }
    qint64 cardsCount() const { return m_cardsCount; }
    void setCardsCount(qint64 v) { m_cardsCount = v; }
    qint64 popularityCount() const { return m_popularityCount; }
    void setPopularityCount(qint64 v) { m_popularityCount = v; }
    // The stored description when it is a non-empty text, otherwise
    // "Created by <author> on <long creation date>".
    QString descriptionText() const;
    // The stored value as it came (it may be a JSON null).
    QVariant storedDescriptionText() const { return m_descriptionText; }
    void setDescriptionText(const QVariant &v) { m_descriptionText = v; }
    QString title() const { return m_title; }
    void setTitle(const QString &v) { m_title = v; }
    QString tags() const { return m_tags; }
    void setTags(const QString &v) { m_tags = v; }
    QDateTime creationDate() const { return m_creationDate; }
    void setCreationDate(const QDateTime &v) { m_creationDate = v; }
    QDateTime modificationDate() const { return m_modificationDate; }
    void setModificationDate(const QDateTime &v) { m_modificationDate = v; }
    bool hasImages() const { return m_hasImages; }
    void setHasImages(bool v) { m_hasImages = v; }

    // None (nullopt) until a notes download succeeds.
    const std::optional<ORNoteList> &notes() const { return m_notes; }
    void setNotes(std::optional<ORNoteList> notes) { m_notes = std::move(notes); }
    int downloadState() const { return m_downloadState; } // 0, 2, 4, 5, 6
    void setDownloadState(int state) { m_downloadState = state; }
    double downloadPercentage() const { return m_downloadPercentage; }
    void setDownloadPercentage(double v) { m_downloadPercentage = v; }

    // Deletes every note's media files and leaves an empty note list; the
    // download state is left alone.
    void deleteAllNotes();

    // Stores a value read from a service reply into the field of that name,
    // as a card-set descriptor names it. False, with nothing stored, for a
    // name that is no field or a value of the wrong kind (a number for a
    // title, text for an id, an integer beyond 64 bits). A null value leaves
    // the field as it is.
    bool setFieldValue(const QString &field, const QVariant &value);
    static bool isFieldName(const QString &field);

private:
    qint64 m_idAtServer = 0;
    QString m_authorId;
    QString m_authorName;
    qint64 m_cardsCount = 0;
    qint64 m_popularityCount = 0;
    QVariant m_descriptionText;
    QString m_title;
    QString m_tags;
    QDateTime m_creationDate;
    QDateTime m_modificationDate;
    bool m_hasImages = false;
    std::optional<ORNoteList> m_notes;
    int m_downloadState = 0;
    double m_downloadPercentage = 0.0;
};

using ORCardSetPtr = std::shared_ptr<ORCardSet>;

} // namespace lk::cardstore

Q_DECLARE_METATYPE(lk::cardstore::ORCardSetPtr)
