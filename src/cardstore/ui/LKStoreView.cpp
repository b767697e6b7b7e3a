/*
 * Builds the shop front from two layer views and a container of widgets, and keeps them aligned as
 * the window changes. The constructor builds the backdrop layers, then the controls with the door,
 * and only then sets the artwork, which touches layers of both. Later changes of store or door go
 * through updateStoreImages, which puts the layers in a starting state and then moves them to
 * their targets in a second transaction. A resize goes through adaptToNewSize instead, which moves
 * the container and the front layer to the same corner without animation.
 */
#include "cardstore/ui/LKStoreView.h"

#include "cardstore/ui/LKStoreBrowserRules.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKLayerView.h"
#include "ui/media/ShortSounds.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace lk::cardstore {

namespace {

constexpr double DoorDuration = 2.5;

// These frames are in the container's own coordinates, 960 by 620 with y down. The three columns
// keep 10 points between them: the categories end at 40 + 220 = 260 and the lists start at 270;
// the lists end at 270 + 340 = 610 and the details start at 620.
const QRect CategoriesFrame(40, 140, 220, 440);
const QRect SplitFrame(270, 140, 340, 440);
const QRect DetailFrame(620, 140, 300, 440);
const QRect RoofFrame(0, 0, 960, 96);
// Reaches down to 70 + 550 = 620, the container's height. Its top lies 26 points above the roof's
// lower edge at 96, so the two overlap and the roof gets the higher z position.
const QRect ShopFrame(0, 70, 960, 550);

// A picture that cannot be loaded gives a null image; tiled and pavement then leave their plain
// fill colour.
QImage image(const QString &path)
{
    QImage loaded(path);
    return loaded.isNull() ? QImage() : loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The texture tiled over a size.
QImage tiled(const QImage &tile, const QSize &size)
{
    // At least 1 by 1: a view without a size would otherwise give a null image, on which QPainter
    // cannot paint.
    QImage out(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(90, 90, 90));
    if (!tile.isNull()) {
        QPainter painter(&out);
        painter.fillRect(out.rect(), QBrush(tile));
    }
    return out;
}

// The pavement stretched with a left cap of 1 and a top cap of 21: its top
// edge (the kerb) stretches across, the rest tiles below.
QImage pavement(const QImage &source, const QSize &size)
{
    QImage out(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(120, 118, 112));
    if (source.isNull())
        return out;
    QPainter painter(&out);
    // With a source 60 rows high and an output of 300, source rows 0 to 20 fill the first 21 rows
    // and the other 39 rows repeat over the remaining 279. A source of 21 rows or fewer is all
    // cap, and the fill colour shows below it.
    const int cap = std::min(21, source.height());
    painter.drawImage(QRect(0, 0, out.width(), std::min(cap, out.height())), source,
                      QRect(1, 0, std::max(1, source.width() - 1), cap));
    if (out.height() > cap && source.height() > cap)
        painter.fillRect(QRect(0, cap, out.width(), out.height() - cap),
                         QBrush(source.copy(0, cap, source.width(), source.height() - cap)));
    return out;
}

// With the anchor at the top left, a layer's position is its corner. setFrame relies on this: with
// another anchor the same frame would land elsewhere.
std::unique_ptr<LKLayer> topLeftLayer(Environment &environment)
{
    auto layer = std::make_unique<LKLayer>(environment);
    layer->setAnchorPoint({0, 0});
    layer->setContentsGravity(LKContentsGravity::Resize);
    return layer;
}

void setFrame(LKLayer *layer, const QRectF &frame)
{
    layer->setBounds(QRectF(0, 0, frame.width(), frame.height()));
    layer->setPosition(frame.topLeft());
}

} // namespace

LKStoreView::LKStoreView(Environment &environment, ShortSounds *sound, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_sound(sound)
{
    setObjectName(QStringLiteral("LKStoreView"));
    setMinimumSize(400, 300);
    buildLayers();
    buildControls();
    m_store = -1;
    updateStoreImages(false);
}

LKStoreView::~LKStoreView() = default;

void LKStoreView::buildLayers()
{
    m_backdrop = new LKLayerView(m_environment, this);
    m_backdrop->setFrameShape(QFrame::NoFrame);
    m_backdrop->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_backdrop->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_backdrop->setInteractive(false);
    m_backdrop->setFocusPolicy(Qt::NoFocus);
    LKLayer *root = m_backdrop->rootLayer();
    root->setAnchorPoint({0, 0});
    m_texture = root->addSublayer(topLeftLayer(m_environment));
    m_pavement = root->addSublayer(topLeftLayer(m_environment));
    m_front = root->addSublayer(topLeftLayer(m_environment));
    // Each fading layer is added after the live one it covers, so that outgoing artwork lies over
    // incoming. All four have fixed frames inside m_front, so a resize needs to move only m_front.
    m_frame = m_front->addSublayer(topLeftLayer(m_environment));
    m_fadingFrame = m_front->addSublayer(topLeftLayer(m_environment));
    m_roof = m_front->addSublayer(topLeftLayer(m_environment));
    m_fadingRoof = m_front->addSublayer(topLeftLayer(m_environment));
    setFrame(m_front, QRectF(0, 0, ContainerWidth, ContainerHeight));
    for (LKLayer *layer : {m_frame, m_fadingFrame})
        setFrame(layer, ShopFrame);
    for (LKLayer *layer : {m_roof, m_fadingRoof})
        setFrame(layer, RoofFrame);
    m_roof->setZPosition(100);
    m_fadingRoof->setZPosition(100);
}

void LKStoreView::buildControls()
{
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("storeContainerView"));
    m_container->resize(int(ContainerWidth), int(ContainerHeight));

    // Sibling widgets stack in the order they are created, so these steps must keep their order:
    // the door has to come after both detail boxes to cover them.
    buildLists();
    buildDetailBox();

    noDetailsBox = new QLabel(tr("No card set selected"), m_container);
    noDetailsBox->setAlignment(Qt::AlignCenter);
    noDetailsBox->setTextFormat(Qt::PlainText);
    noDetailsBox->setAutoFillBackground(true);
    noDetailsBox->setGeometry(DetailFrame);

    buildDoor();
    buildTopBar();
    // The shop's boxes are paper-white whatever the window's own palette.
    QPalette paper = palette();
    paper.setColor(QPalette::Window, Qt::white);
    paper.setColor(QPalette::WindowText, QColor(40, 40, 40));
    for (QWidget *box :
         {static_cast<QWidget *>(noResultsBox), cardSetDetailBox, static_cast<QWidget *>(noDetailsBox)})
        box->setPalette(paper);
    // Needs the layers made by buildDoor; it puts the door in its closed place before the first
    // show.
    placeDoor(false);
}

void LKStoreView::buildLists()
{
    categoriesListView = new QListView(m_container);
    categoriesListView->setGeometry(CategoriesFrame);
    categoriesListView->setUniformItemSizes(true);

    cardSetsSplitView = new QSplitter(Qt::Vertical, m_container);
    cardSetsSplitView->setGeometry(SplitFrame);
    // Without this the activity pane could not shrink to the height of zero that it is given
    // below.
    cardSetsSplitView->setChildrenCollapsible(true);
    cardSetsListView = new QListView;
    activityListBackgroundView = new QWidget;
    activityListBackgroundView->setAutoFillBackground(true);
    QPalette dark = activityListBackgroundView->palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    activityListBackgroundView->setPalette(dark);
    auto *activity = new QVBoxLayout(activityListBackgroundView);
    activity->setContentsMargins(0, 0, 0, 0);
    downloadingListView = new QListView;
    activity->addWidget(downloadingListView);
    cardSetsSplitView->addWidget(cardSetsListView);
    cardSetsSplitView->addWidget(activityListBackgroundView);
    // The activity pane starts closed.
    cardSetsSplitView->setSizes({SplitFrame.height(), 0});

    noResultsBox = new QLabel(tr("No card sets"), m_container);
    noResultsBox->setAlignment(Qt::AlignCenter);
    noResultsBox->setTextFormat(Qt::PlainText);
    noResultsBox->setAutoFillBackground(true);
    noResultsBox->setGeometry(SplitFrame);
}

void LKStoreView::buildDetailBox()
{
    cardSetDetailBox = new QWidget(m_container);
    cardSetDetailBox->setObjectName(QStringLiteral("cardSetDetailBox"));
    cardSetDetailBox->setGeometry(DetailFrame);
    cardSetDetailBox->setAutoFillBackground(true);
    auto *details = new QVBoxLayout(cardSetDetailBox);
    detailTitleLabel = new QLabel;
    detailTitleLabel->setTextFormat(Qt::PlainText);
    detailTitleLabel->setWordWrap(true);
    QFont bold = detailTitleLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    detailTitleLabel->setFont(bold);
    detailDescriptionLabel = new QLabel;
    // The text comes with the card set, so markup in it is shown as typed.
    detailDescriptionLabel->setTextFormat(Qt::PlainText);
    detailDescriptionLabel->setWordWrap(true);
    detailCountLabel = new QLabel;
    detailCountLabel->setTextFormat(Qt::PlainText);
    downloadButton = new QPushButton(tr("Download"));
    // Checkable, so a click hands over the new state: checked asks for the download, unchecked for
    // its cancel.
    downloadButton->setCheckable(true);
    details->addWidget(detailTitleLabel);
    details->addWidget(detailDescriptionLabel, 1, Qt::AlignTop);
    details->addWidget(detailCountLabel);
    details->addWidget(downloadButton);
}

// The door: above the no-details box, below the controls.
void LKStoreView::buildDoor()
{
    m_doorView = new LKLayerView(m_environment, m_container);
    m_doorView->setOverlay(true);
    m_doorView->setGeometry(DetailFrame);
    LKLayer *doorRoot = m_doorView->rootLayer();
    m_doorClip = doorRoot->addSublayer(topLeftLayer(m_environment));
    m_doorClip->setMasksToBounds(true);
    // The door keeps the full size of the detail box and only moves within the clip, so its
    // picture is cut off as it rises, not squeezed.
    m_door = m_doorClip->addSublayer(topLeftLayer(m_environment));
    m_door->setContents(image(QStringLiteral(":/cardstore/ORGarageDoor.png")));
    setFrame(m_door, QRectF(0, 0, DetailFrame.width(), DetailFrame.height()));
}

void LKStoreView::buildTopBar()
{
    servicePopUpButton = new QComboBox(m_container);
    servicePopUpButton->setGeometry(40, 100, 170, 28);
    searchField = new QLineEdit(m_container);
    searchField->setPlaceholderText(tr("Search"));
    searchField->setClearButtonEnabled(true);
    searchField->setGeometry(270, 100, 260, 28);
    loginNameTextField = new QLabel(m_container);
    loginNameTextField->setTextFormat(Qt::PlainText);
    loginNameTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loginNameTextField->setGeometry(540, 100, 180, 28);
    signInButton = new QPushButton(tr("Sign In"), m_container);
    signInButton->setGeometry(730, 100, 90, 28);
    signOutButton = new QPushButton(tr("Sign Out"), m_container);
    signOutButton->setGeometry(830, 100, 90, 28);
    for (QWidget *control : {static_cast<QWidget *>(servicePopUpButton), static_cast<QWidget *>(searchField),
                             static_cast<QWidget *>(loginNameTextField), static_cast<QWidget *>(signInButton),
                             static_cast<QWidget *>(signOutButton)})
        control->raise();
}

void LKStoreView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    adaptToScreenSize();
}

