#pragma once

#include "cardstore/model/ORFacet.h"

#include <memory>
#include <vector>

namespace lk::cardstore {

class ORCardSet;

// One downloaded card: its sides in side order.
class ORNote
{
public:
    const std::vector<std::shared_ptr<ORFacet>> &facets() const { return m_facets; }
    void setFacets(std::vector<std::shared_ptr<ORFacet>> facets) { m_facets = std::move(facets); }
    void addFacet(std::shared_ptr<ORFacet> facet) { m_facets.push_back(std::move(facet)); }
    std::shared_ptr<ORCardSet> cardSet() const { return m_cardSet.lock(); }
    void setCardSet(const std::shared_ptr<ORCardSet> &cardSet) { m_cardSet = cardSet; }

    // Deletes every side's media files, then forgets the sides.
    void deleteAllFacets();

private:
    std::vector<std::shared_ptr<ORFacet>> m_facets;
    std::weak_ptr<ORCardSet> m_cardSet;
};

using ORNoteList = std::vector<std::shared_ptr<ORNote>>;

} // namespace lk::cardstore
