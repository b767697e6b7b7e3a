/*
 * Exercises one facet of a note and the media attached to it: images with thumbnails, videos with
 * posters, and audio. Small files in a temporary directory go in through the facet, and the tests
 * then look at the media objects, their bytes and their cached paths. A fake probe stands in for
 * reading real video, answering by path and recording the frame requests it gets. Later tests
 * cover view time, emptiness, duplication and the pairs of the owning note. The last one follows
 * the background colour through copies and a reload from the store.
 */
#include "NotesFixture.h"

#include "foundation/Logging.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacetBatch.h"
#include "model/graphics/FakeMediaProbe.h"
#include "model/transformers/LKColorToRGBAValueTransformer.h"
#include "support/HostilePictures.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <optional>

namespace lk::notestest {

// Fixture with one usable file per kind of medium, a path with no file behind it, and a probe that
// knows the video and the audio. The note and its facet are made on first use, so a test that
// builds its own notes is not burdened with them.
class LKNoteFacetTest : public NotesFixture
{
protected:
    void SetUp() override
    {
        NotesFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // these files.
        ASSERT_TRUE(files.isValid());
        QImage picture(200, 100, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        imageFile = files.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.save(imageFile));
        // The bytes need not be real media, since durations and frames come from the probe. They
        // must not be empty, though, because an empty file is refused on import.
        videoFile = writeFile(QStringLiteral("clip.mp4"), "not really a video");
        audioFile = writeFile(QStringLiteral("sound.m4a"), "not really audio");
        // Just a path; nothing is written there.
        missingFile = files.filePath(QStringLiteral("missing.png"));
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::blue);
        // The video has a frame to make a poster from; the audio has a duration alone.
        probe.addMedium(videoFile, 8.0, frame);
        probe.addMedium(audioFile, 12.5);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile closes as it goes out of scope, so the bytes are on disk when the caller gets
        // the path.
        return path;
    }
    // Returns the same facet on later calls. It also sets m_note, which stays null until then, so
    // a test must call this before it touches m_note.
    LKNoteFacet *facet()
    {
        if (!m_note)
            m_note = noteWithFacets({Flags{}});
        return m_note->orderedNoteFacets().first();
    }
    qsizetype mediaFileCount()
    {
        qsizetype count = 0;
        // Objects already marked as deleted may still be among the results and are left out of the
        // count.
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKMediaFile::EntityName)))
            count += object->isDeleted() ? 0 : 1;
        return count;
    }

    QTemporaryDir files;
    QString imageFile, videoFile, audioFile, missingFile;
    FakeMediaProbe probe;
    // Declared after the probe on purpose: members are destroyed in reverse order, so this scope
    // ends while the probe it refers to still exists.
    LKNoteFacet::ScopedMediaProbe scopedProbe{probe};
    LKNote *m_note = nullptr;
};

