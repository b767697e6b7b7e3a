/*
 * Formats a facet set for logs. Only pointer values are printed and the objects are not read, so a
 * null part simply shows as 0x0.
 */
#include "study/slideshow/LKFacetSet.h"

namespace lk {

namespace {
QString address(const void *p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}
} // namespace

QString LKFacetSet::description() const
{
    return QStringLiteral("LKFacetSet %1\nPrompt Facet: %2\nResponse Facet:%3\nCorrect Choice:%4\nFacet "
                          "Perm:%5\nNote:%6\n\n")
        .arg(address(this), address(promptFacet), address(responseFacet), address(correctChoiceFacet),
             address(facetPermutation), address(note));
}

} // namespace lk
