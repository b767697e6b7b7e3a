/*
 * Maps a row's value to an image path or name without keeping state; input of the wrong kind
 * reaches the last return of each method.
 */
#include "studyscreens/screen/SlideshowValueTransformers.h"

#include "model/entities/LKNoteFacet.h"
#include "objectstore/KeyValueCoding.h"

namespace lk {

QVariant LKNoteFacetRepresentativeImageValueTransformer::transformedValue(const QVariant &value) const
{
    // An empty variant or another class ends as a null pointer here and gets the placeholder, as a
    // deleted facet does.
    auto *facet = dynamic_cast<LKNoteFacet *>(value.value<KeyValueCoding *>());
    if (facet && !facet->isDeleted()) {
        const QString image = facet->imagePath();
        if (!image.isEmpty())
            return image;
        const QString poster = facet->videoPosterPath();
        if (!poster.isEmpty())
            return poster;
    }
    return QStringLiteral("SSNoFacetImagePlaceholder");
}

QVariant LKGradeBadgeValueTransformer::transformedValue(const QVariant &value) const
{
    bool ok = false;
    const qlonglong grade = value.toLongLong(&ok);
    // A text that is no number leaves ok false.
    if (ok && grade == 1)
        return QStringLiteral("SSCorrectGradeBadge");
    if (ok && grade == 2)
        return QStringLiteral("SSIncorrectGradeBadge");
    return {};
}

} // namespace lk
