// A second program on the same display for the clipboard tests: it puts the
// bytes of a file on the clipboard under a given type, says "ready" on
// standard output and keeps serving the clipboard until its standard input
// is closed.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: clipboard_owner <type> <payload file>\n");
        return 2;
    }
    QFile payload(args.at(2));
    if (!payload.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(2)));
        return 2;
    }
    auto *mime = new QMimeData;
    mime->setData(args.at(1), payload.readAll());
    QGuiApplication::clipboard()->setMimeData(mime);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
