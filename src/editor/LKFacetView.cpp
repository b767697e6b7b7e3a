/*
 * Paints a facet's card with its shadow, header, drop zone and grip, and hosts a splitter with a
 * text pane above a media pane. Presses and focus changes select the facet through the owner,
 * which also reads and writes the pasteboard data. A corner drag moves just an outline; the card
 * takes the new size on release, and a notification follows. The first paint applies the split
 * stored for the facet's position, and each drag of the divider stores it again.
 */
#include "editor/LKFacetView.h"

#include "editor/FacetCardPainting.h"
#include "editor/LKTextFieldWebView.h"
#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/layers/LKLayerView.h"
#include "ui/kit/layers/LKMarchingAntsLayer.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QVBoxLayout>

namespace lk {

namespace {

using Geometry = FacetCardGeometry;

// Room between the card's edges and its panes.
constexpr int kPaneInset = 10;
// Used twice: between the header and the text pane, and between the media pane and the drop zone.
constexpr int kPaneGap = 8;

const QColor kHeaderLineColor(128, 128, 128);
const QColor kDropZoneColor(190, 190, 190);
const QColor kGripColor(150, 150, 150);

} // namespace

FacetCardGeometry::Shadow LKFacetView::baseShadow()
{
    return {QPointF(0, 2), 4, QColor(0, 0, 0, 110)};
}

// The owner may be null: the methods test it before use, or run after acceptsDrop() has done so.
LKFacetView::LKFacetView(Environment &environment, LKFacetViewOwner *owner, QWidget *parent)
    : LKCenteredView(parent), m_environment(environment), m_owner(owner), m_shadow(baseShadow())
{
    // Takes the focus when clicked (which selects the facet), never by Tab.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);

    m_splitView = new QSplitter(Qt::Vertical, this);
    // Together with the minimum heights below, this stops the user from dragging a pane shut.
    m_splitView->setChildrenCollapsible(false);
    m_textContainer = new QWidget(m_splitView);
    m_imageContainer = new QWidget(m_splitView);
    for (QWidget *pane : {m_textContainer, m_imageContainer})
        pane->setMinimumHeight(int(Geometry::kMinPaneHeight));
    // The order counts: index 0 is the text pane and index 1 the media pane, and the split methods
    // read and set the sizes by these positions.
    m_splitView->addWidget(m_textContainer);
    m_splitView->addWidget(m_imageContainer);
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 1);

    auto *textLayout = new QVBoxLayout(m_textContainer);
    textLayout->setContentsMargins(0, 0, 0, 0);
    m_textField = new LKTextFieldWebView(environment.scheduler(), m_textContainer);
    textLayout->addWidget(m_textField);

    // Only a drag of the divider by the user stores the split; resizing the
    // card or applying a stored split does not.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { updateDefaultSplitPosition(); });

    // Listens to the whole application because focus landing on a child, such as the text field,
    // sends no focus event to the card.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });

    Responder::addAction(QStringLiteral("copy:"), [this](QObject *) { copy(); });
    Responder::addAction(
        QStringLiteral("paste:"), [this](QObject *) { paste(); }, [this](QAction *) { return canPaste(); });

    layoutContent();
}

LKFacetView::~LKFacetView()
{
    // The outline overlay is a child of outlineHost(), which can be another widget, so it would
    // outlive the card if a drag were still in progress.
    hideResizeLayer();
}

void LKFacetView::setAudioContainerView(QWidget *audio)
{
    m_audioContainer = audio;
    update();
}

std::optional<qreal> LKFacetView::audioRight() const
{
    if (!m_audioContainer)
        return std::nullopt;
    // QRect::right() is x + width - 1, so one is added to get the true edge: x 10 and width 100
    // give 109, and 110 is returned.
    return m_audioContainer->geometry().right() + 1;
}

QRectF LKFacetView::dropZoneRect() const
{
    return Geometry::dropZoneRect(QSizeF(size()), audioRight());
}

void LKFacetView::setSize(const QSize &size)
{
    std::optional<QRectF> itemBounds;
    if (QWidget *parent = parentWidget())
        itemBounds = QRectF(parent->rect());
    setGeometry(Geometry::frontFrame(QRectF(geometry()), QSizeF(size), itemBounds).toRect());
}

