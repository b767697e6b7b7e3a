/*
 * Runs the card set importer on hand-built snapshots against a real library from the fixture and
 * reads the result back through the library's context. A test fills a snapshot, hands it to
 * import() and then finds the new case by its title, so each set within a test has its own title.
 * Pictures and sounds are written to a folder under the environment's temporary directory first,
 * because the snapshot carries only their paths. The save failures come from a subclass that
 * overrides the importer's save step, so everything before the save runs as usual.
 */
#include "cardstore/import/LKStoreCardSetImporter.h"
#include "cardstore/import/LKStoreCardSetSnapshot.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/FakeMediaProbe.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "support/HostilePictures.h"
#include "support/library/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>

using namespace lk;
using namespace lk::cardstore;
using lk::librarytest::LibraryFixture;

namespace {

using Side = LKStoreCardSetSnapshot::Side;
using Note = LKStoreCardSetSnapshot::Note;

class CardStoreCardSetImport : public LibraryFixture
{
protected:
    // The base set-up goes first because the media folder is placed in its environment. If the
    // library fails to open, the fatal failure ends SetUp and gtest does not run the test body.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        media = QDir(environment->paths().temporaryDirectory()).filePath("downloaded");
        QDir().mkpath(media);
    }
    // The file is PNG whatever extension the name has. The picture is one flat colour, so only its
    // size and its being readable matter to the tests.
    QString writeImage(const QString &name, const QSize &size = {300, 200})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = QDir(media).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Writes the bytes as they are, so the name's extension may contradict the content. QFile
    // closes and flushes on leaving the function, which puts the whole content on disk before an
    // import opens the path.
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(media).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // What one import run gave back. The progress values stand in the order in which they were
    // reported, repeats included.
    struct Outcome
    {
        bool success = false;
        Error error;
        QList<double> progress;
    };
    // Makes a new importer for each call, so a second import starts without state from the first.
    // The progress block writes to the local outcome by reference, which holds because the
    // importer is destroyed before the function's caller sees the outcome.
    Outcome import(const LKStoreCardSetSnapshot &snapshot)
    {
        Outcome outcome;
        LKStoreCardSetImporter importer;
        importer.setImportProgressBlock([&](double f) { outcome.progress.append(f); });
        outcome.success =
            importer.importFromSourceObject(QVariant::fromValue(snapshot), library.get(), &outcome.error);
        return outcome;
    }
    // Fetches every manual case and compares titles in memory, exactly and with case. Repeated
    // titles all come back, which is how the tests count the cases an import made.
    QList<LKManualCase *> casesTitled(const QString &title)
    {
        QList<LKManualCase *> found;
        for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKManualCase::EntityName))) {
            auto *manual = dynamic_cast<LKManualCase *>(object);
            if (manual && manual->title() == title)
                found.append(manual);
        }
        return found;
    }
    // A side is its index, its text, a picture path and a sound path. Here both paths stay empty,
    // with the front at index 0 and the back at index 1.
    static Note textNote(const QString &front, const QString &back)
    {
        return Note{{{0, front, {}, {}}, {1, back, {}, {}}}};
    }

    QString media;
};

} // namespace