TEST_F(LKNoteFacetTest, ANewFacetHasAnEmptyBlackTextOnWhite)
{
    LKNote *note = insert<LKNote>();
    LKNoteFacet *first = note->addNoteFacet();
    ASSERT_NE(first->scalableText(), nullptr);
    EXPECT_EQ(first->backgroundColor().value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(first->scalableText()->textColor().value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(first->isEmpty());
    EXPECT_EQ(first->parentForIndexing(), note);
    // Having no content does not by itself make a facet one to delete.
    EXPECT_FALSE(first->shouldDelete());
}

TEST_F(LKNoteFacetTest, AnImageReplacesAVideoAndItsPoster)
{
    ASSERT_TRUE(facet()->addVideoFileAtPath(videoFile, 8.0));
    // The pointers are kept so that the objects can be asked below whether they were deleted, once
    // the facet no longer leads to them.
    LKMediaFile *video = facet()->videoMediaFile();
    LKMediaFile *poster = facet()->videoPosterMediaFile();
    ASSERT_NE(video, nullptr);
    ASSERT_NE(poster, nullptr);
    // The poster is stored as PNG, whereas the video keeps the type of its file.
    EXPECT_EQ(poster->type(), QStringLiteral("png"));
    EXPECT_EQ(video->type(), QStringLiteral("mp4"));
    EXPECT_EQ(facet()->videoTimeLength(), 8.0);

    ASSERT_TRUE(facet()->addImageFileAtPath(imageFile));
    EXPECT_EQ(facet()->videoMediaFile(), nullptr);
    EXPECT_EQ(facet()->videoPosterMediaFile(), nullptr);
    EXPECT_TRUE(video->isDeleted());
    EXPECT_TRUE(poster->isDeleted());
    ASSERT_NE(facet()->imageMediaFile(), nullptr);
    ASSERT_NE(facet()->imageThumbnailMediaFile(), nullptr);
    EXPECT_TRUE(facet()->hasVisualMedia());

    // And a video replaces the image and its thumbnail.
    LKMediaFile *image = facet()->imageMediaFile();
    LKMediaFile *thumbnail = facet()->imageThumbnailMediaFile();
    ASSERT_TRUE(facet()->addVideoFileAtPath(videoFile, 8.0));
    EXPECT_TRUE(image->isDeleted());
    EXPECT_TRUE(thumbnail->isDeleted());
    EXPECT_FALSE(facet()->hasImage());
    EXPECT_TRUE(facet()->hasVideo());
    // What remains is the second video and its poster; the first pair, the image and the thumbnail
    // no longer count.
    EXPECT_EQ(mediaFileCount(), 2);
}

TEST_F(LKNoteFacetTest, AFileThatCannotBeReadLeavesTheCurrentMediaInPlace)
{
    ASSERT_TRUE(facet()->addImageFileAtPath(imageFile));
    ASSERT_TRUE(facet()->addAudioFileAtPath(audioFile, 12.5));
    LKMediaFile *image = facet()->imageMediaFile();
    LKMediaFile *thumbnail = facet()->imageThumbnailMediaFile();
    LKMediaFile *audio = facet()->audioMediaFile();
    // This file exists but holds nothing, a different failure from a file that is missing.
    const QString empty = writeFile(QStringLiteral("empty.png"), {});

    SystemLogCapture log;
    EXPECT_FALSE(facet()->addImageFileAtPath(missingFile));
    EXPECT_FALSE(facet()->addImageFileAtPath(empty));
    EXPECT_FALSE(facet()->addVideoFileAtPath(missingFile, 3));
    EXPECT_FALSE(facet()->addAudioFileAtPath(missingFile, 3));

    // Comparing pointers shows that the old objects were kept, not removed and made again from the
    // same content.
    EXPECT_EQ(facet()->imageMediaFile(), image);
    EXPECT_EQ(facet()->imageThumbnailMediaFile(), thumbnail);
    EXPECT_EQ(facet()->audioMediaFile(), audio);
    EXPECT_FALSE(image->isDeleted() || thumbnail->isDeleted() || audio->isDeleted());
    // One line per refused call above; count() matches whole lines.
    EXPECT_EQ(log.lines().count(QStringLiteral("Failed to import data")), 4);
}

TEST_F(LKNoteFacetTest, AnImageFileIsStoredAsANewEncodingOfItsPixelsOrRefused)
{
    using namespace test;
    const QImage source = gradientPicture(40, 30);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *type; // nullptr: refused
        QByteArray storedFormat;
    };
    // The stored type follows the content, not the file name. A JPEG keeps its extension as
    // written where that fits (JPG) and becomes jpg where the name says png, and a BMP is stored
    // as PNG. The last three rows are refused: a vector picture, and two pictures whose declared
    // sizes are not accepted, one of them 2 by 458754.
    const Case cases[] = {
        {"photo.JPG", encodedPicture(source, "jpeg"), "JPG", "jpeg"},
        {"scan.bmp", encodedPicture(source, "bmp"), "png", "png"},
        {"named.png", encodedPicture(source, "jpeg"), "jpg", "jpeg"}, // the content decides
        {"vector.png", svgNamingLocalFile(imageFile), nullptr, {}},
        {"banner.bmp", bmpDeclaring(2, 458754), nullptr, {}},
        {"huge.png", pngDeclaring(30000, 30000), nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same good picture, so a refusal has something to leave in place
        // and the result of an earlier row cannot pass for this one.
        ASSERT_TRUE(facet()->addImageFileAtPath(imageFile));
        LKMediaFile *before = facet()->imageMediaFile();
        const bool taken = facet()->addImageFileAtPath(writeFile(QString::fromLatin1(c.name), c.bytes));
        ASSERT_EQ(taken, c.type != nullptr);
        LKMediaFile *image = facet()->imageMediaFile();
        ASSERT_NE(image, nullptr);
        if (!taken) {
            // The facet keeps what it had.
            EXPECT_EQ(image, before);
            EXPECT_FALSE(before->isDeleted());
            continue;
        }
        EXPECT_EQ(image->type(), QString::fromLatin1(c.type));
        // Even where the format stays the same, the stored bytes differ from those of the file,
        // because the pixels are encoded anew.
        EXPECT_NE(image->data(), c.bytes);
        EXPECT_EQ(QImage::fromData(image->data(), c.storedFormat.constData()).size(), QSize(40, 30));
        EXPECT_TRUE(facet()->imagePath().endsWith(QLatin1Char('.') + QString::fromLatin1(c.type)));
        ASSERT_NE(facet()->imageThumbnailMediaFile(), nullptr);
    }
}

TEST_F(LKNoteFacetTest, ImportedImageBytesAreTakenAnewAndRefusedOnesRemoved)
{
    using namespace test;
    // One facet per situation: a picture to convert with a bad thumbnail, a bad picture with a
    // good thumbnail, and a good video with a bad poster. The media go in by key, which stores the
    // bytes as given; that is how a picture the intake would refuse gets into a facet here.
    LKNote *note = noteWithFacets({Flags{}, Flags{}, Flags{}});
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    const QByteArray svg = svgNamingLocalFile(imageFile);
    const QByteArray png = encodedPicture(gradientPicture(30, 20), "png");
    // A picture stored as a BMP with a thumbnail that is a vector picture.
    facets[0]->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey,
                                  encodedPicture(gradientPicture(30, 20), "bmp"), QStringLiteral("bmp"), 0);
    facets[0]->addMediaFileForKey(LKNoteFacet::ImageThumbnailMediaFileKey, svg, QStringLiteral("png"), 0);
    // A vector picture as the image, with a good thumbnail.
    facets[1]->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey, svg, QStringLiteral("svg"), 0);
    facets[1]->addMediaFileForKey(LKNoteFacet::ImageThumbnailMediaFileKey, png, QStringLiteral("png"), 0);
    // Stored bytes the intake refuses make no thumbnail either.
    EXPECT_TRUE(facets[1]->makeThumbnail().isEmpty());
    // A video whose poster is a vector picture.
    facets[2]->addMediaFileForKey(LKNoteFacet::VideoMediaFileKey, videoFile, 8.0);
    facets[2]->addMediaFileForKey(LKNoteFacet::VideoPosterMediaFileKey, svg, QStringLiteral("png"), 0);
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    // The probe answers by path, and the stored video is read from its own path rather than from
    // videoFile. Without this entry there would be no frame for the new poster.
    probe.addMedium(facets[2]->videoPath(), 8.0, frame);

    SystemLogCapture log;
    for (LKNoteFacet *facet : facets) {
        // The intake has to run first. It removes the refused thumbnail and poster, and the next
        // call fills the gaps. The other way round, the bad ones would still be there and count as
        // already made.
        facet->takeImagesThroughIntake();
        facet->generateMediaRepresentations();
    }

    ASSERT_NE(facets[0]->imageMediaFile(), nullptr);
    EXPECT_EQ(facets[0]->imageMediaFile()->type(), QStringLiteral("png"));
    EXPECT_EQ(QImage::fromData(facets[0]->imageMediaFile()->data(), "png").size(), QSize(30, 20));
    ASSERT_NE(facets[0]->imageThumbnailMediaFile(), nullptr);
    EXPECT_EQ(QImage::fromData(facets[0]->imageThumbnailMediaFile()->data(), "png").size(), QSize(30, 20));

    EXPECT_FALSE(facets[1]->hasImage());
    // The thumbnail was good, but it goes along with the image it belonged to.
    EXPECT_EQ(facets[1]->imageThumbnailMediaFile(), nullptr);

    EXPECT_TRUE(facets[2]->hasVideo());
    ASSERT_NE(facets[2]->videoPosterMediaFile(), nullptr);
    // The facet has a poster again, made from the probe's 64 x 48 blue frame instead of the vector
    // picture.
    EXPECT_NE(facets[2]->videoPosterMediaFile()->data(), svg);
    EXPECT_EQ(QImage::fromData(facets[2]->videoPosterMediaFile()->data(), "png").size(), QSize(64, 48));
    // The thumbnail of the first facet, the image of the second and the poster of the third. The
    // BMP was converted, not left out, so it adds no line.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Left out an imported picture")).size(), 3);
}