void LKFacetView::updateAppearance()
{
    const bool selected = m_owner && m_owner->isSelected();
    const bool anySelected = m_owner && m_owner->collectionViewHasSelection();
    // Starts from baseShadow() and not from m_shadow, so repeated calls do not deepen the shadow
    // further.
    m_shadow = selected ? Geometry::selectedShadow(baseShadow()) : baseShadow();

    // One effect dims the card and everything on it; at full opacity it is
    // removed, so an undimmed card paints straight to the screen.
    const qreal opacity = Geometry::faceOpacity(selected, anySelected);
    if (opacity < 1.0) {
        if (!m_dimming) {
            m_dimming = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_dimming);
        }
        m_dimming->setOpacity(opacity);
    } else if (m_dimming) {
        setGraphicsEffect(nullptr); // deletes the effect
        // The pointer does not clear itself; left set, the next dimming would use the deleted
        // effect instead of making a new one.
        m_dimming = nullptr;
    }
    update();
}

void LKFacetView::layoutContent()
{
    const QRectF card = Geometry::cardRect(QSizeF(size()));
    const QRectF zone = dropZoneRect();
    // With a card from x 15 to 485, the panes run from 25 to 475 and are 450 wide.
    const int left = int(card.left()) + kPaneInset;
    const int right = int(card.right()) - kPaneInset;
    const int top = int(card.top() + Geometry::kHeaderHeight) + kPaneGap;
    // Without a drop zone the panes reach down to the card's lower inset; with a zone whose top is
    // at 400 they end at 392.
    const int bottom = int(zone.isEmpty() ? card.bottom() - kPaneInset : zone.top() - kPaneGap);
    // A card too small for its insets would give negative sizes, which are held at zero.
    m_splitView->setGeometry(QRect(left, top, qMax(0, right - left), qMax(0, bottom - top)));
}

void LKFacetView::resizeEvent(QResizeEvent *event)
{
    LKCenteredView::resizeEvent(event);
    layoutContent();
}

// --- Drawing ---

void LKFacetView::paintGrip(QPainter &painter, const QRectF &card)
{
    // Three short diagonals in the card's bottom-right corner, where the
    // corner drag starts.
    QPen pen(kGripColor, 1.0);
    painter.setPen(pen);
    // For a card ending at (485, 685) the corner is (481, 681), and the first line runs from (477,
    // 681) to (481, 677). The next two reach 8 and 12 instead of 4.
    const QPointF corner = card.bottomRight() - QPointF(4, 4);
    for (int step = 1; step <= 3; ++step) {
        const qreal reach = 4.0 * step;
        painter.drawLine(QPointF(corner.x() - reach, corner.y()), QPointF(corner.x(), corner.y() - reach));
    }
}

void LKFacetView::paintEvent(QPaintEvent *)
{
    // Waits for a paint because the split is worked out from the splitter's height, which is known
    // once the card has been laid out. Later paints leave the divider where the user put it.
    if (!m_initialResizeComplete) {
        // The stored split is applied once, before the first draw.
        m_initialResizeComplete = true;
        applyDefaultsToSplitPosition();
    }

    const QSizeF viewSize(size());
    const QRectF card = Geometry::cardRect(viewSize);
    if (card.isEmpty())
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes first, so that the card's face covers the part beneath it.
    m_shadowCache.paint(painter, size(), card, m_shadow);

    QPainterPath outer;
    outer.addRoundedRect(card, Geometry::kCornerRadius, Geometry::kCornerRadius);
    painter.fillPath(outer, QBrush(FacetCardPainting::frontTexture()));

    // The white header keeps the card's rounded top corners.
    painter.save();
    painter.setClipRect(Geometry::headerRect(viewSize));
    painter.fillPath(outer, Qt::white);
    // Drops the header clip, which would otherwise cut off the border, drop zone and grip drawn
    // below.
    painter.restore();

    // Every stroke sets its own pen: nothing is left behind for the next.
    const Geometry::HeaderLines lines = Geometry::headerLines(viewSize);
    painter.setPen(QPen(kHeaderLineColor, Geometry::kHeaderLineWidth));
    painter.drawLine(lines.bottom);
    painter.drawLine(lines.separator);

    painter.setPen(QPen(Qt::black, Geometry::kFrontBorderWidth));
    // drawRoundedRect() also fills its shape, so a brush here would paint over the face and
    // header.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(Geometry::cardBorderRect(viewSize), Geometry::kCornerRadius,
                            Geometry::kCornerRadius);

    const QRectF zone = dropZoneRect();
    if (!zone.isEmpty()) {
        const QString label = tr("Drop Zone");
        QFont labelFont = font();
        labelFont.setPixelSize(13);
        painter.setFont(labelFont);
        // A sharp white shadow under outline and label, then the grey.
        for (const bool shadow : {true, false}) {
            const QPointF offset = shadow ? Geometry::kDropZoneShadowOffset : QPointF();
            const QColor colour = shadow ? QColor(Qt::white) : kDropZoneColor;
            QPen dashed(colour, 1.0);
            // Dashes are measured in pen widths, so at width 1 they are 6 long with gaps of 3.
            // Both passes share the pattern and the offset, which keeps the shadow's dashes in
            // line with the grey ones.
            dashed.setDashPattern({6.0, 3.0});
            dashed.setDashOffset(0);
            painter.setPen(dashed);
            painter.drawRoundedRect(zone.translated(offset), Geometry::kCornerRadius,
                                    Geometry::kCornerRadius);
            painter.setPen(QPen(colour));
            painter.drawText(zone.translated(offset), Qt::AlignCenter, label);
        }
    }

    paintGrip(painter, card);
}

