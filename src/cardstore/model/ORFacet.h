#pragma once

#include "cardstore/model/ORFacetMedia.h"

#include <QString>

#include <memory>

namespace lk::cardstore {

class ORNote;

// One side of a downloaded card: its text and its media.
class ORFacet
{
public:
    int mediaType() const { return m_mediaType; } // 0 text, 1 image, 2 audio, 3 thumbnail
    void setMediaType(int type) { m_mediaType = type; }
    int facetType() const { return m_facetType; } // 0 front, 1 back, 2 additional
    void setFacetType(int type) { m_facetType = type; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    std::shared_ptr<ORFacetMedia> image() const { return m_image; }
    void setImage(std::shared_ptr<ORFacetMedia> media) { m_image = std::move(media); }
    std::shared_ptr<ORFacetMedia> audio() const { return m_audio; }
    void setAudio(std::shared_ptr<ORFacetMedia> media) { m_audio = std::move(media); }
    std::shared_ptr<ORFacetMedia> thumbnail() const { return m_thumbnail; }
    void setThumbnail(std::shared_ptr<ORFacetMedia> media) { m_thumbnail = std::move(media); }
    std::shared_ptr<ORNote> note() const { return m_note.lock(); }
    void setNote(const std::shared_ptr<ORNote> &note) { m_note = note; }

    // Deletes the files of the thumbnail, image and audio.
    void deleteAllMedia();

private:
    int m_mediaType = 0;
    int m_facetType = 0;
    QString m_text;
    std::shared_ptr<ORFacetMedia> m_image;
    std::shared_ptr<ORFacetMedia> m_audio;
    std::shared_ptr<ORFacetMedia> m_thumbnail;
    std::weak_ptr<ORNote> m_note;
};

} // namespace lk::cardstore
