/*
 * Exports the slides of known notes as image files and compares names, sizes, formats, colours,
 * file modes and errors. The first tests ask the exporter for names and sizes alone. The fixture
 * tests then call exportNotes through run, which records progress, and read the written files
 * back. The last test goes through the export sheet, whose queue answers in a callback, so it must
 * pump events until the result arrives. A size outside the exporter's table throws on a direct
 * call but reaches the sheet's callback as an Error.
 */
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/slides/LKSlideExporter.h"

#include "foundation/MainExecutor.h"
#include "importexport/SlidePrintFixture.h"
#include "objectstore/FetchRequest.h"
#include "study/slideshow/LKSlideshow.h"

#include <QComboBox>
#include <QImageReader>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

TEST(ImportExportSlideNames, DigitsGrowWithTheSlideCount)
{
    struct Case
    {
        int index;
        int count;
        const char *extension;
        const char *name;
    };
    // The number has one digit for a single slide, two up to 10 slides, three up to 100 and four
    // at 101, so the cases sit on both sides of each step. As the index stays below the count, a
    // leading zero remains except when there is one slide.
    const QList<Case> cases = {
        {0, 1, "jpeg", "Slide 0.jpeg"},        {0, 2, "png", "Slide 00.png"},
        {9, 10, "jpeg", "Slide 09.jpeg"},      {0, 11, "jpeg", "Slide 000.jpeg"},
        {10, 11, "png", "Slide 010.png"},      {99, 100, "jpeg", "Slide 099.jpeg"},
        {100, 101, "jpeg", "Slide 0100.jpeg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LKSlideExporter::fileNameForSlide(c.index, c.count, QString::fromLatin1(c.extension)),
                  QString::fromLatin1(c.name))
            << c.index << " of " << c.count;
}

TEST(ImportExportSlideNames, SizesFollowTheTableAndRefuseOthers)
{
    // The key is the height. The width cannot be worked out from it, as the shapes differ: 480
    // gives 4:3 and 720 gives 16:9.
    const QList<QPair<int, QSize>> table = {{320, {480, 320}},   {480, {640, 480}},  {600, {800, 600}},
                                            {720, {1280, 720}},  {768, {1024, 768}}, {1050, {1680, 1050}},
                                            {1080, {1920, 1080}}};
    for (const auto &[height, size] : table)
        EXPECT_EQ(LKSlideExporter::sizeForSlideDimensions(height), size) << height;
    // Zero, a negative, one past an entry, and 1024, which the table has only as a width.
    for (int bad : {0, -600, 601, 1024}) {
        try {
            LKSlideExporter::sizeForSlideDimensions(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const LKException &e) {
            EXPECT_EQ(e.reason(), "Invalid dimension in sizeForSlideDimensions:");
        }
    }
    LKSlideExporter exporter;
    EXPECT_EQ(exporter.exportType(), "jpeg");
    exporter.setImageType(LKSlideExporter::PNG);
    EXPECT_EQ(exporter.exportType(), "png");
    EXPECT_TRUE(exporter.exportsToDirectory());
}

class ImportExportSlideExport : public SlidePrintFixture
{
protected:
    QString folder(const QString &name)
    {
        const QString path = temp.filePath(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a string.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    bool run(LKSlideExporter &exporter, const QList<LKNote *> &notes, const QString &path, Error *error)
    {
        exporter.setProgressUpdateBlock([this](double f) { progress.append(f); });
        return exporter.exportNotes(notes, context(), path, error);
    }
    // Filled by the block that run installs and not cleared between runs, so it holds the values
    // of a test's exports in order.
    QList<double> progress;
};

TEST_F(ImportExportSlideExport, WritesEverySlideOfTheNotesNumberedAtTheChosenSize)
{
    const QList<LKNote *> notes = colouredNotes(6);
    const qint64 slideshowsBefore = countOf(LKSlideshow::EntityName);
    const QString out = folder("jpeg");
    LKSlideExporter exporter;
    exporter.setDimensions(320);
    Error error;
    ASSERT_TRUE(run(exporter, notes, out, &error)) << error.toString().toStdString();

    const QStringList files = filesIn(out);
    // Two-facet notes merged on slides: a slide for each facet revealed.
    const int count = int(files.size());
    ASSERT_EQ(count, 12) << files.join(", ").toStdString();
    // filesIn sorts by name, and the zero padding makes that the slide order, so files[i] is slide
    // i.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(files[i], LKSlideExporter::fileNameForSlide(i, count, "jpeg"));
    EXPECT_EQ(files.first(), "Slide 000.jpeg");

    // Each file is a real JPEG of the size, in its note's colour: two slides
    // per note, in the order of the notes.
    for (int i = 0; i < count; ++i) {
        QImageReader reader(QDir(out).filePath(files[i]));
        EXPECT_EQ(reader.format(), "jpeg");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << files[i].toStdString();
        EXPECT_EQ(image.size(), QSize(480, 320));
        // Six pixels in from the left at mid height lies on the background, beside the text. i / 2
        // maps files 0 and 1 to note 0, and files 10 and 11 to note 5. near's tolerance of 40
        // takes up the JPEG loss.
        const QColor sampled = image.pixelColor(6, image.height() / 2);
        EXPECT_TRUE(near(sampled, noteColor(i / 2)))
            << files[i].toStdString() << " " << sampled.name().toStdString();
    }
    // 0, then whenever the slides left are a multiple of 5 (10, 5, 0), then 1.
    EXPECT_EQ(progress, (QList<double>{0.0, 1.0 - 10.0 / 12, 1.0 - 5.0 / 12, 1.0, 1.0}));
    EXPECT_EQ(countOf(LKSlideshow::EntityName), slideshowsBefore) << "the temporary slideshow is gone";
    // Building and removing the temporary slideshow must not leave unsaved changes in the context,
    // where a later save would pick them up.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(ImportExportSlideExport, PngAndOneSlideNamesAndLargeSizes)
{
    LKNote *note = noteWithFacets(1, "single");
    // colouredNotes saves for its callers; a note made directly has to be saved here.
    library->saveAndSync(false);
    const QString out = folder("png");
    LKSlideExporter exporter;
    exporter.setImageType(LKSlideExporter::PNG);
    exporter.setDimensions(1080);
    Error error;
    ASSERT_TRUE(run(exporter, {note}, out, &error)) << error.toString().toStdString();
    ASSERT_EQ(filesIn(out), QStringList{"Slide 0.png"});
    QImageReader reader(QDir(out).filePath("Slide 0.png"));
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(1920, 1080));
}

TEST_F(ImportExportSlideExport, SlideImagesTakeTheModeTheUmaskGives)
{
    LKNote *note = noteWithFacets(1, "single");
    library->saveAndSync(false);
    // The umask belongs to the whole process, so the old value is kept and put back after the
    // loop.
    const mode_t saved = ::umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
        ::umask(mask);
        const QString out = folder(QStringLiteral("umask%1").arg(mask, 0, 8));
        LKSlideExporter exporter;
        Error error;
        ASSERT_TRUE(run(exporter, {note}, out, &error)) << error.toString().toStdString();
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(QDir(out).filePath("Slide 0.jpeg")).constData(), &st), 0);
        // The umask takes bits away from 0666: 022 leaves 0644, 027 leaves 0640, 077 leaves 0600
        // and 002 leaves 0664. Masking with 07777 drops the file type bits of st_mode.
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
    ::umask(saved);
}

TEST_F(ImportExportSlideExport, NothingToExportAndABadSizeWriteNothing)
{
    const QString out = folder("none");
    LKSlideExporter exporter;
    Error error;
    // Exporting no notes counts as a success with nothing done, not as an error.
    EXPECT_TRUE(run(exporter, {}, out, &error));
    EXPECT_TRUE(filesIn(out).isEmpty());
    EXPECT_TRUE(progress.isEmpty()) << "no progress without notes";

    // A stored size outside the table: the exception the sheet reports,
    // before a slideshow is built or a file written.
    const QList<LKNote *> notes = colouredNotes(2);
    exporter.setDimensions(333);
    try {
        run(exporter, notes, out, &error);
        ADD_FAILURE() << "a bad size was accepted";
    } catch (const LKException &e) {
        EXPECT_EQ(e.reason(), "Invalid dimension in sizeForSlideDimensions:");
    }
    EXPECT_TRUE(filesIn(out).isEmpty());
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(ImportExportSlideExport, AFailedWriteFailsNamingTheFileAndKeepsEarlierOnes)
{
    const QList<LKNote *> notes = colouredNotes(3); // 6 slides: "Slide 00" to "Slide 05"
    const QString out = folder("blocked");
    // A folder where a file must go cannot be replaced, even by root.
    ASSERT_TRUE(QDir(out).mkdir("Slide 03.jpeg"));
    // An old file of the same name is replaced whole.
    {
        QFile old(QDir(out).filePath("Slide 00.jpeg"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
    }
    LKSlideExporter exporter;
    Error error;
    EXPECT_FALSE(run(exporter, notes, out, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(error.localizedDescription().contains("Slide 03.jpeg")) << error.toString().toStdString();
    EXPECT_EQ(error.domain(), "LKErrorDomain");
    // Slide 00 held plain text before, so loading it as a picture shows that it was replaced. 800
    // by 600 is the table's size for 600, which this exporter uses without a call to
    // setDimensions.
    for (const char *name : {"Slide 00.jpeg", "Slide 01.jpeg", "Slide 02.jpeg"}) {
        const QImage image(QDir(out).filePath(name));
        EXPECT_EQ(image.size(), QSize(800, 600)) << name << " is complete";
    }
    EXPECT_TRUE(QFileInfo(QDir(out).filePath("Slide 03.jpeg")).isDir());
    EXPECT_EQ(QDir(out).entryList({"*.tmp", ".*"}, QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file is left";
}

TEST_F(ImportExportSlideExport, RunsOnTheSheetsExportQueueWithTheChosenSize)
{
    LKManualCase *deck = stack("Deck");
    colouredNote(0, deck, true);
    colouredNote(1, deck);
    library->saveAndSync(false);
    LKExportViewController sheet;
    sheet.setLibrary(library.get());
    sheet.setSelectedCases({deck});
    sheet.showExportSheet();
    ASSERT_TRUE(sheet.formatPopUp()->findData(6u) >= 0) << "PNG slides are offered";
    sheet.setExportFormat(6);
    sheet.setImageDimensions(480);
    ASSERT_TRUE(sheet.imageSizePopUp());
    EXPECT_EQ(sheet.imageSizePopUp()->currentData().toInt(), 480);
    // Cancelling the sheet keeps the chosen format and size, which exportToPath then uses: the
    // files below are 640 by 480, the entry for 480.
    sheet.cancel();

    struct Run
    {
        int calls = 0;
        bool success = false;
        Error error;
    };
    auto exportTo = [&](const QString &path) {
        Run result;
        sheet.exportToPath(path, {}, [&](bool ok, const Error &error) {
            ++result.calls;
            result.success = ok;
            result.error = error;
        });
        // An idle queue alone is not enough, since the callback may still be due, and it writes to
        // the local result, which must outlive it. runMainQueue then gives a second, unwanted
        // callback the chance to show up in calls.
        EXPECT_TRUE(pumpEventsUntil([&] { return sheet.exportQueueIsIdle() && result.calls > 0; }, 60000));
        runMainQueue();
        return result;
    };
    const QString out = folder("sheet");
    Run ok = exportTo(out);
    EXPECT_EQ(ok.calls, 1);
    EXPECT_TRUE(ok.success) << ok.error.toString().toStdString();
    const QStringList files = filesIn(out);
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(QImageReader(QDir(out).filePath(files[0])).size(), QSize(640, 480));
    // The picture's red half lies above its blue half on the slides that
    // show it.
    int withPicture = 0;
    for (const QString &name : files) {
        const QImage image(QDir(out).filePath(name));
        // The first row in which each colour is found, or -1 for none. A slide with neither has no
        // picture and is passed over; one with a single colour fails the checks below.
        int redY = -1, blueY = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                if (redY < 0 && near(c, Qt::red, 30))
                    redY = y;
                if (blueY < 0 && near(c, Qt::blue, 30))
                    blueY = y;
            }
        }
        if (redY < 0 && blueY < 0)
            continue;
        ++withPicture;
        EXPECT_GE(redY, 0) << name.toStdString();
        EXPECT_GT(blueY, redY) << name.toStdString();
    }
    // Without this, a picture drawn nowhere would make the loop pass over every file and the test
    // succeed.
    EXPECT_GE(withPicture, 1) << "the picture is drawn";

    // A size that is not in the table: the sheet's unexpected error, no files.
    sheet.setImageDimensions(333);
    const QString bad = folder("bad");
    Run failed = exportTo(bad);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error.localizedDescription(), "An unexpected error occurred during the export.");
    EXPECT_TRUE(filesIn(bad).isEmpty());
}

} // namespace
} // namespace lk::importexporttest