TEST_F(CardStoreCardSetImport, ReportsEveryTenthNoteAndSkipsNotesWithoutSides)
{
    EXPECT_FALSE(LKStoreCardSetImporter().importsFromFile());
    EXPECT_TRUE(LKStoreCardSetImporter().canImportCases());
    // With a case already at index 0, the imported one has to get index 1, which shows that it is
    // appended and not put in front.
    auto *existing = stack("Mine");
    existing->setOrderIndex(0);
    library->saveAndSync(false);

    LKStoreCardSetSnapshot set;
    // The markup in the title has to survive as plain characters, since the case is looked up by
    // this same string.
    set.title = "Verbs <b>25</b>";
    for (int i = 0; i < 25; ++i)
        set.notes.push_back(textNote(QStringLiteral("front %1").arg(i), QStringLiteral("back %1").arg(i)));
    const Outcome outcome = import(set);
    ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
    // A report comes when the number of notes imported so far is a multiple of ten: 0/25 = 0.0,
    // 10/25 = 0.4 and 20/25 = 0.8. The closing 1.0 follows after the last note.
    EXPECT_EQ(outcome.progress, (QList<double>{0.0, 0.4, 0.8, 1.0}));

    const QList<LKManualCase *> made = casesTitled("Verbs <b>25</b>");
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->orderIndex(), 1) << "last among the user's cases";
    EXPECT_TRUE(made[0]->noteTemplate());
    const QList<LKNote *> notes = made[0]->orderedNotes();
    ASSERT_EQ(notes.size(), 25);
    // Note 3 has to hold the texts numbered 3, so this also checks that the notes keep the
    // snapshot's order.
    const QList<LKNoteFacet *> facets = notes[3]->orderedNoteFacets();
    ASSERT_EQ(facets.size(), 2);
    EXPECT_TRUE(notes[3]->wasInLastImport());
    EXPECT_EQ(facets[0]->scalableText()->plainString(), "front 3");
    EXPECT_TRUE(facets[0]->canBePrompt());
    EXPECT_EQ(facets[1]->scalableText()->plainString(), "back 3");
    EXPECT_FALSE(facets[1]->canBePrompt());
    // The back is no prompt, so the only pairs study the front.
    const QList<LKFacetPermutation *> pairs = notes[3]->facetPermutations();
    EXPECT_EQ(pairs.size(), 2);
    for (LKFacetPermutation *pair : pairs)
        EXPECT_EQ(pair->promptFacet(), facets[0]);

    // Empty notes are skipped and not counted: the count that decides the
    // progress reports stays where it was.
    LKStoreCardSetSnapshot gaps;
    gaps.title = "Gaps";
    // Notes 0 and 5 have no sides, which leaves ten real ones. The count is 0 at notes 0 and 1,
    // giving two reports of 0.0. It is 4 at note 5 and only 9 when the last note is reached, so no
    // report for ten comes before the final 1.0.
    for (int i = 0; i < 12; ++i)
        gaps.notes.push_back(i == 0 || i == 5 ? Note{} : textNote("f", "b"));
    const Outcome second = import(gaps);
    ASSERT_TRUE(second.success);
    EXPECT_EQ(second.progress, (QList<double>{0.0, 0.0, 1.0})) << "notes 1 and 2 both come with 0 imported";
    ASSERT_EQ(casesTitled("Gaps").size(), 1);
    EXPECT_EQ(casesTitled("Gaps")[0]->orderedNotes().size(), 10);
}

TEST_F(CardStoreCardSetImport, MediaArriveWithThumbnailsAndUnreadableOnesAreLeftOut)
{
    // The probe is declared before the scope that installs it, so it is destroyed after it and the
    // facets never see a dead probe.
    FakeMediaProbe probe;
    LKNoteFacet::ScopedMediaProbe scoped(probe);
    const QString picture = writeImage("picture.png");
    // The bytes only resemble a sound file. The length of 2.5 seconds checked below is the one
    // registered with the fake probe, so no real decoding is needed.
    const QString sound = writeBytes("sound.wav", QByteArray("RIFF....WAVEfmt ", 16) + QByteArray(400, '\1'));
    probe.addMedium(sound, 2.5);
    const QString notAnImage = writeBytes("fake.png", "<html>not an image</html>");

    LKStoreCardSetSnapshot set;
    set.title = "Media";
    set.notes.push_back(Note{{{0, "term", {}, sound}, {1, "definition", picture, {}}}});
    set.notes.push_back(
        Note{{{0, "missing", QDir(media).filePath("gone.png"), {}}, {1, "fake", notAnImage, {}}}});
    const Outcome outcome = import(set);
    // A missing file and a file that is no image do not fail the import; only the pictures are
    // dropped.
    ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
    const QList<LKNote *> notes = casesTitled("Media")[0]->orderedNotes();
    ASSERT_EQ(notes.size(), 2);

    const QList<LKNoteFacet *> first = notes[0]->orderedNoteFacets();
    EXPECT_TRUE(first[0]->hasAudio());
    EXPECT_DOUBLE_EQ(first[0]->audioTimeLength(), 2.5);
    EXPECT_FALSE(first[1]->canBePrompt());
    ASSERT_TRUE(first[1]->hasImage());
    ASSERT_TRUE(first[1]->imageThumbnailMediaFile());
    const QImage thumbnail = QImage::fromData(first[1]->imageThumbnailMediaFile()->data());
    // A null image has width and height 0 and would pass this bound, so the check that it is not
    // null is needed as well.
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), LKNoteFacet::ThumbnailSide);
    EXPECT_FALSE(thumbnail.isNull());

    // The sides whose files are gone or are no image keep their text only.
    const QList<LKNoteFacet *> second = notes[1]->orderedNoteFacets();
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0]->scalableText()->plainString(), "missing");
    EXPECT_FALSE(second[0]->hasImage());
    EXPECT_EQ(second[1]->scalableText()->plainString(), "fake");
    EXPECT_FALSE(second[1]->hasImage());

    // The downloaded files are the browser's to delete.
    EXPECT_TRUE(QFile::exists(picture));
}

