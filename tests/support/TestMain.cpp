#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test executable runs inside a Qt application on the offscreen
// platform, so that code which needs a GUI application (text documents,
// images, fonts) works without a display.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