void LKStoreView::adaptToScreenSize()
{
    // Showing the view again must not repeat the setup; a second call returns before the count and
    // the fade.
    if (m_adaptedToScreen)
        return;
    m_adaptedToScreen = true;
    ++m_setupCount;
    m_scaleFactor = 1.0;
    updateStoreImages(true);
    adaptToNewSize();
}

void LKStoreView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adaptToNewSize();
}

void LKStoreView::adaptToNewSize()
{
    const QRectF bounds(0, 0, width(), height());
    m_backdrop->setGeometry(rect());
    const LKStoreLayout layout = storeLayout(bounds, QSizeF(ContainerWidth, ContainerHeight), m_scaleFactor);
    // The layout is computed with y up, so each frame is flipped against the view's height before
    // widgets or layers use it.
    const QRectF container = yUpToWidget(layout.container, bounds.height());
    const QRectF pavementFrame = yUpToWidget(layout.pavement, bounds.height());
    m_container->setGeometry(container.toRect());
    LKLayerTransaction::Scope scope(m_environment);
    // Without this each step of a window drag would start implicit animations, and the layers
    // would lag behind the widgets.
    LKLayerTransaction::setDisableActions(m_environment, true);
    m_backdrop->rootLayer()->setBounds(bounds);
    setFrame(m_texture, bounds);
    // Both pictures are painted for the exact new size, so they have to be made again at every
    // resize.
    m_texture->setContents(tiled(image(QStringLiteral(":/cardstore/ORGrayBackgroundTexture.png")), size()));
    setFrame(m_pavement, pavementFrame);
    m_pavement->setContents(pavement(image(QStringLiteral(":/cardstore/ORPavementBackground.png")),
                                     pavementFrame.size().toSize()));
    // The front layer takes the same corner as the widget container; if only one of them moved,
    // the controls would slide off the painted shop.
    m_front->setPosition(container.topLeft());
}

