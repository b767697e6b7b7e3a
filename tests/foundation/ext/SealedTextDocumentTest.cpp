#include "foundation/ext/SealedTextDocument.h"
#include "foundation/ext/StringExtensions.h"

#include "support/ChildProcess.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages for strings (found by argument-dependent lookup).
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lk {
namespace {

// Converts the HTML of its argument to plain text, then lays it out in a
// sealed document (which is when pictures are asked for), and prints the
// text. Run as a child so that a read of a FIFO or /dev/zero, which would
// hang or fill the memory, ends with the child rather than the tests.
const bool registered = test::registerChildRole("sealed-html", [](const QStringList &arguments) {
    const QString html = arguments.value(0);
    const QString text = StringExtensions::stringByConvertingHTMLToPlainText(html);
    SealedTextDocument document;
    document.setHtml(html);
    document.setTextWidth(200);
    (void)document.documentLayout()->documentSize();
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
});

// Every open of a file in a folder, by any process, seen through inotify.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS))
    {
    }
    ~OpenWatch() { ::close(m_fd); }
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }

    // The names opened or read since the last call.
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names.append(event->len ? QString::fromUtf8(event->name) : QStringLiteral("(folder)"));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
    int m_watch;
};

TEST(SealedTextDocument, MarkupFromOutsideOpensNothingItNames)
{
    QTemporaryDir folder;    // what the markup names, watched
    QTemporaryDir elsewhere; // the child's output
    ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
    const QString css = folder.filePath("style.css");
    const QString png = folder.filePath("picture.png");
    const QString fifo = folder.filePath("pipe");
    {
        QFile file(css);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("p { color: red }");
    }
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png, "PNG"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A listening socket on the loopback: an http reference must never
    // reach it.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 8), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
    const QString fileUrl = QStringLiteral("file://") + folder.path();
    OpenWatch watch(folder.path());
    ASSERT_TRUE(watch.isValid());

    struct Case
    {
        const char *name;
        QString html;
        QString text;
    };
    const Case cases[] = {
        {"@import of /dev/zero", "<style>@import url(file:///dev/zero);</style><p>zero</p>", "zero"},
        {"@import of a FIFO", "<style>@import url(" + fileUrl + "/pipe);</style>piped", "piped"},
        {"@import of a file", "<style>@import \"" + css + "\";</style>styled", "styled"},
        {"<link> to a FIFO and a file",
         "<link rel=\"stylesheet\" href=\"" + fifo + "\"/><link rel=\"stylesheet\" href=\"" + fileUrl +
             "/style.css\"/><p>linked</p>",
         "linked"},
        {"<img> of a file, a FIFO and /dev/zero",
         "a<img src=\"" + fileUrl + "/picture.png\"><img src=\"" + fifo +
             "\" width=\"8\"><img src=\"/dev/zero\">b",
         QStringLiteral("a\uFFFC\uFFFC\uFFFCb")},
        {"CSS url() and background attributes",
         "<p style=\"background-image: url(" + fifo + ")\">cell</p><table background=\"" + png +
             "\"><tr><td background=\"/dev/zero\">x</td></tr></table>",
         "cell\nx\n"},
        {"http", "<style>@import url(" + http + "/a.css);</style><img src=\"" + http + "/p.png\">net",
         QStringLiteral("\uFFFCnet")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = elsewhere.filePath("output.txt");
        auto child = test::SpawnedChild::start(QStringLiteral("sealed-html"), {c.html}, output);
        ASSERT_TRUE(child);
        // A child that opened the FIFO waits for a writer forever; one that
        // opened /dev/zero reads until it is killed.
        ASSERT_TRUE(child->waitForFinished(20000)) << "the conversion hung on a resource it opened";
        EXPECT_TRUE(child->exitedNormally() && child->exitCode() == 0);
        EXPECT_EQ(QString::fromUtf8(child->output()).toStdString(), c.text.toStdString());
        EXPECT_EQ(watch.opened().join(", ").toStdString(), "") << "files named by the markup were opened";
    }
    EXPECT_LT(::accept(server, nullptr, nullptr), 0) << "the http reference was fetched";
    ::close(server);
}

// A resource the document was given is still found; one from anywhere
// else is empty: a blank pixel for a picture (neither the file's contents
// nor Qt's icon for a missing picture), no text for a style sheet.
TEST(SealedTextDocument, OnlyItsOwnResourcesAreFound)
{
    SealedTextDocument document;
    QImage mine(3, 2, QImage::Format_RGB32);
    mine.fill(Qt::blue);
    document.addResource(QTextDocument::ImageResource, QUrl("mine.png"), mine);
    document.addResource(QTextDocument::StyleSheetResource, QUrl("mine.css"), QStringLiteral("p { }"));
    EXPECT_EQ(document.resource(QTextDocument::ImageResource, QUrl("mine.png")).value<QImage>().size(),
              QSize(3, 2));
    EXPECT_EQ(document.resource(QTextDocument::StyleSheetResource, QUrl("mine.css")).toString(), "p { }");

    const QVariant picture =
        document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile("/etc/hostname"));
    ASSERT_EQ(picture.typeId(), QMetaType::QImage);
    EXPECT_EQ(picture.value<QImage>().size(), QSize(1, 1));
    EXPECT_EQ(document.resource(QTextDocument::StyleSheetResource, QUrl("/etc/hostname")).toString(),
              QString());
    EXPECT_EQ(document
                  .resource(QTextDocument::HtmlResource,
                            QUrl("qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png"))
                  .toString(),
              QString());
}

} // namespace
} // namespace lk