// --- Corner resize ---

QWidget *LKFacetView::outlineHost() const
{
    if (QWidget *collection = m_owner ? m_owner->collectionView() : nullptr)
        return collection;
    if (QWidget *parent = parentWidget())
        return parent;
    // Last resort for a card with neither collection view nor parent: the outline is then shown on
    // the card itself, and the cast is needed because this method is const.
    return const_cast<LKFacetView *>(this);
}

QRectF LKFacetView::resizeOutlineFrame() const
{
    if (!m_resizeOverlay || !m_resizeLayer)
        return {};
    // m_outlineSize is in card coordinates; an outline at (15, 15) on a card at (40, 20) in the
    // host lands at (55, 35). mapTo() requires the host to be an ancestor of the card or the card
    // itself.
    return m_outlineSize.translated(QPointF(mapTo(outlineHost(), QPoint(0, 0))));
}

void LKFacetView::showResizeLayerForBottomRightPoint(const QPointF &point)
{
    QWidget *host = outlineHost();
    // Runs on the press and again on each move of the drag: the overlay is built the first time
    // and only moved afterwards.
    if (!m_resizeOverlay) {
        auto *overlay = new LKLayerView(m_environment, host);
        overlay->setOverlay(true);
        overlay->setGeometry(host->rect());
        auto ants = LKMarchingAntsLayer::layer(m_environment);
        // The plain pointer is taken before ownership moves to the root layer; it stays valid as
        // long as the overlay lives.
        m_resizeLayer = ants.get();
        overlay->rootLayer()->addSublayer(std::move(ants));
        overlay->show();
        overlay->raise();
        m_resizeOverlay = overlay;
    }
    m_outlineSize = Geometry::resizeOutline(QSizeF(size()), point);
    const QRectF frame = resizeOutlineFrame();
    // The size goes into the bounds and the place into the centre: a frame at (55, 35) of 400 x
    // 300 gives bounds of 400 x 300 and a position of (255, 185).
    m_resizeLayer->setBounds(QRectF(QPointF(0, 0), frame.size()));
    m_resizeLayer->setPosition(frame.center());
    m_resizeOverlay->update();
}

void LKFacetView::hideResizeLayer()
{
    // Cleared first because the layer dies with the overlay. Calling this with no outline is
    // harmless, since deleting null does nothing; the destructor relies on that.
    m_resizeLayer = nullptr;
    m_outlineSize = {};
    delete m_resizeOverlay.data(); // its scene owns the layers
}

void LKFacetView::resizeViewToMatchResizeLayer()
{
    // Must run before hideResizeLayer(), which empties m_outlineSize.
    if (m_resizeLayer)
        setSize(m_outlineSize.size().toSize());
}

void LKFacetView::mousePressEvent(QMouseEvent *event)
{
    // Ends a resize whose release never arrived, so this press starts fresh.
    m_inLiveResize = false;
    // A press on the grip returns early and neither takes the focus nor selects the facet.
    if (event->button() == Qt::LeftButton && Geometry::gripContains(QSizeF(size()), event->position())) {
        m_inLiveResize = true;
        showResizeLayerForBottomRightPoint(event->position());
        event->accept();
        return;
    }
    LKCenteredView::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Needed besides setFocus(): if the card already has the focus, no focus change is reported
    // and focusMoved() does not run.
    if (m_owner)
        m_owner->setSelected(true);
    // Accepted after the base handler has run, so whatever that decided, the press does not travel
    // on to the parent.
    event->accept();
}

void LKFacetView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_inLiveResize) {
        LKCenteredView::mouseMoveEvent(event);
        return;
    }
    showResizeLayerForBottomRightPoint(event->position());
    event->accept();
}

