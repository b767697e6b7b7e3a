/*
 * Moves the running animations of the listed layers to one common time. A layer lists itself while
 * it has something to run; updateTicker() then starts or stops the timer to match the list and the
 * kind of clock in use. A tick works in two phases, first advancing the layers and collecting the
 * did-stop callbacks, then calling them, so that callbacks meet layers that have settled.
 */
#include "ui/kit/layers/LKAnimationClock.h"

#include "foundation/Clock.h"
#include "foundation/Logging.h"
#include "ui/kit/layers/LKLayer.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariantAnimation>

#include <algorithm>
#include <exception>

namespace lk {

LKAnimationClock::LKAnimationClock(Environment &environment) : m_environment(environment) {}

LKAnimationClock::~LKAnimationClock() = default;

double LKAnimationClock::time() const
{
    return m_fixed ? *m_fixed : m_environment.clock().seconds();
}

void LKAnimationClock::setTime(double t)
{
    m_fixed = t;
    updateTicker();
    tick();
}

void LKAnimationClock::tick()
{
    // A tick asked for while layers are being advanced is dropped, as the outer one is already at
    // work.
    if (m_ticking)
        return;
    m_ticking = true;
    const double now = time();
    std::vector<LKLayerAnimation::DidStop> stopped;
    // A copy: a layer leaves the list when its last animation ends.
    const std::vector<LKLayer *> layers = m_layers;
    for (LKLayer *layer : layers) {
        // The copy may name a layer that left the list, or was destroyed, earlier in this loop, so
        // it is looked up before it is touched.
        if (std::find(m_layers.begin(), m_layers.end(), layer) == m_layers.end())
            continue;
        auto done = layer->advanceAnimations(now);
        stopped.insert(stopped.end(), std::make_move_iterator(done.begin()),
                       std::make_move_iterator(done.end()));
    }
    // Cleared before the callbacks, which may add or remove animations or set the time and need a
    // working tick().
    m_ticking = false;
    for (const auto &didStop : stopped) {
        try {
            didStop(true);
        } catch (const std::exception &e) {
            qCWarning(lcUi) << "LKAnimationClock: a did-stop threw:" << e.what();
        } catch (...) {
            qCWarning(lcUi) << "LKAnimationClock: a did-stop threw";
        }
    }
    updateTicker();
}

void LKAnimationClock::addAnimatingLayer(LKLayer *layer)
{
    if (std::find(m_layers.begin(), m_layers.end(), layer) == m_layers.end())
        m_layers.push_back(layer);
    updateTicker();
}

void LKAnimationClock::removeAnimatingLayer(LKLayer *layer)
{
    std::erase(m_layers, layer);
    // During a tick the timer is left alone; tick() settles it once at its end.
    if (!m_ticking)
        updateTicker();
}

// Real time moves the animations by itself; a fixed or virtual time only
// when a test says so.
void LKAnimationClock::updateTicker()
{
    const bool wanted = !m_layers.empty() && !m_fixed && !m_environment.clock().isVirtual() &&
                        QCoreApplication::instance() &&
                        QThread::currentThread() == QCoreApplication::instance()->thread();
    if (wanted && !m_ticker) {
        m_ticker = std::make_unique<QVariantAnimation>();
        m_ticker->setStartValue(0.0);
        m_ticker->setEndValue(1.0);
        // The value and its one-second loop carry no meaning: the animation runs without end just
        // to emit valueChanged, and tick() reads the time from the clock.
        m_ticker->setDuration(1000);
        m_ticker->setLoopCount(-1);
        QObject::connect(m_ticker.get(), &QVariantAnimation::valueChanged, m_ticker.get(),
                         [this] { tick(); });
    }
    if (!m_ticker)
        return;
    if (wanted && m_ticker->state() != QAbstractAnimation::Running)
        m_ticker->start();
    else if (!wanted && m_ticker->state() == QAbstractAnimation::Running)
        m_ticker->stop();
}

} // namespace lk