TEST_F(CardStoreCardSetImport, DownloadedPicturesGoThroughTheImageIntake)
{
    // A local picture that a downloaded vector picture could draw.
    const QString secret = writeImage("secret.png", {16, 16});
    // One downloaded picture and what should become of it. The type is the one expected in the
    // library, which may differ from the type of the download.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *type; // nullptr: left out
    };
    // The first three have to be refused: a vector picture under a PNG name, and two files whose
    // declared sizes are extreme, the PNG's being 30000 by 30000 or 900 million pixels. The last
    // two are real 30 by 20 pictures; the JPEG stays "jpg" while the BMP is stored as "png".
    const Case cases[] = {
        {"vector.png", lk::test::svgNamingLocalFile(secret), nullptr},
        {"banner.bmp", lk::test::bmpDeclaring(2, 458754), nullptr},
        {"huge.png", lk::test::pngDeclaring(30000, 30000), nullptr},
        {"photo.jpg", lk::test::encodedPicture(lk::test::gradientPicture(30, 20), "jpeg"), "jpg"},
        {"scan.bmp", lk::test::encodedPicture(lk::test::gradientPicture(30, 20), "bmp"), "png"},
    };
    LKStoreCardSetSnapshot set;
    set.title = "Pictures";
    for (const Case &c : cases)
        set.notes.push_back(Note{{{0, c.name, writeBytes(c.name, c.bytes), {}}, {1, "back", {}, {}}}});
    const Outcome outcome = import(set);
    ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
    const QList<LKNote *> notes = casesTitled("Pictures")[0]->orderedNotes();
    // The loop below pairs note i with case i, so the counts must agree before anything is
    // indexed.
    ASSERT_EQ(notes.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        LKNoteFacet *front = notes[i]->orderedNoteFacets()[0];
        EXPECT_EQ(front->scalableText()->plainString(), QString::fromLatin1(c.name));
        // Fatal on purpose, because the checks after it use the image's media file, which a side
        // without a picture does not have.
        ASSERT_EQ(front->hasImage(), c.type != nullptr);
        if (!c.type)
            continue;
        EXPECT_EQ(front->imageMediaFile()->type(), QString::fromLatin1(c.type));
        // Even the JPEG, whose type does not change, must not be stored byte for byte as it was
        // downloaded. The next check shows that its size in pixels is kept all the same.
        EXPECT_NE(front->imageMediaFile()->data(), c.bytes);
        EXPECT_EQ(QImage(front->imagePath()).size(), QSize(30, 20));
    }
}

