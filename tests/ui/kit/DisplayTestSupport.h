#pragma once

#include <QGuiApplication>
#include <QString>

namespace lk::test {

// Tests of what only a real display delivers (window activation, focus
// changes): they run in the suite as "ui.kit.UnderXvfb", which starts this
// executable under xvfb-run on the xcb platform. Elsewhere they skip.
inline bool hasDisplay()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

} // namespace lk::test

#define LK_REQUIRE_DISPLAY()                                                                                 \
    if (!::lk::test::hasDisplay())                                                                           \
    GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb (ctest runs these as "     \
                    "ui.kit.UnderXvfb)"
