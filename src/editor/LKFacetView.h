#pragma once

// The front face of a facet card in the note editor: a card with a white
// header, a text pane above a media pane, a dashed drop zone and a resize
// grip in its bottom-right corner. The face draws the card and its shadow
// itself (the shadow lies in the card's 15-pt margin), shows whether its
// facet is selected, lets the user resize the card by its corner and keeps
// the split between its two panes per facet position.
//
// The face knows its facet editor item only through LKFacetViewOwner; the
// owner tells the face when the collection view's selection changed
// (updateAppearance()).
//
//     auto *face = new LKFacetView(environment, &item, itemWidget);
//     face->setSize(QSize(500, 700));   // centred in the item, 20 below its top
//
// Geometry comes from FacetCardGeometry. Threads: main thread only.

#include "editor/FacetCardGeometry.h"
#include "editor/FacetCardPainting.h"
#include "ui/kit/LKCenteredView.h"
#include "ui/kit/Responder.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QMimeData;
class QSplitter;

namespace lk {

class Environment;
class LKLayerView;
class LKMarchingAntsLayer;
class LKTextFieldWebView;

// What the face needs from its facet editor item.
class LKFacetViewOwner
{
public:
    virtual ~LKFacetViewOwner() = default;

    // The facets collection view: the resize outline is shown above it.
    // Null when the item is not in one (the outline then goes above the
    // face's parent).
    virtual QWidget *collectionView() const = 0;
    virtual bool isSelected() const = 0;
    virtual void setSelected(bool selected) = 0;
    // Whether any facet of the collection view is selected.
    virtual bool collectionViewHasSelection() const = 0;
    virtual QStringList dragTypes() const = 0;
    virtual bool canReadFromPasteboard(const QMimeData *data) const = 0;
    // Whether the item took the data.
    virtual bool readFromPasteboard(const QMimeData *data) = 0;
    virtual void writeToPasteboard(QMimeData *data) = 0;
    // The position of the item's facet in its note; nullopt without a facet.
    virtual std::optional<int> facetOrderIndex() const = 0;
};

// Answers "copy:" and "paste:" in the responder chain; media and text
// dropped on its drop zone go to its owner.
class LKFacetView : public LKCenteredView, public Responder
{
    Q_OBJECT
    Q_PROPERTY(bool textIsEditing READ textIsEditing NOTIFY textIsEditingChanged)

public:
    static inline const QString WasResizedByUserNotification =
        QStringLiteral("LKFacetViewWasResizedByUserNotification");

    // The shadow every card carries while its facet is not selected.
    static FacetCardGeometry::Shadow baseShadow();

    LKFacetView(Environment &environment, LKFacetViewOwner *owner, QWidget *parent = nullptr);
    ~LKFacetView() override;

    LKFacetViewOwner *owner() const { return m_owner; }
    Environment &environment() const { return m_environment; }

    LKTextFieldWebView *textField() const { return m_textField; }
    QWidget *textContainerView() const { return m_textContainer; }
    QWidget *imageContainerView() const { return m_imageContainer; }
    QSplitter *splitView() const { return m_splitView; }
    // The audio controls at the card's bottom left; the drop zone starts
    // right of them. Not owned; may be null.
    QWidget *audioContainerView() const { return m_audioContainer; }
    void setAudioContainerView(QWidget *audio);

    QRectF dropZoneRect() const;

    // Places the card: centred across its parent, its top 20 below the
    // parent's top, on whole pixels.
    void setSize(const QSize &size) override;

    // Shows the selection: the selected card's deeper shadow, the others
    // dimmed to 0.9 while any facet is selected. The owner calls it when
    // the collection view's selection changes.
    void updateAppearance();
    // The shadow painted now.
    FacetCardGeometry::Shadow shadow() const { return m_shadow; }

    // --- Corner resize ---
    bool inLiveResize() const { return m_inLiveResize; }
    // The outline while a corner drag is in progress (null otherwise).
    LKMarchingAntsLayer *resizeLayer() const { return m_resizeLayer; }
    // Where the outline is, in the coordinates of the widget it is shown
    // above (collection view or parent); empty when there is none.
    QRectF resizeOutlineFrame() const;

    // --- Split ratio ---
    static QString splitRatioKey(int orderIndex);
    void applyDefaultsToSplitPosition();
    void updateDefaultSplitPosition();
    bool initialResizeComplete() const { return m_initialResizeComplete; }

    // --- Copy, paste, drops ---
    // Clears the clipboard, then lets the owner write the facet's content.
    void copy();
    // The owner reads the clipboard.
    void paste();
    // Whether the owner can read what the clipboard holds.
    bool canPaste() const;
    // Whether data dropped at point (in the face) would be taken: the owner
    // can read it and the point lies in the drop zone.
    bool acceptsDrop(const QMimeData *data, const QPointF &point) const;

    // Whether the keyboard focus is inside the rich-text field.
    bool textIsEditing() const { return m_textIsEditing; }

signals:
    void textIsEditingChanged(bool editing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutContent();
    // The right edge of the audio controls' frame; nullopt without them.
    std::optional<qreal> audioRight() const;
    void focusMoved(QWidget *now);
    void paintGrip(QPainter &painter, const QRectF &card);
    void showResizeLayerForBottomRightPoint(const QPointF &point);
    void hideResizeLayer();
    void resizeViewToMatchResizeLayer();
    QWidget *outlineHost() const;

    Environment &m_environment;
    LKFacetViewOwner *m_owner = nullptr;
    QSplitter *m_splitView = nullptr;
    QWidget *m_textContainer = nullptr;
    QWidget *m_imageContainer = nullptr;
    LKTextFieldWebView *m_textField = nullptr;
    QPointer<QWidget> m_audioContainer;

    FacetCardGeometry::Shadow m_shadow;
    QGraphicsOpacityEffect *m_dimming = nullptr; // owned by the widget while set
    FacetCardPainting::ShadowCache m_shadowCache;

    bool m_inLiveResize = false;
    QPointer<LKLayerView> m_resizeOverlay;
    LKMarchingAntsLayer *m_resizeLayer = nullptr; // owned by the overlay's root
    QRectF m_outlineSize;

    bool m_initialResizeComplete = false;
    bool m_textIsEditing = false;
};

} // namespace lk
