/*
 * Flattens a live card set into plain values, following its notes, their facets and the media
 * paths in order. Missing pieces become empty values instead of errors.
 */
#include "cardstore/import/LKStoreCardSetSnapshot.h"

#include "cardstore/model/ORCardSet.h"

namespace lk::cardstore {

namespace {

QString pathOf(const std::shared_ptr<ORFacetMedia> &media)
{
    return media ? media->filePath() : QString();
}

} // namespace

LKStoreCardSetSnapshot LKStoreCardSetSnapshot::of(const ORCardSet &cardSet)
{
    LKStoreCardSetSnapshot snapshot;
    snapshot.title = cardSet.title();
    // No list yet gives a snapshot with the title alone.
    if (!cardSet.notes())
        return snapshot;
    snapshot.notes.reserve(cardSet.notes()->size());
    for (const auto &note : *cardSet.notes()) {
        Note copy;
        // A null note still adds an entry without sides, which the importer passes over.
        if (note) {
            for (const auto &facet : note->facets()) {
                if (!facet)
                    continue;
                copy.sides.push_back(
                    {facet->facetType(), facet->text(), pathOf(facet->image()), pathOf(facet->audio())});
            }
        }
        snapshot.notes.push_back(std::move(copy));
    }
    return snapshot;
}

} // namespace lk::cardstore
