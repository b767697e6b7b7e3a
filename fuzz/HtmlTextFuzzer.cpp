// Arbitrary HTML through the two ways the program parses markup from
// outside: the conversion to plain text (StringExtensions), and a
// SealedTextDocument laid out at a width, which is when Qt's image handler
// asks for pictures. Neither may crash, hang, or open what the markup
// names: the seeds name a FIFO (a read would block the run until the
// timeout reports it) and /dev/zero (a read would run into the memory
// limit), in every form a resource can take.
//
// Seeds are made, not stored: with LARKSPAN_FUZZ_WRITE_SEEDS=<folder> the
// fuzzer writes them there and exits. They name /tmp/html-text-fuzzer.fifo,
// which the fuzzer makes at start.

#include "foundation/ext/SealedTextDocument.h"
#include "foundation/ext/StringExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>

namespace {

const char FifoPath[] = "/tmp/html-text-fuzzer.fifo";

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void writeSeeds(const QString &target)
{
    QDir().mkpath(target);
    const QByteArray fifo = QByteArray("file://") + FifoPath;
    const QList<QByteArray> seeds = {
        "<p>Hola <b>mundo</b><br>&amp; &nbsp; &#x263A;</p>",
        "<style>@import url(" + fifo + ");</style>text",
        "<style>@import url(file:///dev/zero); p { color: red }</style><p>text</p>",
        "<link rel=\"stylesheet\" href=\"" + fifo + "\">text",
        "<img src=\"" + fifo + "\" width=\"10\"> and <img src=\"/dev/zero\">",
        "<p style=\"background-image: url(" + fifo + ")\">cell</p>",
        "<table background=\"/dev/zero\"><tr><td background=\"" + fifo + "\">x</td></tr></table>",
        "<body background=\"http://127.0.0.1:9/x.png\"><ul><li>one<li>two</ul></body>",
        "<img src=\"qrc:/qt-project.org/styles/commonstyle/images/file-16.png\"><font size=+7>big</font>",
    };
    int n = 0;
    for (const QByteArray &seed : seeds) {
        QFile file(QDir(target).filePath(QStringLiteral("seed-%1.html").arg(++n)));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
            std::abort();
    }
}

} // namespace

// Qt's font database keeps the fontconfig patterns it resolves for the
// life of the process; LeakSanitizer would report them at exit as a leak
// of the last input.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    const QByteArray seeds = qgetenv("LARKSPAN_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    ::unlink(FifoPath);
    if (::mkfifo(FifoPath, 0600) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)lk::StringExtensions::stringByConvertingHTMLToPlainText(html);
    lk::SealedTextDocument document;
    document.setHtml(html);
    document.setTextWidth(300);
    (void)document.documentLayout()->documentSize();
    (void)document.toPlainText();
    return 0;
}
