/*
 * Sorts a slide's facet occurrences and answers from that order which facets it shows, which is
 * the prompt and which the correct response. The order is worked out anew on each call, so nothing
 * here needs updating when an orderIndex changes. valueForKey offers the same lists by key, and
 * reindexing passes the children on in the same order.
 */
#include "study/slideshow/LKSlide.h"

#include "model/entities/LKNoteFacet.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideshow.h"

#include <algorithm>

namespace lk {

namespace {
const QString OrderedSlideFacetOccurrencesKey = QStringLiteral("orderedSlideFacetOccurrences");
const QString OrderedNoteFacetsKey = QStringLiteral("orderedNoteFacets");
} // namespace

void LKSlide::registerEntityClass()
{
    // Each computed key is listed with the key paths its value is read from; a change to how the
    // lists are built has to be matched here.
    LKManagedObjectClass::registerEntityClass<LKSlide, LKSlideshowPartClass>(
        EntityName, {{OrderedSlideFacetOccurrencesKey,
                      {SlideFacetOccurrencesKey, QStringLiteral("slideFacetOccurrences.orderIndex")}},
                     {OrderedNoteFacetsKey,
                      {OrderedSlideFacetOccurrencesKey, QStringLiteral("slideFacetOccurrences.noteFacet")}}});
}

QList<LKSlideFacetOccurrence *> LKSlide::orderedSlideFacetOccurrences() const
{
    QList<LKSlideFacetOccurrence *> list = slideFacetOccurrences();
    std::sort(list.begin(), list.end(), [](const LKSlideFacetOccurrence *a, const LKSlideFacetOccurrence *b) {
        if (a->orderIndex() != b->orderIndex())
            return a->orderIndex() < b->orderIndex();
        // Equal order indexes fall back on compare, so that ties do not depend on the order in
        // which the relationship delivers its members.
        return a->compare(b) < 0;
    });
    return list;
}

QList<LKNoteFacet *> LKSlide::orderedNoteFacets() const
{
    QList<LKNoteFacet *> facets;
    for (LKSlideFacetOccurrence *occurrence : orderedSlideFacetOccurrences()) {
        // Occurrences without a facet are left out, so positions in this list need not match those
        // of the occurrences.
        if (LKNoteFacet *facet = occurrence->noteFacet())
            facets.append(facet);
    }
    return facets;
}

LKNoteFacet *LKSlide::promptNoteFacet() const
{
    for (LKSlideFacetOccurrence *occurrence : orderedSlideFacetOccurrences()) {
        // The first prompt in slide order decides, and the result is null if that occurrence has
        // no facet, even when a later one is marked too.
        if (occurrence->isPrompt())
            return occurrence->noteFacet();
    }
    return nullptr;
}

LKNoteFacet *LKSlide::correctResponseNoteFacet() const
{
    for (LKSlideFacetOccurrence *occurrence : orderedSlideFacetOccurrences()) {
        if (occurrence->isCorrectResponse())
            return occurrence->noteFacet();
    }
    return nullptr;
}

QVariant LKSlide::valueForKey(const QString &key) const
{
    // The two ordered lists are computed here rather than stored; other keys go to the generated
    // class.
    if (key == OrderedSlideFacetOccurrencesKey) {
        QVariantList list;
        for (LKSlideFacetOccurrence *occurrence : orderedSlideFacetOccurrences())
            list.append(objectVariant(occurrence));
        return list;
    }
    if (key == OrderedNoteFacetsKey) {
        QVariantList list;
        for (LKNoteFacet *facet : orderedNoteFacets())
            list.append(objectVariant(facet));
        return list;
    }
    return generated::LKSlide::valueForKey(key);
}

LKManagedObject *LKSlide::parentForIndexing() const
{
    return slideSet();
}

void LKSlide::reindexChildren()
{
    const QList<LKSlideFacetOccurrence *> list = orderedSlideFacetOccurrences();
    reindexInstances(QList<ManagedObject *>(list.cbegin(), list.cend()));
}

bool LKSlide::shouldDelete() const
{
    // A slide is of use only with both content and an owner, so losing either its last occurrence
    // or its slide set is enough.
    return slideFacetOccurrences().isEmpty() || !slideSet();
}

} // namespace lk
