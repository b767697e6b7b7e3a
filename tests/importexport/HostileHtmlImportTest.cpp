/*
 * Imports a study archive and a delimited text file whose HTML fields point at a bait folder, then
 * checks that nothing in the folder was opened and that the text still arrived. Both traps are set
 * before the first import: an inotify watch on the folder and a thread that probes the FIFO. The
 * thread is stopped before the watch is read, so the verdict covers both imports. The bait itself
 * is written during set-up, before the watch exists, and so raises no event.
 */
#include "importexport/LKImporterRegistry.h"

#include "ZipTestSupport.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "support/library/LibraryFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// HTML in imported files names local files in every way markup can; the
// import must bring the text in and open none of them.
class ImportExportHostileHtml : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkpath(bait()));
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        QFile css(bait() + "/style.css");
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("p { color: red }");
        css.close();
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo()).constData(), 0600), 0);
    }

    QString bait() const { return temp.filePath("bait"); }
    QString fifo() const { return bait() + "/pipe"; }

    // Markup naming the bait folder's FIFO and file as a style sheet, a
    // link, a picture and a background.
    QString hostile(const QString &text) const
    {
        // The bait path is absolute, so this gives a URL with three slashes. The markup mixes such
        // URLs with plain paths, to catch a loader that follows only one of the two.
        const QString url = QStringLiteral("file://") + bait();
        return "<style>@import url(" + url + "/pipe); @import \"" + bait() + "/style.css\";</style>" +
               "<link rel=\"stylesheet\" href=\"" + fifo() + "\"/>" + "<p style=\"background: url(" + url +
               "/style.css)\">" + text + "<img src=\"" + url + "/pipe\"></p>";
    }

    // The importer is chosen by the text after the last dot, such as "studyarch". With no importer
    // for it the answer is false and the error stays untouched.
    bool importFile(const QString &path, bool html, Error *error)
    {
        std::unique_ptr<LKImporter> importer =
            LKImporterRegistry::standard().importerForFileType(QFileInfo(path).suffix());
        if (!importer)
            return false;
        importer->setImportTextAsHTML(html);
        return importer->importFromPath(path, library.get(), error);
    }

    QStringList plainTexts()
    {
        QStringList texts;
        for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKNote::EntityName))) {
            for (LKNoteFacet *facet : static_cast<LKNote *>(object)->orderedNoteFacets()) {
                if (facet->scalableText())
                    texts.append(facet->scalableText()->plainString().trimmed());
            }
        }
        // The fetch asks for no order, so sorting makes the comparison repeatable.
        texts.sort();
        return texts;
    }

    QTemporaryDir temp;
};

TEST_F(ImportExportHostileHtml, HtmlFieldsComeInAsTextAndOpenNothing)
{
    struct Case
    {
        const char *name;
        QString file;
        bool htmlOption;
    };
    const QString studyArchive = temp.filePath("hostile.studyarch");
    {
        QByteArray csv = "1 HTML,2 Text\n";
        // Inside a quoted CSV field a quote is written twice: rel="stylesheet" becomes
        // rel=""stylesheet"".
        csv += "\"" + hostile("Hola").replace("\"", "\"\"").toUtf8() + "\",Hello\n";
        ASSERT_TRUE(writeRawZip(studyArchive, {{"Archive/Groups/Spanish/Data.csv", csv}}));
    }
    const QString delimited = temp.filePath("hostile.csv");
    {
        QFile file(delimited);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\"" + hostile("Bonjour").replace("\"", "\"\"").toUtf8() + "\",Good day\n");
    }
    const Case cases[] = {
        {"a study archive's HTML column", studyArchive, false},
        {"delimited text read as HTML", delimited, true},
    };

    // Non-blocking, so that the read at the end returns at once when no event has come.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(bait()).constData(), IN_OPEN | IN_ACCESS), 0);
    // A reader of the FIFO would wait for a writer for ever: the watchdog
    // notices one (an open for writing succeeds only while a reader waits),
    // lets it go, and fails the test.
    std::atomic<bool> done{false};
    std::atomic<bool> fifoOpened{false};
    std::thread watchdog([&] {
        while (!done) {
            // With no reader on the FIFO this open fails, and a failed open raises no inotify
            // event, so the probing does not trip the watch.
            const int fd = ::open(QFile::encodeName(fifo()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fifoOpened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // Must not be a fatal assertion: returning before the join would destroy a running thread
        // and end the whole program.
        EXPECT_TRUE(importFile(c.file, c.htmlOption, &error)) << error.toString().toStdString();
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(fifoOpened) << "the FIFO the markup names was opened";
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "a file the markup names was opened";
    ::close(watch);
    // U+FFFC is the object replacement character: it stands where the picture was, although the
    // picture was not loaded.
    EXPECT_EQ(plainTexts(), (QStringList{"Bonjour\uFFFC", "Good day", "Hello", "Hola\uFFFC"}));
}

} // namespace
} // namespace lk::importexporttest