TEST_F(CardStoreCardSetImport, EmptyAndRepeatedSetsMakeCasesAndOtherSourcesAreRefused)
{
    // A set without notes is still a success and leaves an empty case behind, not an error.
    LKStoreCardSetSnapshot empty;
    empty.title = "Empty";
    EXPECT_TRUE(import(empty).success);
    ASSERT_EQ(casesTitled("Empty").size(), 1);
    EXPECT_TRUE(casesTitled("Empty")[0]->orderedNotes().isEmpty());

    LKStoreCardSetSnapshot twice;
    // Importing the same set twice must give two cases, not one merged or replaced case.
    twice.title = QString(10000, QChar('t'));
    twice.notes.push_back(textNote("a", "b"));
    EXPECT_TRUE(import(twice).success);
    EXPECT_TRUE(import(twice).success);
    EXPECT_EQ(casesTitled(twice.title).size(), 2) << "the long title is kept whole";

    // Anything but a snapshot is refused with a clear error.
    LKStoreCardSetImporter importer;
    // The library passed here is a working one, so the refusal can only come from the type of the
    // source.
    Error error;
    EXPECT_FALSE(importer.importFromSourceObject(QString("a card set"), library.get(), &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
}

namespace {

// The save of the import's child context fails as the case says.
class FailingSaveImporter : public LKStoreCardSetImporter
{
public:
    // The three ways in which a save can go wrong: false with the error filled in, false with the
    // error left untouched, and an exception.
    enum class Failure
    {
        WithError,
        WithoutError,
        Throws,
    };
    explicit FailingSaveImporter(Failure failure) : m_failure(failure) {}

protected:
    // Does not call the base class, so the child context is never saved. The caller may pass no
    // error object, hence the check before writing to it. The exception has to be caught inside
    // the importer, since the test expects a plain false from it.
    bool saveImportedNotes(ManagedObjectContext &, Error *error) override
    {
        switch (m_failure) {
        case Failure::WithError:
            if (error)
                *error = Error::withDescription(QStringLiteral("TestDomain"), 7,
                                                QStringLiteral("The disk is full."));
            return false;
        case Failure::WithoutError:
            return false;
        case Failure::Throws:
            throw std::runtime_error("the store went away");
        }
        // Each listed value leaves the switch by itself; this return covers the path after it so
        // that the function ends with a value.
        return false;
    }

private:
    Failure m_failure;
};

} // namespace

// A failed save ends the import with an error the sheet can show, leaves
// nothing of the set in the library, and leaves the downloaded files to
// the browser, which deletes them.
TEST_F(CardStoreCardSetImport, AFailedSaveImportsNothingAndReportsAnError)
{
    struct Case
    {
        FailingSaveImporter::Failure failure;
        QString description; // empty: the importer's own
    };
    const QList<Case> cases = {
        {FailingSaveImporter::Failure::WithError, QStringLiteral("The disk is full.")},
        {FailingSaveImporter::Failure::WithoutError, QString()},
        {FailingSaveImporter::Failure::Throws, QString()},
    };
    const QString picture = writeImage("picture.png");
    LKStoreCardSetSnapshot set;
    // All rounds share this title, since none of them may leave a case. A leftover from one round
    // would also show in the next.
    set.title = "Never saved";
    for (int i = 0; i < 3; ++i)
        set.notes.push_back(Note{{{0, QStringLiteral("front %1").arg(i), {}, {}}, {1, "back", picture, {}}}});
    for (const Case &c : cases) {
        // The import() helper builds the ordinary importer, so its steps are repeated here with
        // the failing one. The error is new in each round and cannot carry a description over from
        // the one before.
        FailingSaveImporter importer(c.failure);
        QList<double> progress;
        importer.setImportProgressBlock([&](double f) { progress.append(f); });
        Error error;
        EXPECT_FALSE(importer.importFromSourceObject(QVariant::fromValue(set), library.get(), &error));
        if (c.description.isEmpty())
            EXPECT_TRUE(
                error.localizedDescription().startsWith("The downloaded notes could not be imported."))
                << error.toString().toStdString();
        else
            EXPECT_EQ(error.localizedDescription(), c.description);
        ASSERT_FALSE(progress.isEmpty());
        // Progress reaches 1.0 on failure too, so whoever shows it is not left with an unfinished
        // bar.
        EXPECT_EQ(progress.last(), 1.0);
        EXPECT_TRUE(casesTitled("Never saved").isEmpty());
        // Counting notes directly also catches notes left behind without a case, which the search
        // by title would miss.
        EXPECT_EQ(context()->executeFetchRequest(FetchRequest(LKNote::EntityName)).size(), 0);
        EXPECT_TRUE(QFile::exists(picture)) << "the browser, not the importer, deletes the downloads";
    }
    // The library still takes the next import.
    EXPECT_TRUE(import(set).success);
    // Exactly one case, so the three failed attempts did not turn up with this later save.
    ASSERT_EQ(casesTitled("Never saved").size(), 1);
    EXPECT_EQ(casesTitled("Never saved")[0]->orderedNotes().size(), 3);
}
