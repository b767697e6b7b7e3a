#pragma once

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "ui/kit/layers/LKAnimationClock.h"
#include "ui/kit/layers/LKLayer.h"
#include "ui/kit/layers/LKLayerView.h"

#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <numbers>

namespace lk::test {

// Records the warnings logged while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool mentions(const QString &text) const
    {
        for (const QString &line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type == QtWarningMsg)
            s_current->lines.append(message);
    }
    static inline WarningLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

constexpr double Degrees = std::numbers::pi / 180;

// A virtual environment and a view whose root layer is w x h; the clock
// fixed at 100 s.
struct LayerScene
{
    explicit LayerScene(double w = 400, double h = 300)
        : environment(Environment::makeVirtual()), view(std::make_unique<LKLayerView>(*environment))
    {
        clock().setTime(100);
        root()->setBounds({0, 0, w, h});
        settle();
    }
    LKAnimationClock &clock() { return LKAnimationClock::of(*environment); }
    LKLayer *root() { return view->rootLayer(); }
    // The end of the event-loop pass: the implicit transaction commits.
    void commit() { environment->scheduler().runPass(); }
    // Commits, then lets every implicit animation run out.
    void settle()
    {
        commit();
        clock().setTime(clock().time() + 10);
    }
    QImage render() { return view->renderedImage(); }

    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLayerView> view;
};

// The card of the perspective probes: 200 x 200, tilted -50 degrees about
// y with the eye 3000 points away (m34 = -1/3000), centred at (200, 150).
inline LKTransform3D tiltedCardTransform()
{
    LKTransform3D perspective;
    perspective.m34 = -1.0 / 3000;
    return perspective.rotated(-50 * Degrees, 0, 1, 0);
}

} // namespace lk::test
