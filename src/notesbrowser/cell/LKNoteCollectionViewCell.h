#pragma once

// One side of a card in the card grid: a layer per facet. The grid sets its
// state (flipped, flapped up, exposed, squashed, selection, spread mode);
// the cell turns that state into one of the shared backgrounds and has its
// front (text, image, video poster, badges) drawn over it by a render
// operation: at once for a cell on screen, on the shared render queue
// otherwise. Until that picture arrives the cell shows its background, or
// keeps its previous front (no flicker to a blank card).
//
// Changes that affect the picture ask for a display, which runs once on the
// main queue however many changes came first; display() may be called
// directly.
//
// Threads: main thread only.

#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/cell/CardFront.h"
#include "notesbrowser/grid/CardGeometry.h"
#include "ui/kit/layers/LKLayer.h"

#include <QString>

#include <memory>

namespace lk {

class LKNoteCellRenderOperation;
struct LKNoteCellLink;

class LKNoteCollectionViewCell : public LKLayer
{
public:
    explicit LKNoteCollectionViewCell(Environment &environment, const QString &reuseIdentifier = {});
    ~LKNoteCollectionViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }

    bool isFlipped() const { return m_flipped; }
    void setFlipped(bool flipped);
    bool flappedUp() const { return m_flappedUp; }
    void setFlappedUp(bool value);
    bool isAtBack() const { return m_isAtBack; }
    void setIsAtBack(bool value);
    bool noteHasMultipleFacets() const { return m_noteHasMultipleFacets; }
    void setNoteHasMultipleFacets(bool value);
    bool hasAudio() const { return m_hasAudio; }
    void setHasAudio(bool value);
    bool isOnScreen() const { return m_isOnScreen; }
    void setIsOnScreen(bool value) { m_isOnScreen = value; }
    bool canDrawInBackground() const { return m_canDrawInBackground; }
    void setCanDrawInBackground(bool value) { m_canDrawInBackground = value; }
    bool isExposed() const { return m_isExposed; }
    void setIsExposed(bool value);
    bool isSquashed() const { return m_isSquashed; }
    void setIsSquashed(bool value);
    bool isFlagged() const { return m_isFlagged; }
    void setIsFlagged(bool value);
    bool isDue() const { return m_isDue; }
    void setIsDue(bool value);
    bool isInSpreadMode() const { return m_isInSpreadMode; }
    void setIsInSpreadMode(bool value);
    bool isPoppedForDrag() const { return m_isPoppedForDrag; }
    void setIsPoppedForDrag(bool value);
    bool isFirstInNote() const { return m_isFirstInNote; }
    void setIsFirstInNote(bool value) { m_isFirstInNote = value; }
    // 0 not selected, 1 selected, 2 selected while the grid has no focus.
    int selectionState() const { return m_selectionState; }
    void setSelectionState(int state);

    // A null text is no text; compared by value.
    QString text() const { return m_text; }
    void setText(const QString &text);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QImage videoPosterImage() const { return m_videoPosterImage; }
    void setVideoPosterImage(const QImage &image) { m_videoPosterImage = image; }
    // Image files decoded by the render operation, off the main thread,
    // when no decoded image is set.
    QString imagePath() const { return m_imagePath; }
    void setImagePath(const QString &path);
    QString videoPosterPath() const { return m_videoPosterPath; }
    void setVideoPosterPath(const QString &path) { m_videoPosterPath = path; }

    // The render operation in progress, if any. Replacing it cancels the
    // old one.
    std::shared_ptr<LKNoteCellRenderOperation> drawingOperation() const { return m_drawingOperation; }
    void setDrawingOperation(std::shared_ptr<LKNoteCellRenderOperation> operation);

    // The background the current state asks for (before the selection
    // overlay).
    CardBackground backgroundKind() const;
    // Geometry of the parts in the cell's bounds (see CardGeometry).
    CardGeometry geometry() const;

    // The values a render operation draws from.
    CardFrontSnapshot snapshot(const QImage &background) const;

    // Asks for a display on the main queue (once for any number of asks).
    void updateBackground();
    void setNeedsCellDisplay();
    bool needsCellDisplay() const { return m_needsCellDisplay; }
    // Cancels the operation in progress, sets the background, and starts
    // a render operation for a front.
    void display();

    // Called by the render operation on the main thread, after its checks.
    void applyRenderedFront(const QImage &picture, const LKNoteCellRenderOperation *operation);

    // Hook for the selection's jiggle; nothing yet.
    void updateSelectionJiggleAnimation() {}

    std::optional<LKLayerAnimation> defaultActionForKey(const QString &key) const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    template <class T> void setAndDisplay(T &member, const T &value)
    {
        if (member == value)
            return;
        member = value;
        setNeedsCellDisplay();
    }

    CardArtwork &m_artwork;
    const QString m_reuseIdentifier;
    std::shared_ptr<LKNoteCellLink> m_link;
    std::shared_ptr<LKNoteCellRenderOperation> m_drawingOperation;

    bool m_flipped = false;
    bool m_flappedUp = false;
    bool m_isAtBack = false;
    bool m_noteHasMultipleFacets = false;
    bool m_hasAudio = false;
    bool m_isOnScreen = false;
    bool m_canDrawInBackground = true;
    bool m_isExposed = false;
    bool m_isSquashed = false;
    bool m_isFlagged = false;
    bool m_isDue = false;
    bool m_isInSpreadMode = false;
    bool m_isPoppedForDrag = false;
    bool m_isFirstInNote = false;
    int m_selectionState = 0;
    QString m_text;
    QImage m_image;
    QImage m_videoPosterImage;
    QString m_imagePath;
    QString m_videoPosterPath;

    bool m_needsCellDisplay = false;
    bool m_showsBack = false;
};

} // namespace lk
