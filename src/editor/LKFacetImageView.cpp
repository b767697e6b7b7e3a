/*
 * Shows one picture scaled to fit, and moves it out through the clipboard or a drag and in through
 * a delegate. Copy and drag both fill their data with writeToPasteboard(), so they offer the same
 * formats. A left press arms m_tracking, the next move with the button down spends it and runs the
 * drag, and a release disarms it. Drag enter and move ask acceptsDrop(), and the drop itself goes
 * through performDrop(); neither changes m_image, which setImage() alone sets.
 */
#include "editor/LKFacetImageView.h"

#include "model/graphics/ImageAdditions.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace lk {

LKFacetImageView::LKFacetImageView(QWidget *parent) : QWidget(parent)
{
    // A click selects the card, never this view.
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    // The validator gets no selector, so the name is bound here and passed to the same
    // validateAction() that callers use.
    Responder::addAction(
        QStringLiteral("copy:"), [this](QObject *) { copy(); },
        [this](QAction *) { return validateAction(QStringLiteral("copy:")); });
}

LKFacetImageView::~LKFacetImageView() = default;

void LKFacetImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void LKFacetImageView::writeToPasteboard(QMimeData *data) const
{
    if (!data || !hasImage())
        return;
    // Image and URL sit side by side in one object, so a receiver can take either the pixels or
    // the file.
    data->setImageData(m_image);
    if (!m_valuePath.isEmpty())
        data->setUrls({QUrl::fromLocalFile(m_valuePath)});
}

void LKFacetImageView::copy()
{
    // Returning before the clipboard is touched keeps its old content when there is no picture to
    // copy.
    if (!hasImage())
        return;
    auto *data = new QMimeData;
    writeToPasteboard(data);
    QApplication::clipboard()->setMimeData(data); // replaces what was there
}

bool LKFacetImageView::validateAction(const QString &selector) const
{
    return selector == QStringLiteral("copy:") && hasImage();
}

bool LKFacetImageView::acceptsDrop(const QMimeData *data, bool fromThisProgram)
{
    if (fromThisProgram || !data || !m_delegate)
        return false;
    return m_delegate->shouldAcceptDrop(this, data);
}

bool LKFacetImageView::performDrop(const QMimeData *data)
{
    if (!data || !m_delegate)
        return false;
    return m_delegate->acceptDrop(this, data);
}

QImage LKFacetImageView::dragImage() const
{
    if (!hasImage())
        return {};
    return ImageAdditions::scaledImageForMaximumSize(m_image, QSizeF(DragImageSide, DragImageSide),
                                                     DragImageAlpha);
}

QMimeData *LKFacetImageView::makeDragData() const
{
    if (!hasImage())
        return nullptr;
    auto *data = new QMimeData;
    writeToPasteboard(data);
    return data;
}

void LKFacetImageView::paintEvent(QPaintEvent *)
{
    if (!hasImage())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole picture, centred, aspect kept, never enlarged.
    const QSizeF fitted = ImageAdditions::sizeToFitMaximumSizeConstraint(m_image, QSizeF(size()));
    // Half of the spare room goes on each side: a 400 x 300 view with a fitted size of 200 x 300
    // draws from (100, 0).
    const QRectF target(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0),
                        fitted);
    painter.drawImage(target, m_image);
}

void LKFacetImageView::focusEnclosingResponder()
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // Tests the bit instead of comparing values, because StrongFocus and WheelFocus contain
        // ClickFocus too.
        if (ancestor->focusPolicy() & Qt::ClickFocus) {
            ancestor->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
}

void LKFacetImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    focusEnclosingResponder();
    m_tracking = true;
    event->accept();
}

void LKFacetImageView::mouseMoveEvent(QMouseEvent *event)
{
    // The first move with the button down turns the press into a drag.
    if (!m_tracking || !(event->buttons() & Qt::LeftButton))
        return;
    // Cleared before the drag starts: exec() runs its own event loop and the release may never
    // reach this view, so a stale flag would let a later move start a second drag.
    m_tracking = false;
    startDrag();
}

void LKFacetImageView::mouseReleaseEvent(QMouseEvent *)
{
    m_tracking = false;
}

void LKFacetImageView::startDrag()
{
    QMimeData *data = makeDragData();
    if (!data)
        return;
    // The drag takes ownership of the data. Naming this view as its source gives drops inside the
    // program a non-null source(), which the drop handlers here refuse.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage picture = dragImage();
    drag->setPixmap(QPixmap::fromImage(picture));
    // The drag image is centred on the pointer.
    drag->setHotSpot(QPoint(qRound(ImageAdditions::imageSize(picture).width() / 2.0),
                            qRound(ImageAdditions::imageSize(picture).height() / 2.0)));
    execDrag(drag);
}

void LKFacetImageView::execDrag(QDrag *drag)
{
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

void LKFacetImageView::dragEnterEvent(QDragEnterEvent *event)
{
    // source() is null when the drag comes from another program.
    if (acceptsDrop(event->mimeData(), event->source() != nullptr)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LKFacetImageView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrop(event->mimeData(), event->source() != nullptr)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LKFacetImageView::dropEvent(QDropEvent *event)
{
    // The delegate alone changes the facet; the view keeps its image.
    if (event->source() == nullptr && performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace lk
