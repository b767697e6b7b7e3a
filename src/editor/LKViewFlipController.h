#pragma once

// Turns a card over: swaps two faces in a host view with a three-dimensional
// flip about the vertical axis (FlipAnimation).
//
// For the time of the flip both faces are replaced by snapshots on
// single-sided layers (a layer turned away is not drawn, so only one face
// shows at any moment) seen from 1500 points away. The layers lie in an
// overlay above the nearest ancestor that clips the host (a scroll area's
// viewport, else the window), so the growing card is not cut off at the
// host's edges. Neither face is shown while the card turns, so neither can
// be edited. When the flip ends, the face coming up is shown in the frame
// the other face had, and the focus follows it if it was in the face that
// went away and the new face takes the focus.
//
//     auto *flipper = new LKViewFlipController(environment, container, front, back, container);
//     connect(infoButton, &QAbstractButton::clicked, flipper, &LKViewFlipController::flip);
//
// - flip() while a flip runs is ignored: the card ends on the other face.
// - Animations run on the environment's LKAnimationClock (tests set its
//   time).
// - Destroying the controller, or the host, mid-flip stops the animation
//   and removes its layers; nothing is called back after that. A host that
//   outlives its controller shows the face it showed before the flip.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace lk {

class Environment;
class LKLayer;
class LKLayerView;

class LKViewFlipController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isFlipped READ isFlipped NOTIFY flippedChanged)

public:
    static constexpr double kDefaultDuration = 0.75;
    // The card grows to this size while it turns (a single-precision 1.3).
    static constexpr float kScaleFactor = 1.3f;
    // The eye's distance from the card: m34 = -1 / kEyeDistance.
    static constexpr double kEyeDistance = 1500.0;

    // The front face is expected shown in the host, the back hidden.
    LKViewFlipController(Environment &environment, QWidget *hostView, QWidget *frontView, QWidget *backView,
                         QObject *parent = nullptr);
    ~LKViewFlipController() override;

    bool isFlipped() const { return m_isFlipped; }
    bool isFlipping() const { return m_isFlipping; }
    double duration() const { return m_duration; }
    // A duration that is not a finite number > 0 is refused (logged); the
    // old one stays.
    void setDuration(double seconds);
    // The back while flipped, else the front.
    QWidget *visibleView() const;

    // While flipping: the snapshots of the face going away and the face
    // coming up, and the overlay that shows them; null otherwise.
    LKLayer *topLayer() const { return m_topLayer; }
    LKLayer *bottomLayer() const { return m_bottomLayer; }
    LKLayerView *overlay() const;

public slots:
    void flip();

signals:
    // When a flip ends.
    void flippedChanged(bool flipped);

private:
    void animationDidStop();
    void overlayGoing();
    // Ends the flip at once with nothing shown again and nothing called
    // back: the host or the controller is going away.
    void abandon();
    QWidget *overlayParent() const;

    Environment &m_environment;
    QPointer<QWidget> m_hostView;
    QPointer<QWidget> m_frontView;
    QPointer<QWidget> m_backView;
    QPointer<QWidget> m_topView;
    QPointer<QWidget> m_bottomView;
    LKLayer *m_topLayer = nullptr;    // owned by the overlay's root layer
    LKLayer *m_bottomLayer = nullptr; // likewise
    LKLayerView *m_overlay = nullptr; // owned by its parent widget; see overlayGoing()
    bool m_isFlipped = false;
    bool m_isFlipping = false;
    double m_duration = kDefaultDuration;
    bool m_isFirstResponder = false;
    // The running flip's did-stop holds a weak reference: resetting this
    // disarms it.
    std::shared_ptr<int> m_flipToken;
};

} // namespace lk