TEST_F(LKNoteFacetTest, TheThumbnailFitsTheBoxAndIsMadeOnce)
{
    // Adding by key makes no thumbnail, unlike addImageFileAtPath, so the generation can be
    // watched on its own.
    ASSERT_NE(facet()->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey, imageFile, 0), nullptr);
    EXPECT_EQ(facet()->imageThumbnailMediaFile(), nullptr);

    facet()->generateMediaRepresentations();
    LKMediaFile *thumbnail = facet()->imageThumbnailMediaFile();
    ASSERT_NE(thumbnail, nullptr);
    const QImage small = QImage::fromData(thumbnail->data(), "PNG");
    ASSERT_FALSE(small.isNull());
    // The 200 x 100 picture is reduced to a width of 125. The exact height would be 62.5, so
    // rounding either way is accepted.
    EXPECT_EQ(small.width(), 125);
    EXPECT_LE(std::abs(small.height() - 62), 1);

    // Taken before the repeated calls, so that a second thumbnail would show up as a higher count.
    const qsizetype count = mediaFileCount();
    const QString path = facet()->imageThumbnailPath();
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(facet()->imageThumbnailPath(), path);
    facet()->generateImageThumbnail();
    EXPECT_EQ(facet()->imageThumbnailMediaFile(), thumbnail);
    EXPECT_EQ(mediaFileCount(), count);
}

