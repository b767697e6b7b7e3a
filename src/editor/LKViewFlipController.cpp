/*
 * Plays a card flip with two snapshots in a temporary overlay while the real faces are hidden.
 * flip() captures the faces, builds the overlay and starts the animations; the top layer's
 * did-stop leads to animationDidStop(), which shows the new face, deletes the overlay and emits
 * flippedChanged. An overlay destroyed from elsewhere reaches the same end through overlayGoing(),
 * whereas abandon() clears up without showing or emitting anything. m_isFlipping keeps a second
 * flip() out, and m_flipToken decides whether a late did-stop still counts.
 */
#include "editor/LKViewFlipController.h"

#include "editor/FlipAnimation.h"
#include "foundation/Logging.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"
#include "ui/kit/layers/LKLayerView.h"
#include "ui/kit/layers/ViewAdditions.h"

#include <QAbstractScrollArea>

#include <cmath>
#include <functional>

namespace lk {

namespace {

const QString kFlipKey = QStringLiteral("flip");
const QString kFlipScaleKey = QStringLiteral("flip.scale");

// The overlay tells its controller before its layers go, so that the
// controller can end the flip while the layers are still whole.
class FlipOverlay : public LKLayerView
{
public:
    FlipOverlay(Environment &environment, QWidget *parent) : LKLayerView(environment, parent) {}
    ~FlipOverlay() override
    {
        if (going)
            going();
    }
    // The controller clears this before it deletes the overlay itself, so the call arrives only
    // when something else destroys it.
    std::function<void()> going;
};

// The did-stop goes on the rotation alone, so a layer reports its end once even when a scale
// animation runs beside it.
void addFlip(LKLayer *layer, const FlipAnimation &flip, LKLayerAnimation::DidStop didStop = {})
{
    LKLayerAnimation rotation = flip.rotation();
    rotation.setDidStop(std::move(didStop));
    layer->addAnimation(rotation, kFlipKey);
    if (flip.scale())
        layer->addAnimation(*flip.scale(), kFlipScaleKey);
}

} // namespace

LKViewFlipController::LKViewFlipController(Environment &environment, QWidget *hostView, QWidget *frontView,
                                           QWidget *backView, QObject *parent)
    : QObject(parent), m_environment(environment), m_hostView(hostView), m_frontView(frontView),
      m_backView(backView)
{
    // The overlay may hang from an ancestor of the host and would then outlast it, so the host's
    // end has to remove it.
    if (hostView)
        connect(hostView, &QObject::destroyed, this, [this] { abandon(); });
}

LKViewFlipController::~LKViewFlipController()
{
    // A host that stays shows the face it showed before the flip.
    if (m_isFlipping && m_hostView && m_topView)
        m_topView->show();
    abandon();
}

void LKViewFlipController::setDuration(double seconds)
{
    // Both tests are needed: NaN <= 0 is false, and infinity is greater than 0.
    if (!std::isfinite(seconds) || seconds <= 0) {
        qCWarning(lcUi) << "LKViewFlipController: refused the flip duration" << seconds << "; kept"
                        << m_duration;
        return;
    }
    m_duration = seconds;
}

QWidget *LKViewFlipController::visibleView() const
{
    return m_isFlipped ? m_backView : m_frontView;
}

LKLayerView *LKViewFlipController::overlay() const
{
    return m_overlay;
}

// Climbs from the host to the first widget that is a scroll area's viewport or a window; the host
// itself may be that widget. The result is the host or an ancestor of it, as mapTo() in flip()
// requires.
QWidget *LKViewFlipController::overlayParent() const
{
    QWidget *widget = m_hostView;
    while (widget && !widget->isWindow()) {
        QWidget *parent = widget->parentWidget();
        if (auto *scrollArea = qobject_cast<QAbstractScrollArea *>(parent);
            scrollArea && scrollArea->viewport() == widget)
            return widget;
        widget = parent;
    }
    return widget;
}

void LKViewFlipController::flip()
{
    if (m_isFlipping)
        return;
    QWidget *top = m_isFlipped ? m_backView : m_frontView;
    QWidget *bottom = m_isFlipped ? m_frontView : m_backView;
    QWidget *host = m_hostView;
    if (!top || !bottom || !host)
        return;
    m_isFlipping = true;
    m_topView = top;
    m_bottomView = bottom;
    // Read before the face is hidden, because hiding it takes the focus away. animationDidStop()
    // uses the answer to hand the focus on.
    m_isFirstResponder = ViewAdditions::enclosesFirstResponder(top);

    // The duration is read here, so setDuration() during a flip applies to the next one.
    const FlipAnimation topFlip(m_duration, true, kScaleFactor);
    const FlipAnimation bottomFlip(m_duration, false, kScaleFactor);

    // Both snapshots, the face coming up in the frame of the face going
    // away.
    const QRect frame = top->geometry();
    std::unique_ptr<LKLayer> topLayer;
    std::unique_ptr<LKLayer> bottomLayer;
    {
        LKLayerTransaction::Scope transaction(m_environment);
        LKLayerTransaction::setDisableActions(m_environment, true);
        // The hidden face takes the visible one's frame before its snapshot, so that both pictures
        // have the same size.
        bottom->setGeometry(frame);
        bottom->show();
        topLayer = ViewAdditions::layerFromContents(top, m_environment);
        bottomLayer = ViewAdditions::layerFromContents(bottom, m_environment);
        bottom->hide();
    }

    LKTransform3D perspective;
    // A point z nearer to the eye is magnified by 1500 / (1500 - z): 1.25 times at z = 300.
    perspective.m34 = -1.0 / kEyeDistance;

    QWidget *overlayHost = overlayParent();
    auto *overlay = new FlipOverlay(m_environment, overlayHost);
    overlay->setOverlay(true);
    overlay->setGeometry(overlayHost->rect());
    overlay->going = [this] { overlayGoing(); };
    m_overlay = overlay;
    // From host to overlay coordinates: a frame at (10, 20) of 300 by 200, in a host at (40, 5),
    // gives a place at (50, 25) with its centre at (200, 125).
    const QRectF place = QRectF(frame).translated(QPointF(host->mapTo(overlayHost, QPoint(0, 0))));

    {
        LKLayerTransaction::Scope transaction(m_environment);
        LKLayerTransaction::setDisableActions(m_environment, true);
        for (LKLayer *layer : {bottomLayer.get(), topLayer.get()}) {
            layer->setTransform(perspective);
            layer->setBounds(QRectF(QPointF(0, 0), place.size()));
            layer->setPosition(place.center());
            layer->setDoubleSided(false);
        }
        // The overlay's layer tree owns the layers from here on; the members are plain pointers
        // and must be cleared whenever the overlay goes.
        m_bottomLayer = overlay->rootLayer()->addSublayer(std::move(bottomLayer));
        m_topLayer = overlay->rootLayer()->addSublayer(std::move(topLayer));
        // The focus leaves with the face; Qt would otherwise hand it to the
        // next widget in the window, which may be another card.
        if (m_isFirstResponder) {
            if (QWidget *focus = top->window()->focusWidget())
                focus->clearFocus();
        }
        top->hide();
    }
    overlay->show();
    overlay->raise();

    // Each flip gets its own token. A did-stop that arrives after the flip was ended another way
    // finds it expired and does not touch this.
    m_flipToken = std::make_shared<int>(0);
    const std::weak_ptr<int> token = m_flipToken;
    {
        LKLayerTransaction::Scope transaction(m_environment);
        addFlip(m_topLayer, topFlip, [this, token](bool) {
            if (!token.expired())
                animationDidStop();
        });
        addFlip(m_bottomLayer, bottomFlip);
    }
}

void LKViewFlipController::animationDidStop()
{
    // Reset first, so that removing the layers below cannot lead back in here.
    m_flipToken.reset();
    m_isFlipping = false;
    m_isFlipped = !m_isFlipped;
    if (m_bottomView)
        m_bottomView->show();
    m_topLayer = nullptr;
    m_bottomLayer = nullptr;
    if (m_overlay) {
        // Otherwise the delete would call overlayGoing() from the overlay's destructor.
        static_cast<FlipOverlay *>(m_overlay)->going = nullptr;
        delete m_overlay; // and the layers with it
        m_overlay = nullptr;
    }
    if (m_isFirstResponder && m_bottomView && m_bottomView->focusPolicy() != Qt::NoFocus &&
        m_bottomView->isEnabled())
        m_bottomView->setFocus(Qt::OtherFocusReason);
    m_topView = nullptr;
    m_bottomView = nullptr;
    // Emitted last, with the flip's state cleared, so a slot may call flip() again at once.
    emit flippedChanged(m_isFlipped);
}

// Runs inside the overlay's destructor. m_overlay is cleared first, so that animationDidStop()
// does not delete it a second time.
void LKViewFlipController::overlayGoing()
{
    // Someone else took the overlay away (its window closing): the flip
    // ends as if it had run out, before its layers go.
    m_overlay = nullptr;
    if (m_isFlipping)
        animationDidStop();
}

void LKViewFlipController::abandon()
{
    m_flipToken.reset();
    m_isFlipping = false;
    m_topLayer = nullptr;
    m_bottomLayer = nullptr;
    if (m_overlay) {
        static_cast<FlipOverlay *>(m_overlay)->going = nullptr;
        delete m_overlay;
        m_overlay = nullptr;
    }
}

} // namespace lk