void LKFacetView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_inLiveResize) {
        LKCenteredView::mouseReleaseEvent(event);
        return;
    }
    resizeViewToMatchResizeLayer();
    hideResizeLayer();
    m_inLiveResize = false;
    // Posted last, so observers find the new geometry in place, the outline gone and
    // inLiveResize() false. It is sent even when the size ends up unchanged.
    m_environment.notificationCenter().post(WasResizedByUserNotification, this);
    event->accept();
}

void LKFacetView::focusMoved(QWidget *now)
{
    // The focus entering the card (the card itself or anything on it)
    // selects its facet.
    if (now && (now == this || isAncestorOf(now)) && m_owner)
        m_owner->setSelected(true);
    // The focus may sit on a widget inside the text field, so its descendants count as well. A
    // null widget, as when the application loses the focus, ends editing.
    const bool editing = now && (now == m_textField || m_textField->isAncestorOf(now));
    if (editing != m_textIsEditing) {
        // Stored before the signal, so a slot that reads textIsEditing() gets the new value.
        m_textIsEditing = editing;
        emit textIsEditingChanged(editing);
    }
}

// --- Copy, paste, drops ---

void LKFacetView::copy()
{
    if (!m_owner)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The unique_ptr keeps the data until the owner has filled it; release() then hands it over
    // without a second delete.
    auto data = std::make_unique<QMimeData>();
    m_owner->writeToPasteboard(data.get());
    clipboard->setMimeData(data.release()); // the clipboard owns it
}

void LKFacetView::paste()
{
    if (m_owner)
        m_owner->readFromPasteboard(QGuiApplication::clipboard()->mimeData());
}

bool LKFacetView::canPaste() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return m_owner && data && m_owner->canReadFromPasteboard(data);
}

bool LKFacetView::acceptsDrop(const QMimeData *data, const QPointF &point) const
{
    if (!m_owner || !data)
        return false;
    // The point is tested first, so the owner is not asked about data held outside the drop zone.
    return Geometry::dropZoneContains(QSizeF(size()), audioRight(), point) &&
           m_owner->canReadFromPasteboard(data);
}

void LKFacetView::dragEnterEvent(QDragEnterEvent *event)
{
    // Data the owner can read is followed across the whole card (Qt sends
    // the moves only to a widget that took the enter); each move then
    // decides whether the point is in the drop zone.
    if (m_owner && m_owner->canReadFromPasteboard(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void LKFacetView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrop(event->mimeData(), event->position())) {
        // Forces a copy whatever the source proposed, so that a source offering a move is not told
        // to remove its original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void LKFacetView::dropEvent(QDropEvent *event)
{
    // The order matters: acceptsDrop() proves the owner non-null and the point inside the zone
    // before the owner reads anything. If the owner takes nothing, the drop is refused and the
    // selection stays as it was.
    if (!acceptsDrop(event->mimeData(), event->position()) ||
        !m_owner->readFromPasteboard(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_owner->setSelected(true);
}

// --- Split ratio ---

QString LKFacetView::splitRatioKey(int orderIndex)
{
    // Index 2 gives "LKSplitRatioForFacetAtIndex2". The key holds a position and not a facet, so a
    // facet moved to another place uses the split stored for that place.
    return QStringLiteral("LKSplitRatioForFacetAtIndex%1").arg(qint32(orderIndex));
}

void LKFacetView::applyDefaultsToSplitPosition()
{
    const std::optional<int> index = m_owner ? m_owner->facetOrderIndex() : std::nullopt;
    if (!index)
        return;
    const double ratio = m_environment.userDefaults().doubleForKey(splitRatioKey(*index));
    // The handle's width is passed along because it takes up part of the splitter's height. If no
    // pane heights result, the current split stays.
    const auto panes = Geometry::panesForRatio(ratio, m_splitView->height(), m_splitView->handleWidth());
    if (!panes)
        return;
    // The casts drop fractions; QSplitter shares out any pixel left over.
    m_splitView->setSizes({int(panes->text), int(panes->media)});
}

void LKFacetView::updateDefaultSplitPosition()
{
    const std::optional<int> index = m_owner ? m_owner->facetOrderIndex() : std::nullopt;
    if (!index)
        return;
    const QList<int> sizes = m_splitView->sizes();
    if (sizes.size() != 2)
        return;
    // When no ratio can be formed from the two heights, the value stored earlier is kept.
    if (const std::optional<float> ratio = Geometry::splitRatio(sizes[0], sizes[1]))
        m_environment.userDefaults().setDouble(double(*ratio), splitRatioKey(*index));
}

} // namespace lk