// Takes the service's tag, or -1 for no service, which is also the value held from the start.
void LKStoreView::setStore(int store)
{
    if (store == m_store)
        return;
    m_store = store;
    updateStoreImages(true);
}

void LKStoreView::setDoorIsUp(bool up)
{
    if (up == m_doorIsUp)
        return;
    // The new state must be stored before updateStoreImages, because placeDoor reads it from the
    // member.
    m_doorIsUp = up;
    if (m_sound)
        m_sound->play(QStringLiteral("GarageDoor"));
    updateStoreImages(true);
}

// The argument is unused: whether the door glides or jumps depends on the transaction the caller
// has open. Closed, the clip is 440 high and the door sits at 440 - 440 = 0; open, the clip is 1
// high and the door sits at 1 - 440 = -439.
void LKStoreView::placeDoor(bool)
{
    const QRectF box(0, 0, DetailFrame.width(), DetailFrame.height());
    // y-up: the strip is the box's top point; y-down that is its first row.
    const QRectF clipYUp = doorClipFrame(box, m_doorIsUp);
    const QRectF clip = yUpToWidget(clipYUp, box.height());
    setFrame(m_doorClip, clip);
    // The door's lower edge rides on the clip's lower edge, so the door
    // rolls up into the top of the box.
    m_door->setPosition(QPointF(0, clip.height() - box.height()));
}