TEST_F(LKNoteFacetTest, ThePosterFrameIsTakenHalfWayThrough)
{
    ASSERT_TRUE(facet()->addVideoFileAtPath(videoFile, 8.0));
    ASSERT_EQ(probe.frameRequests().size(), 1);
    // On import the frame is asked of the file being added, and at 8.0 / 2 = 4 seconds.
    EXPECT_EQ(probe.frameRequests().first().path, videoFile);
    EXPECT_DOUBLE_EQ(probe.frameRequests().first().seconds, 4.0);
    const QImage poster = QImage::fromData(facet()->videoPosterMediaFile()->data(), "PNG");
    EXPECT_EQ(poster.size(), QSize(64, 48));
}

TEST_F(LKNoteFacetTest, APosterMissingAfterACopyIsMadeFromTheStoredVideoOnFirstRead)
{
    // Adding by key leaves the video without a poster, the state this test needs.
    ASSERT_NE(facet()->addMediaFileForKey(LKNoteFacet::VideoMediaFileKey, videoFile, 8.0), nullptr);
    const QString cached = facet()->videoPath();
    ASSERT_FALSE(cached.isEmpty());
    QImage frame(10, 20, QImage::Format_RGB32);
    frame.fill(Qt::green);
    // The probe says 6 seconds where the stored length says 8. The request at 3.0 below shows that
    // the probe's duration takes precedence.
    probe.addMedium(cached, 6.0, frame);

    // Reading the path is what makes the poster; nothing asked for one before.
    const QString posterPath = facet()->videoPosterPath();
    ASSERT_FALSE(posterPath.isEmpty());
    ASSERT_EQ(probe.frameRequests().size(), 1);
    EXPECT_EQ(probe.frameRequests().first().path, cached);
    EXPECT_DOUBLE_EQ(probe.frameRequests().first().seconds, 3.0);
    EXPECT_EQ(QImage(posterPath).size(), QSize(10, 20));
    // The second read finds the stored poster, so the number of frame requests stays at one.
    facet()->videoPosterPath();
    EXPECT_EQ(probe.frameRequests().size(), 1);
}

