/*
 * Keeps two insert buttons beside the card face that shows, and tells its owner of clicks beside
 * the card and of its own removal from a parent. A child's move, resize, show or hide does not
 * reach the parent's handlers, so the container filters the events of both faces. These and its
 * own resize end in placeInsertButtons(), which asks cardView() for the face to go by. The owner
 * pointer may be null, and is tested before each call.
 */
#include "editor/LKFacetContainerView.h"

#include "editor/FacetCardGeometry.h"
#include "editor/LKBackOfFacetView.h"
#include "editor/LKFacetView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace lk {

namespace {

constexpr int kButtonSize = 26;

// A round white button with a plus: "a new facet here".
QIcon insertIcon()
{
    // Twice the size at a device pixel ratio of 2: 52 by 52 pixels, still drawn in coordinates of
    // 0 to 26. The circle runs from 2 to 24, so the plus is centred on 13, 13.
    QPixmap pixmap(QSize(kButtonSize, kButtonSize) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 2, kButtonSize - 4, kButtonSize - 4);
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    painter.setPen(QPen(QColor(60, 60, 60), 2.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    painter.drawLine(c - QPointF(5, 0), c + QPointF(5, 0));
    painter.drawLine(c - QPointF(0, 5), c + QPointF(0, 5));
    return QIcon(pixmap);
}

QToolButton *makeInsertButton(QWidget *parent, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(insertIcon());
    button->setIconSize(QSize(kButtonSize, kButtonSize));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

} // namespace

// m_hadParent is set from the argument because a parent given to the QWidget constructor is
// applied before this class's event() can be reached.
LKFacetContainerView::LKFacetContainerView(LKFacetContainerViewOwner *owner, LKFacetView *facetView,
                                           LKBackOfFacetView *backView, QWidget *parent)
    : QWidget(parent), m_owner(owner), m_facetView(facetView), m_backView(backView),
      m_hadParent(parent != nullptr)
{
    // Never the focus itself: a click beside the card takes the focus away.
    setFocusPolicy(Qt::NoFocus);
    for (QWidget *face : {static_cast<QWidget *>(facetView), static_cast<QWidget *>(backView)}) {
        if (!face)
            continue;
        // Setting a parent hides a widget, which is why the front is shown explicitly below.
        face->setParent(this);
        face->installEventFilter(this);
    }
    if (facetView)
        facetView->show();
    if (backView)
        backView->hide();
    m_insertBefore = makeInsertButton(this, tr("Insert a facet before this one"));
    m_insertAfter = makeInsertButton(this, tr("Insert a facet after this one"));
    placeInsertButtons();
}

LKFacetContainerView::~LKFacetContainerView()
{
    // Going away with its item is no removal to report.
    m_owner = nullptr;
}

QWidget *LKFacetContainerView::cardView() const
{
    // isHidden() rather than isVisible(): a face counts as showing even while the container itself
    // is not on screen yet.
    if (m_facetView && !m_facetView->isHidden())
        return m_facetView;
    return m_backView;
}

void LKFacetContainerView::placeInsertButtons()
{
    QWidget *card = cardView();
    if (!card)
        return;
    const FacetCardGeometry::InsertButtons buttons = FacetCardGeometry::insertButtons(
        QRectF(card->geometry()), QSizeF(m_insertBefore->size()), QSizeF(m_insertAfter->size()));
    m_insertBefore->setGeometry(buttons.before.toRect());
    m_insertAfter->setGeometry(buttons.after.toRect());
    // The buttons overlap the card's edges, so they are raised above the face or it could cover
    // part of them.
    m_insertBefore->raise();
    m_insertAfter->raise();
}

void LKFacetContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeInsertButtons();
}

bool LKFacetContainerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_facetView || watched == m_backView) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeInsertButtons();
            break;
        default:
            break;
        }
    }
    // The base class filters nothing out here, so the face still receives each event after the
    // buttons have moved.
    return QWidget::eventFilter(watched, event);
}

void LKFacetContainerView::mousePressEvent(QMouseEvent *event)
{
    // The face showing decides; while the card turns, neither face shows
    // and the front's frame (which the back shares) stands for the card.
    QWidget *face = m_backView && !m_backView->isHidden() ? static_cast<QWidget *>(m_backView)
                                                          : static_cast<QWidget *>(m_facetView);
    // A press on the card is left to the base class, which ignores it, so it can travel on to the
    // parent.
    if (face && face->geometry().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taking the focus from whichever widget in the window has it ends its editing; there may be
    // none.
    if (QWidget *focus = window()->focusWidget())
        focus->clearFocus();
    if (m_owner)
        m_owner->clearCollectionViewSelection();
    event->accept();
}

bool LKFacetContainerView::event(QEvent *event)
{
    // The event comes after the change, so parentWidget() is already the new parent and
    // m_hadParent recalls the old state. Going from a parent to none is reported; moving straight
    // from one parent to another is not, nor is a second change from none to none.
    if (event->type() == QEvent::ParentChange) {
        const bool hasParent = parentWidget() != nullptr;
        if (m_hadParent && !hasParent && m_owner)
            m_owner->viewWasRemovedFromSuperview();
        m_hadParent = hasParent;
    }
    return QWidget::event(event);
}

} // namespace lk
