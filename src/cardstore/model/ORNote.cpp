/*
 * Deletes a card's media files by passing null data to each side's media, which makes setData
 * remove the file.
 */
#include "cardstore/model/ORNote.h"

namespace lk::cardstore {

void ORFacet::deleteAllMedia()
{
    for (const auto &media : {m_thumbnail, m_image, m_audio}) {
        if (media)
            media->setData(QByteArray(), QString(), QString());
    }
}

void ORNote::deleteAllFacets()
{
    for (const auto &facet : m_facets)
        facet->deleteAllMedia();
    m_facets.clear();
}

} // namespace lk::cardstore