TEST_F(LKNoteFacetTest, AVideoWithoutFramesKeepsItsVideoAndGetsNoPoster)
{
    // This file is not registered with the probe, which therefore has neither a duration nor a
    // frame for it.
    const QString silent = writeFile(QStringLiteral("broken.mov"), "broken");
    SystemLogCapture log;
    // A failed poster does not fail the import: the call still returns true, and the problem shows
    // in the log.
    ASSERT_TRUE(facet()->addVideoFileAtPath(silent, 6.0));
    EXPECT_TRUE(facet()->hasVideo());
    EXPECT_EQ(facet()->videoPosterMediaFile(), nullptr);
    // Unknown to the probe: the stated length stands in for the duration.
    ASSERT_EQ(probe.frameRequests().size(), 1);
    EXPECT_DOUBLE_EQ(probe.frameRequests().first().seconds, 3.0);
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST_F(LKNoteFacetTest, TheNoteListsTheFilesOfItsMainMedia)
{
    ASSERT_TRUE(facet()->addImageFileAtPath(imageFile));
    ASSERT_TRUE(facet()->addAudioFileAtPath(audioFile, 2));
    const QSet<QString> paths = m_note->mediaFiles();
    // The facet also has an image thumbnail, but that is derived from the image and is not listed.
    EXPECT_EQ(paths, (QSet<QString>{facet()->imagePath(), facet()->audioPath()}));
    EXPECT_TRUE(QFile::exists(facet()->imagePath()));
    EXPECT_TRUE(facet()->audioPath().endsWith(QStringLiteral(".m4a")));
}

TEST_F(LKNoteFacetTest, ViewTimeIsTheLongestOfCaseVideoAndAudio)
{
    struct Case
    {
        double caseTime; // < 0: no primary case
        double audio, video;
        double expected;
    };
    // The largest value wins, whichever source it comes from. In {5, 2, 3, 5} the case outlasts
    // both media, and in {-1, 3, 7, 7} there is no case and the video decides. With nothing at all
    // the time is 0.
    const QList<Case> cases = {
        {5, 12.5, 0, 12.5}, {5, 0, 0, 5}, {5, 2, 3, 5}, {-1, 3, 7, 7}, {-1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // A new note per row, so no media or case carries over from the row before.
        LKNote *note = noteWithFacets({Flags{}});
        LKNoteFacet *f = note->orderedNoteFacets().first();
        // Zero would still mean a case; a negative time is what leaves it out.
        if (c.caseTime >= 0) {
            auto *manualCase = insert<LKManualCase>();
            manualCase->setFacetViewTime(c.caseTime);
            note->addToManualCase(manualCase);
        }
        if (c.audio > 0) {
            ASSERT_TRUE(f->addAudioFileAtPath(audioFile, c.audio));
        }
        if (c.video > 0) {
            ASSERT_TRUE(f->addVideoFileAtPath(videoFile, c.video));
        }
        EXPECT_DOUBLE_EQ(f->viewTime(), c.expected) << c.caseTime << " " << c.audio << " " << c.video;
    }
}

TEST_F(LKNoteFacetTest, EmptinessLooksAtTextAndEveryMedium)
{
    EXPECT_TRUE(facet()->isEmpty());
    // White space alone does not count as text, so the facet is still empty.
    facet()->scalableText()->setAllTextWithPlainText(QStringLiteral("  \n\r\t "));
    EXPECT_FALSE(facet()->hasText());
    EXPECT_TRUE(facet()->isEmpty());
    ASSERT_TRUE(facet()->addAudioFileAtPath(audioFile, 1));
    EXPECT_FALSE(facet()->isEmpty());
    // The same answer has to be available through key access.
    EXPECT_TRUE(facet()->valueForKey(LKNoteFacet::HasAudioKey).toBool());
    // With the audio gone, the text set next is the one thing that keeps the facet from being
    // empty.
    facet()->removeAudio();
    facet()->scalableText()->setAllTextWithPlainText(QStringLiteral(" x "));
    EXPECT_TRUE(facet()->hasText());
    EXPECT_FALSE(facet()->isEmpty());
}

TEST_F(LKNoteFacetTest, ADuplicateCarriesTheContentAndJoinsNoNote)
{
    facet()->scalableText()->setAllTextWithPlainText(QStringLiteral("hello"));
    facet()->setCanBePrompt(false);
    LKNoteFacet *copy = facet()->duplicateNoteFacet();
    ASSERT_NE(copy, nullptr);
    // The copy is not attached to the note of its source; placing it is left to the caller.
    EXPECT_EQ(copy->note(), nullptr);
    EXPECT_EQ(copy->scalableText()->plainString(), QStringLiteral("hello"));
    EXPECT_FALSE(copy->canBePrompt());
    // The copy has a text object of its own, so editing one facet does not change the other.
    EXPECT_NE(copy->scalableText(), facet()->scalableText());

    // The note's own version does attach the copy, at the end: after the facet at index 0 the copy
    // gets index 1.
    LKNoteFacet *appended = m_note->duplicateNoteFacetAtIndex(0);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->note(), m_note);
    EXPECT_EQ(appended->orderIndex(), 1);
    // An index without a facet gives null.
    EXPECT_EQ(m_note->duplicateNoteFacetAtIndex(5), nullptr);
}

TEST_F(LKNoteFacetTest, BindableFlagsRebuildTheNotesPairs)
{
    LKNote *note = noteWithFacets({Flags{}, Flags{}});
    // Two facets that may both prompt give four pairs: each one with no response and each one with
    // the other.
    ASSERT_EQ(note->facetPermutations().size(), 4);
    bool announced = false;
    LKNoteFacet *second = note->orderedNoteFacets().at(1);
    second->addObserver(LKNoteFacet::BindableIsFactualKey,
                        [&](ManagedObject *, const QString &) { announced = true; });
    // The bindable setter does two things here: it announces its key and rebuilds the note's
    // pairs, with no separate call for the rebuild.
    second->setBindableIsFactual(false);
    EXPECT_TRUE(announced);
    EXPECT_EQ(note->facetPermutations().size(), 2); // one eligible facet left: (none, none), (none, first)
}

// Every way a facet is copied (a duplicate, the next facet made from the
// last one, facets added in one batch) and a reload from the store must show
// the source's background, also to readers that ask for a QColor (the facet
// editor does). A facet without a colour shows white; its copy is made as a
// new facet and is white.
TEST_F(LKNoteFacetTest, CopiesAndReloadsKeepTheBackgroundColour)
{
    struct Case
    {
        const char *name;
        // The optional separates two situations: no colour was set at all, and a null QVariant was
        // set on purpose.
        std::optional<QVariant> colour; // nullopt: the colour given at insertion
        QColor shown;
    };
    const Case cases[] = {
        {"white at insertion", std::nullopt, QColor(Qt::white)},
        {"black", QVariant(QColor(Qt::black)), QColor(Qt::black)},
        {"translucent", QVariant::fromValue(LKColorRGBA{0.2f, 0.4f, 0.6f, 0.5f}),
         QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f)},
        {"none", QVariant(), QColor()},
    };
    // Reads the colour through the transformer, so values stored in different forms, such as a
    // QColor and an LKColorRGBA, can be compared.
    const auto colourOf = [](const LKNoteFacet *facet) {
        return LKColorToRGBAValueTransformer::colorFromValue(facet->backgroundColor());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *note = insert<LKNote>();
        LKNoteFacet *source = note->addNoteFacet();
        ASSERT_NE(source, nullptr);
        if (c.colour)
            source->setBackgroundColor(*c.colour);
        EXPECT_EQ(source->backgroundColor().value<QColor>(), c.shown);

        // The second context finds the facet by its object ID in the store, so the source has to
        // be saved first.
        save();
        const std::unique_ptr<test::DatedContext> other = newContext();
        auto *reloaded = dynamic_cast<LKNoteFacet *>(other->objectWithID(source->objectID()));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(colourOf(reloaded), colourOf(source));
        EXPECT_EQ(reloaded->backgroundColor().value<QColor>(), c.shown);

        // True for the last row alone: the first row holds no optional value, and the other two
        // hold a colour.
        const bool none = c.colour && c.colour->isNull();
        const auto expected = none ? LKColorRGBA::fromQColor(Qt::white) : colourOf(source);
        const QColor expectedShown = none ? QColor(Qt::white) : c.shown;

        // The initialisers run in this order. The duplicate joins no note, so the next facet is
        // still modelled on the source. The batch then takes the facet just added as its model,
        // which by now must have the expected colour itself.
        const std::pair<const char *, LKNoteFacet *> copies[] = {
            {"duplicate", source->duplicateNoteFacet()},
            {"next facet", note->addNoteFacet()},
            {"batch", addNoteFacets(note, 1).value(0)},
        };
        for (const auto &[how, copy] : copies) {
            SCOPED_TRACE(how);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(colourOf(copy), expected);
            EXPECT_EQ(copy->backgroundColor().value<QColor>(), expectedShown);
        }
        // Unsaved copies are dropped: the next case saves its own source.
        context->rollback();
    }
}

} // namespace lk::notestest