void LKStoreView::updateStoreImages(bool animated)
{
    const LKStoreArtwork artwork = storeArtwork(m_store);
    const QImage roof = artwork.roof.isEmpty() ? QImage() : image(artwork.roof);
    const QImage frame = artwork.frame.isEmpty() ? QImage() : image(artwork.frame);
    {
        // The outgoing artwork stays on top and fades away.
        LKLayerTransaction::Scope setup(m_environment);
        // The starting state needs a transaction of its own without actions. Set together with the
        // targets below, the opacities would have no separate start to animate from.
        LKLayerTransaction::setDisableActions(m_environment, true);
        // Takes over the live picture before it is replaced further down; in the other order the
        // new artwork would fade into itself.
        m_fadingRoof->setContents(animated ? m_roof->contents() : QImage());
        m_fadingFrame->setContents(animated ? m_frame->contents() : QImage());
        m_fadingRoof->setOpacity(1);
        m_fadingFrame->setOpacity(1);
        m_roof->setContents(roof);
        m_frame->setContents(frame);
        m_roof->setOpacity(animated ? 0 : 1);
        m_frame->setOpacity(animated ? 0 : 1);
    }
    LKLayerTransaction::Scope scope(m_environment);
    if (animated)
        LKLayerTransaction::setAnimationDuration(m_environment, DoorDuration);
    else
        LKLayerTransaction::setDisableActions(m_environment, true);
    m_roof->setOpacity(1);
    m_frame->setOpacity(1);
    m_fadingRoof->setOpacity(0);
    m_fadingFrame->setOpacity(0);
    // Placed inside the open transaction, so the door moves with the same duration as the
    // cross-fade.
    placeDoor(animated);
}

} // namespace lk::cardstore
