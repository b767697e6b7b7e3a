#include "notesbrowser/cell/LKNoteCellRenderOperation.h"

#include "foundation/MainExecutor.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"

#include <QPainter>

namespace lk {

LKNoteCellRenderOperation::LKNoteCellRenderOperation(CardFrontSnapshot snapshot,
                                                     std::shared_ptr<LKNoteCellLink> layer,
                                                     MainExecutor &mainExecutor)
    : m_snapshot(std::move(snapshot))
    , m_layer(std::move(layer))
    , m_mainExecutor(mainExecutor)
{
    setName(QStringLiteral("card front"));
}

namespace {

// One bitmap of the snapshot's bounds in whole points, the front drawn into
// it; null for an empty side (no bitmap at all).
QImage paintFront(const CardFrontSnapshot &snapshot)
{
    const int width = int(snapshot.bounds.width());
    const int height = int(snapshot.bounds.height());
    if (width <= 0 || height <= 0)
        return {};
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCardFront(painter, snapshot);
    return picture;
}

bool isEmptyCard(const CardFrontSnapshot &snapshot)
{
    return int(snapshot.bounds.width()) <= 0 || int(snapshot.bounds.height()) <= 0;
}

} // namespace

QImage LKNoteCellRenderOperation::renderFront(CardFrontSnapshot snapshot)
{
    if (isEmptyCard(snapshot))
        return {};
    decodeCardMedia(snapshot);
    return paintFront(snapshot);
}

QImage LKNoteCellRenderOperation::draw()
{
    if (isCancelled() || isEmptyCard(m_snapshot))
        return {};
    decodeCardMedia(m_snapshot);
    if (isCancelled())
        return {};
    QImage picture = paintFront(m_snapshot);
    if (isCancelled())
        return {};
    m_drew = true;
    return picture;
}

void LKNoteCellRenderOperation::apply(const QImage &picture)
{
    // Main thread: the link is cleared by a destroyed cell, the cell's
    // operation replaced by a newer display, its superlayer gone with a
    // removal (which also cancels).
    LKNoteCollectionViewCell *cell = m_layer ? m_layer->cell : nullptr;
    m_layer.reset();
    if (!cell || isCancelled() || cell->drawingOperation().get() != this || !cell->superlayer())
        return;
    cell->applyRenderedFront(picture, this);
}

void LKNoteCellRenderOperation::runOnMainThread()
{
    const QImage picture = draw();
    if (picture.isNull()) {
        m_layer.reset();
        return;
    }
    apply(picture);
}

void LKNoteCellRenderOperation::main()
{
    QImage picture = draw();
    if (picture.isNull())
        return; // the link is dropped with the operation
    auto self = std::static_pointer_cast<LKNoteCellRenderOperation>(shared_from_this());
    m_mainExecutor.post([self, picture = std::move(picture)] { self->apply(picture); });
}

} // namespace lk
