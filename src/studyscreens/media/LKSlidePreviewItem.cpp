/*
 * Turns a slide's facets into the flat list of items that MediaPreviewPanel steps through. Each
 * facet offers up to three files, and those found on disk become items with a translated title.
 */
#include "studyscreens/media/LKSlidePreviewItem.h"

#include "model/entities/LKNoteFacet.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lk {

QList<LKSlidePreviewItem> slidePreviewItemsForFacets(const QList<LKNoteFacet *> &facets)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("LKSlideshowViewController", text); };
    QList<LKSlidePreviewItem> items;
    for (LKNoteFacet *facet : facets) {
        if (!facet)
            continue;
        // The order of these rows is the order of the items within a facet.
        const struct
        {
            QString path;
            const char *title;
            LKSlidePreviewItem::Kind kind;
        } media[] = {
            {facet->videoPath(), "Facet Video", LKSlidePreviewItem::Kind::Video},
            {facet->audioPath(), "Facet Audio", LKSlidePreviewItem::Kind::Audio},
            {facet->imagePath(), "Facet Image", LKSlidePreviewItem::Kind::Image},
        };
        // A facet with an image and a missing video file gives one item.
        for (const auto &m : media)
            if (!m.path.isEmpty() && QFileInfo(m.path).isFile())
                items.append(LKSlidePreviewItem(m.path, tr(m.title), m.kind));
    }
    return items;
}

} // namespace lk
