/*
 * Holds what one card shows and turns changes into a new picture. A change marks the cell and
 * posts a task, which calls display(). That picks a background from the flags and shows a back at
 * once; a front goes as a snapshot to a render operation, run at once or on the shared queue,
 * whose picture returns through applyRenderedFront(). At most one operation is current, and
 * replacing it cancels the old one. Operations reach the cell through a shared link that the
 * destructor clears, so they may outlive it.
 */
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "notesbrowser/cell/LKNoteCellRenderOperation.h"
#include "notesbrowser/grid/CardGeometry.h"

namespace lk {

LKNoteCollectionViewCell::LKNoteCollectionViewCell(Environment &environment, const QString &reuseIdentifier)
    : LKLayer(environment)
    , m_artwork(environment.part<CardArtwork>())
    , m_reuseIdentifier(reuseIdentifier)
    , m_link(std::make_shared<LKNoteCellLink>())
{
    m_link->cell = this;
    setAnchorPoint(QPointF(0.0, 0.5));
    setDoubleSided(true);
    // A grid paints most cards again as they were (a batch moving a few,
    // a card flipped over its neighbours): tilted cards are costly to draw
    // and cheap to copy.
    setCachesDrawing(true);
    setContentsScale(MainScreenScaleFactor());
    // Merely requests the first display, so setters called before the posted task runs still make
    // it into that picture.
    updateBackground();
}

// The operation shares ownership of the link, so it can still read it after the cell is gone.
// Cancelling as well lets a worker stop at its next check instead of finishing a picture nobody
// takes.
LKNoteCollectionViewCell::~LKNoteCollectionViewCell()
{
    // An operation still on its way finds no cell when it arrives.
    m_link->cell = nullptr;
    if (m_drawingOperation)
        m_drawingOperation->cancel();
}

// Qt sends ItemParentHasChanged once the new parent is in place, so a null parentItem() means
// removal; a move to another parent leaves the drawing running.
QVariant LKNoteCollectionViewCell::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Out of the grid: the picture being drawn is worthless now.
    if (change == ItemParentHasChanged && !parentItem() && m_drawingOperation)
        m_drawingOperation->cancel();
    return LKLayer::itemChange(change, value);
}

void LKNoteCollectionViewCell::setFlipped(bool flipped)
{
    setAndDisplay(m_flipped, flipped);
}

void LKNoteCollectionViewCell::setFlappedUp(bool value)
{
    setAndDisplay(m_flappedUp, value);
}

void LKNoteCollectionViewCell::setIsAtBack(bool value)
{
    setAndDisplay(m_isAtBack, value);
}

void LKNoteCollectionViewCell::setNoteHasMultipleFacets(bool value)
{
    setAndDisplay(m_noteHasMultipleFacets, value);
}

void LKNoteCollectionViewCell::setHasAudio(bool value)
{
    setAndDisplay(m_hasAudio, value);
}

void LKNoteCollectionViewCell::setIsExposed(bool value)
{
    setAndDisplay(m_isExposed, value);
}

void LKNoteCollectionViewCell::setIsSquashed(bool value)
{
    setAndDisplay(m_isSquashed, value);
}

void LKNoteCollectionViewCell::setIsFlagged(bool value)
{
    setAndDisplay(m_isFlagged, value);
}

void LKNoteCollectionViewCell::setIsDue(bool value)
{
    setAndDisplay(m_isDue, value);
}

void LKNoteCollectionViewCell::setIsInSpreadMode(bool value)
{
    setAndDisplay(m_isInSpreadMode, value);
}

void LKNoteCollectionViewCell::setIsPoppedForDrag(bool value)
{
    setAndDisplay(m_isPoppedForDrag, value);
}

// Deselecting also ends the lifted look of a drag.
void LKNoteCollectionViewCell::setSelectionState(int state)
{
    if (m_selectionState == state)
        return;
    m_selectionState = state;
    updateSelectionJiggleAnimation();
    setNeedsCellDisplay();
    if (state == 0)
        setIsPoppedForDrag(false);
}

void LKNoteCollectionViewCell::setText(const QString &text)
{
    // QString treats a null and an empty text as equal, but drawCardFront() gives them different
    // media borders, so a change between the two must display again.
    if (m_text == text && m_text.isNull() == text.isNull())
        return;
    m_text = text;
    setNeedsCellDisplay();
}

void LKNoteCollectionViewCell::setImage(const QImage &image)
{
    // The key identifies shared pixel data without comparing pixels. A copy of the current image
    // is no change; the same picture decoded again is.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    setNeedsCellDisplay();
}

// The file is read during rendering, and only when no decoded image is set: decodeCardMedia()
// prefers the image.
void LKNoteCollectionViewCell::setImagePath(const QString &path)
{
    setAndDisplay(m_imagePath, path);
}

void LKNoteCollectionViewCell::setDrawingOperation(std::shared_ptr<LKNoteCellRenderOperation> operation)
{
    // Without this test, setting the current operation again would cancel it.
    if (operation == m_drawingOperation)
        return;
    if (m_drawingOperation)
        m_drawingOperation->cancel();
    m_drawingOperation = std::move(operation);
}

// The order of the tests is the priority. A drag beats everything, and spread mode beats flipped,
// so a flipped card shows its front when spread. Flipped in turn beats flapped up.
CardBackground LKNoteCollectionViewCell::backgroundKind() const
{
    if (m_isPoppedForDrag)
        return CardBackground::PlainFront;
    // The first card of a note stays a plain ExposedFront here even when the note has several
    // facets.
    if (m_isInSpreadMode)
        return m_noteHasMultipleFacets && !m_isFirstInNote ? CardBackground::HiddenFacetSpreadFront
                                                           : CardBackground::ExposedFront;
    if (m_flipped)
        return m_isExposed ? CardBackground::BackNoGradient : CardBackground::Back;
    if (m_flappedUp)
        return CardBackground::PlainFront;
    if (m_isExposed)
        return m_noteHasMultipleFacets ? CardBackground::ExposedFrontMulti : CardBackground::ExposedFront;
    return m_noteHasMultipleFacets ? CardBackground::StackedFrontMulti : CardBackground::StackedFront;
}

// A path counts as a picture, so the layout is known without reading the file. drawCardFront()
// builds its own geometry from the images that really decoded.
CardGeometry LKNoteCollectionViewCell::geometry() const
{
    return CardGeometry(bounds(), !CardGeometry::isBlankText(m_text),
                        !m_image.isNull() || !m_imagePath.isEmpty(),
                        !m_videoPosterImage.isNull() || !m_videoPosterPath.isEmpty());
}

// Strings and images are implicitly shared, so this copies no pixels, and later setters on the
// cell do not alter what a worker reads.
CardFrontSnapshot LKNoteCollectionViewCell::snapshot(const QImage &background) const
{
    CardFrontSnapshot s;
    s.bounds = bounds();
    s.background = background;
    s.text = m_text;
    s.image = m_image;
    s.imagePath = m_imagePath;
    s.videoPosterImage = m_videoPosterImage;
    s.videoPosterPath = m_videoPosterPath;
    s.hasAudio = m_hasAudio;
    s.isDue = m_isDue;
    s.isFlagged = m_isFlagged;
    s.badges = m_artwork.badges();
    return s;
}

void LKNoteCollectionViewCell::updateBackground()
{
    setNeedsCellDisplay();
}

void LKNoteCollectionViewCell::setNeedsCellDisplay()
{
    // Several changes in a row share one task: the first sets the flag and posts, the rest return
    // here.
    if (m_needsCellDisplay)
        return;
    m_needsCellDisplay = true;
    // Weak, so that a waiting task does not keep the link alive. An operation may still do so
    // after the cell is destroyed, hence the extra test of the cell pointer. The flag is tested
    // again because a direct display() may already have done the work.
    std::weak_ptr<LKNoteCellLink> link = m_link;
    environment().mainExecutor().post([link] {
        if (const auto strong = link.lock(); strong && strong->cell && strong->cell->m_needsCellDisplay)
            strong->cell->display();
    });
}

void LKNoteCollectionViewCell::display()
{
    // Cleared first, so that a change made from here on can post a new display.
    m_needsCellDisplay = false;
    // Cancels the drawing of the previous state, also when a back follows and no new operation is
    // made.
    setDrawingOperation(nullptr);
    const CardBackground kind = backgroundKind();
    const QImage background = m_artwork.highlightedBackground(kind, m_selectionState);
    const bool back = kind == CardBackground::Back || kind == CardBackground::BackNoGradient;
    // A front already showing keeps its picture until the new one arrives.
    if (contents().isNull() || back || m_showsBack)
        setContents(background);
    // Updated after the test above, which needs the side shown before: a card turning from back to
    // front must lose its back at once, even though its text arrives later.
    m_showsBack = back;
    if (back)
        return;
    auto operation = std::make_shared<LKNoteCellRenderOperation>(snapshot(background), m_link,
                                                                 environment().mainExecutor());
    // Must come before the run: apply() drops a picture whose operation is not the cell's current
    // one.
    setDrawingOperation(operation);
    // On screen the card is drawn before this returns, at the cost of decoding on the main thread;
    // off screen that work goes to the queue.
    if (!m_canDrawInBackground || m_isOnScreen)
        operation->runOnMainThread();
    else
        m_artwork.renderQueue().addOperation(operation);
}

void LKNoteCollectionViewCell::applyRenderedFront(const QImage &picture, const LKNoteCellRenderOperation *operation)
{
    if (operation != m_drawingOperation.get())
        return;
    setContents(picture);
    // Reset directly, since setDrawingOperation(nullptr) would cancel an operation that has just
    // finished. The caller still holds a reference, so the operation is not destroyed inside its
    // own apply().
    m_drawingOperation.reset();
}

std::optional<LKLayerAnimation> LKNoteCollectionViewCell::defaultActionForKey(const QString &key) const
{
    // Moves and turns ease out; their duration comes from the transaction.
    if (key == QLatin1String("transform") || key == QLatin1String("position")) {
        LKLayerAnimation animation(key);
        animation.setTimingFunction(LKTimingFunction::EaseOut);
        return animation;
    }
    // Other keys get no animation from here.
    return std::nullopt;
}

} // namespace lk
