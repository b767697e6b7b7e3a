// The facet card's media controls on a real library: choosing, pasting and
// dropping media, recording and playing the facet's audio. Sound devices
// are fakes (this machine has neither input nor output); files, the probe
// and the store are real.

#include "MediaTestFiles.h"
#include "editor/LKFacetImageView.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKVideoPlayerView.h"
#include "foundation/Error.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "support/library/LibraryFixture.h"
#include "support/media/FakeMediaDevices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAudioDevice>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMediaDevices>
#include <QMimeData>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace lk {
namespace {

using FakeRecorder = lk::test::FakeMediaDevices::Recorder;

// The device's side of a recording: the file is written and the recording
// ends, which happens only after stop().
void complete(FakeRecorder *recorder, double seconds)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The test goes on and
    // its checks on the facet then report the missing sound as well.
    ASSERT_TRUE(recorder->stopAsked) << "a recording ends only after stop()";
    ASSERT_TRUE(mediatest::writeAacM4a(recorder->path, seconds));
    // Comes after the file is written, because the card takes the recording in as a result of this
    // call and the tests look at the facet right afterwards.
    recorder->complete();
}

// Each test gets a new library holding one note with two facets, shown as cards in a real grid.
// item(i) and facet(i) belong together: a test acts on the card and reads the outcome from the
// model.
class FacetMedia : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The fakes are in place before the library is opened and the cards are built, so whatever
        // asks for a sound device from here on meets a fake.
        devices.installIn(*environment);
        openLibrary();
        note = noteWithFacets(2, QStringLiteral("media"));
        Error error;
        // Saved before the grid shows it, so the cards start from facets that are already in the
        // store.
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
        grid = std::make_unique<LKFacetsCollectionView>(*environment);
        // Alerts are collected in a list, so a refusal can be checked by its message and no dialog
        // waits for a click.
        grid->setAlertPresenter(&alerts);
        grid->setContent(note->orderedNoteFacets());
        grid->resize(1100, 700);
        grid->show();
        // Runs the show and layout events still in the queue before a test asks for its first
        // card.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The order matters: the cards go first while the environment and the fakes still exist,
        // then the work left on the main queue runs, then the fakes are removed, and the library
        // closes last.
        grid.reset();
        runMainQueue();
        devices.uninstall();
        LibraryFixture::TearDown();
    }

    LKFacetsCollectionViewItem *item(int i = 0) { return grid->itemAtIndex(i); }
    // Looks the facet up in the model on each call, so a check sees its state after the action and
    // not a pointer from before it.
    LKNoteFacet *facet(int i = 0) { return note->orderedNoteFacets().at(i); }
    // The folder is separate from the library, so these files are only sources that a card has to
    // read in.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        EXPECT_TRUE(mediatest::writeFile(path, bytes));
        return path;
    }
    QString png(int width = 300, int height = 200)
    {
        return file(QStringLiteral("picture.png"),
                    mediatest::encoded(mediatest::gradient(width, height), "png"));
    }
    QString clip() { return file(QStringLiteral("clip.y4m"), mediatest::y4mClip()); }
    QString wav(double seconds = 1.0)
    {
        return file(QStringLiteral("tone.wav"), mediatest::wavTone(seconds));
    }
    // Buttons carry the name of their picture as a property, which lets a test tell record from
    // stop without comparing pixels.
    QString imageName(QAbstractButton *button) { return button->property("imageName").toString(); }
    // Gives a missing file a printable type, so a failed comparison shows "(none)" instead of
    // following a null pointer.
    QString storedType(const LKMediaFile *media) { return media ? media->type() : QStringLiteral("(none)"); }

    lk::test::FakeMediaDevices devices;
    QTemporaryDir folder;
    LKNote *note = nullptr;
    // TearDown() empties this while everything the cards use is still there. Left to the fixture's
    // destructor, the grid would outlive the library.
    std::unique_ptr<LKFacetsCollectionView> grid;
};

TEST_F(FacetMedia, AnImageOrVideoReplacesTheOtherOnlyOnceItIsStored)
{
    LKFacetsCollectionViewItem *card = item();
    ASSERT_TRUE(card->addImageAtPath(png(300, 200)));
    EXPECT_EQ(storedType(facet()->imageMediaFile()), QStringLiteral("png"));
    // The thumbnail fits 125 x 125 and keeps the picture's shape.
    const QImage thumbnail = QImage::fromData(facet()->imageThumbnailMediaFile()->data());
    // The width decides: 300 shrinks to 125, and 200 * 125 / 300 = 83.3 gives a height of 83.
    EXPECT_EQ(thumbnail.size(), QSize(125, 83));
    EXPECT_TRUE(card->dragImageView()->hasImage());
    EXPECT_TRUE(card->deleteImageButton()->isEnabled());

    // A video that is not one, and a grab that brought no picture, cost
    // the image nothing.
    EXPECT_FALSE(card->addVideoAtPath(file(QStringLiteral("movie.mp4"), "only text\n")));
    EXPECT_FALSE(card->addImage(QImage()));
    EXPECT_TRUE(facet()->hasImage());
    EXPECT_FALSE(facet()->hasVideo());
    // Two failures but one alert: the text file named like a movie is reported, while the null
    // image is turned down silently.
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("The video could not be added.")});

    ASSERT_TRUE(card->addVideoAtPath(clip()));
    EXPECT_FALSE(facet()->hasImage());
    // The thumbnail is made from the image and has to go with it, as the poster goes with the
    // video further down. Nothing derived may outlast its source.
    EXPECT_FALSE(facet()->imageThumbnailMediaFile());
    EXPECT_EQ(storedType(facet()->videoMediaFile()), QStringLiteral("y4m"));
    EXPECT_NEAR(facet()->videoTimeLength(), 1.5, 0.1);
    EXPECT_TRUE(facet()->videoPosterMediaFile()) << "the poster frame is made";
    // isVisibleTo() asks whether the view would show if the grid did, so the answer does not
    // depend on the state of the window itself.
    EXPECT_TRUE(card->videoPlayerView()->isVisibleTo(grid.get()));
    EXPECT_FALSE(card->dragImageView()->isVisibleTo(grid.get()));
    EXPECT_EQ(card->videoPlayerView()->videoURL(), facet()->videoURL());

    ASSERT_TRUE(card->addImage(mediatest::gradient(64, 32)));
    EXPECT_FALSE(facet()->hasVideo());
    EXPECT_FALSE(facet()->videoPosterMediaFile());
    // Stored bytes are decoded again, which proves that pixels handed over without a file were
    // encoded in full.
    EXPECT_EQ(QImage::fromData(facet()->imageMediaFile()->data()).size(), QSize(64, 32));

    card->deleteImageAndVideo();
    EXPECT_FALSE(facet()->hasVisualMedia());
    EXPECT_FALSE(card->deleteImageButton()->isEnabled());
    EXPECT_FALSE(card->dragImageView()->hasImage());
}

TEST_F(FacetMedia, SoundsAreStoredWithTheirTypeAndLengthAndBadOnesChangeNothing)
{
    LKFacetsCollectionViewItem *card = item();
    ASSERT_TRUE(card->addAudioAtPath(wav(1.0)));
    EXPECT_EQ(storedType(facet()->audioMediaFile()), QStringLiteral("wav"));
    EXPECT_NEAR(facet()->audioTimeLength(), 1.0, 0.05);
    EXPECT_TRUE(card->deleteAudioButton()->isEnabled());
    EXPECT_TRUE(card->audioSegment(LKFacetsCollectionViewItem::PlayAudioSegment)->isEnabled());

    const QString m4a = QDir(folder.path()).filePath(QStringLiteral("voice.m4a"));
    ASSERT_TRUE(mediatest::writeAacM4a(m4a, 2.0));
    // Replaces the first sound. The type m4a then serves as a marker for the loop below, where a
    // change to any other type would betray a bad file that got in.
    ASSERT_TRUE(card->addAudioAtPath(m4a));
    EXPECT_EQ(storedType(facet()->audioMediaFile()), QStringLiteral("m4a"));
    EXPECT_NEAR(facet()->audioTimeLength(), 2.0, 0.1);

    const QString fifo = QDir(folder.path()).filePath(QStringLiteral("pipe.m4a"));
    // Nobody opens the writing end, so an ordinary open for reading would wait for ever. That the
    // call returns at all is part of the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &bad : {fifo, file(QStringLiteral("text.wav"), "words"), clip(), QString()}) {
        EXPECT_FALSE(card->addAudioAtPath(bad)) << bad.toStdString();
        EXPECT_EQ(storedType(facet()->audioMediaFile()), QStringLiteral("m4a")) << bad.toStdString();
    }
    // The pipe, the text and the soundless clip give one alert each and the empty path gives none,
    // hence 3 alerts for 4 attempts.
    EXPECT_EQ(alerts.shown.size(), 3) << "each refusal is said; a missing path is simply ignored";

    card->deleteAudio();
    EXPECT_FALSE(facet()->hasAudio());
    EXPECT_FALSE(card->deleteAudioButton()->isEnabled());
    EXPECT_FALSE(card->audioSegment(LKFacetsCollectionViewItem::PlayAudioSegment)->isEnabled());
}

TEST_F(FacetMedia, PastesAndDropsTakeWhatTheyCanAndAnswerWhatWasTaken)
{
    LKFacetsCollectionViewItem *card = item();
    // An image file and a movie: the movie replaces the image just taken.
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(png()), QUrl::fromLocalFile(clip())});
    // True although the image did not stay: the answer says that something was taken, not that all
    // of it was kept.
    EXPECT_TRUE(card->acceptDrop(card->dragImageView(), &both));
    EXPECT_FALSE(facet()->hasImage());
    EXPECT_TRUE(facet()->hasVideo());

    // An MPEG-4 sound goes in as the facet's sound, not as its video.
    const QString m4a = QDir(folder.path()).filePath(QStringLiteral("voice.m4a"));
    ASSERT_TRUE(mediatest::writeAacM4a(m4a, 0.5));
    QMimeData sound;
    sound.setUrls({QUrl::fromLocalFile(m4a)});
    EXPECT_TRUE(card->readFromPasteboard(&sound));
    EXPECT_TRUE(facet()->hasAudio());
    // Sound lives beside the picture media. Only image and video exclude each other, so the clip
    // taken earlier must still be here.
    EXPECT_TRUE(facet()->hasVideo());

    // Image bytes from another program go through the same checks as a file.
    QMimeData bytes;
    // The label says PNG but the bytes are a JPEG. A card that went by the label would store the
    // type png.
    bytes.setData(QStringLiteral("image/png"), mediatest::encoded(mediatest::gradient(40, 30), "jpeg"));
    EXPECT_TRUE(card->readFromPasteboard(&bytes));
    EXPECT_EQ(storedType(facet()->imageMediaFile()), QStringLiteral("jpg")) << "typed by content";
    EXPECT_FALSE(facet()->hasVideo());

    // Refused data changes nothing, and the drop says it took nothing.
    const QByteArray imageBefore = facet()->imageMediaFile()->data();
    QByteArray huge = mediatest::encoded(mediatest::gradient(8, 8), "png");
    QMimeData hostile;
    // Half a PNG still begins like one, so it can be recognised as an image but not decoded
    // completely.
    hostile.setData(QStringLiteral("image/png"), huge.left(huge.size() / 2));
    EXPECT_FALSE(card->acceptDrop(card->dragImageView(), &hostile));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("http://example.com/picture.png"))});
    EXPECT_FALSE(card->acceptDrop(card->dragImageView(), &remote));
    EXPECT_EQ(facet()->imageMediaFile()->data(), imageBefore);

    // Text from elsewhere is the characters typed, never markup.
    QMimeData text;
    text.setText(QStringLiteral("a<b & c"));
    EXPECT_TRUE(card->readFromPasteboard(&text));
    EXPECT_EQ(facet()->scalableText()->plainString(), QStringLiteral("a<b & c"));
    // The HTML form has to escape both characters. Left as it is, "<b" would be read as the start
    // of a tag.
    EXPECT_TRUE(facet()->scalableText()->htmlString().contains(QStringLiteral("a&lt;b &amp; c")));
    EXPECT_TRUE(facet()->hasImage()) << "text leaves the media alone";

    // A copied card gives its media as files, which another card takes.
    QMimeData copied;
    card->writeToPasteboard(&copied);
    // The image comes first and the sound second. There is no video to list, since the JPEG pasted
    // above replaced it.
    EXPECT_EQ(copied.urls(), (QList<QUrl>{QUrl::fromLocalFile(facet()->imagePath()),
                                          QUrl::fromLocalFile(facet()->audioPath())}));
    EXPECT_TRUE(item(1)->readFromPasteboard(&copied));
    // The picture is taken like any other file: encoded anew from its pixels.
    EXPECT_EQ(storedType(facet(1)->imageMediaFile()), QStringLiteral("jpg"));
    EXPECT_EQ(QImage::fromData(facet(1)->imageMediaFile()->data(), "jpeg").size(), QSize(40, 30));
    // The sound is compared byte by byte because it is stored as it came. The picture is encoded
    // again, which may change its bytes, so only its type and size are checked.
    EXPECT_EQ(facet(1)->audioMediaFile()->data(), facet()->audioMediaFile()->data());
}

TEST_F(FacetMedia, ARecordingGoesIntoTheFacetThroughAPrivateFileThatIsThenGone)
{
    LKFacetsCollectionViewItem *card = item();
    QAbstractButton *record = card->audioSegment(LKFacetsCollectionViewItem::RecordAudioSegment);
    QAbstractButton *browse = card->audioSegment(LKFacetsCollectionViewItem::BrowseAudioSegment);
    EXPECT_EQ(imageName(record), QStringLiteral("FERecordContent"));

    record->click();
    ASSERT_EQ(devices.recorders.size(), 1);
    FakeRecorder *recorder = devices.recorders.first();
    ASSERT_TRUE(card->isRecording());
    // Taken from the recorder, so this is the path the card really handed to the device.
    const QFileInfo target(recorder->path);
    EXPECT_EQ(target.fileName(), QStringLiteral("LKAudioRecordingFile.m4a"));
    EXPECT_EQ(target.absolutePath(), environment->paths().temporaryDirectory());
    struct stat folderStatus
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target.absolutePath()).constData(), &folderStatus), 0);
    // The mask keeps the permission bits and drops the file type. 0700 lets only the owner list or
    // enter the folder.
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u) << "no fixed name in a shared folder";
    EXPECT_EQ(imageName(record), QStringLiteral("FEStopRecordingContent"));
    // Record stays usable as the way to stop, while browsing and playing are switched off until
    // the recording has ended.
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_FALSE(card->audioSegment(LKFacetsCollectionViewItem::PlayAudioSegment)->isEnabled());

    // Only one recording at a time: the other card says so and starts none.
    item(1)->toggleAudioRecordState();
    EXPECT_EQ(devices.recorders.size(), 1);
    EXPECT_FALSE(item(1)->isRecording());
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("Another facet is recording.")});

    // Stopping asks; the file counts once the recorder says it is complete.
    record->click();
    // A stop is only a request, so the card still counts as recording and the facet has no sound
    // yet. Code that read the file at this point could find it unfinished.
    EXPECT_TRUE(card->isRecording());
    EXPECT_FALSE(facet()->hasAudio());
    complete(recorder, 1.2);
    EXPECT_FALSE(card->isRecording());
    EXPECT_EQ(storedType(facet()->audioMediaFile()), QStringLiteral("m4a"));
    EXPECT_NEAR(facet()->audioTimeLength(), 1.2, 0.1);
    // The content is in the store by now. The next recording uses the same path, so nothing may be
    // left lying there.
    EXPECT_FALSE(QFile::exists(recorder->path));
    EXPECT_EQ(imageName(record), QStringLiteral("FERecordContent"));
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_TRUE(card->deleteAudioButton()->isEnabled());
}

TEST_F(FacetMedia, ARecordingEndingAfterTheCardMovedOnLandsInTheFacetRecorded)
{
    LKFacetsCollectionViewItem *card = item();
    card->toggleAudioRecordState();
    // value(0) gives null for an empty list, so a recording that never started fails at the
    // assertion below instead of reading past the list.
    FakeRecorder *recorder = devices.recorders.value(0);
    ASSERT_TRUE(recorder);
    // The pooled card shows another note's facet meanwhile.
    LKNote *other = noteWithFacets(1, QStringLiteral("other"));
    // The facet to fill has to be remembered from the start of the recording. Looked up at the
    // end, it would be the other note's facet.
    card->setRepresentedObject(other->orderedNoteFacets().first());
    // Means stop this time, because the card's recording is still running although it shows
    // another facet. complete() checks that the request reached the recorder.
    card->toggleAudioRecordState();
    complete(recorder, 0.5);
    EXPECT_TRUE(facet()->hasAudio());
    EXPECT_FALSE(other->orderedNoteFacets().first()->hasAudio());
}

TEST_F(FacetMedia, WithoutAnAudioInputNothingIsRecordedAndTheReasonIsShown)
{
    // Changed after the cards were built, so the card must look for an input when recording is
    // asked for and not once at its creation.
    devices.hasInput = false;
    item()->toggleAudioRecordState();
    EXPECT_FALSE(item()->isRecording());
    EXPECT_FALSE(facet()->hasAudio());
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("The recording could not start.")});
    // A failed start must leave no file at the path a recording would have used.
    EXPECT_FALSE(QFile::exists(LKFacetsCollectionViewItem::audioRecordingPath(*environment)));
    EXPECT_EQ(imageName(item()->audioSegment(LKFacetsCollectionViewItem::RecordAudioSegment)),
              QStringLiteral("FERecordContent"));
}

TEST_F(FacetMedia, PlaybackDisablesTheOtherAudioControlsUntilTheSoundEndsOrGoes)
{
    LKFacetsCollectionViewItem *card = item();
    ASSERT_TRUE(card->addAudioAtPath(wav()));
    QAbstractButton *play = card->audioSegment(LKFacetsCollectionViewItem::PlayAudioSegment);
    // The order is browse, record, play, delete, read anew on each call. {false, false, true,
    // false} thus means that only play, now the stop button, can be used.
    const auto states = [&] {
        return QList<bool>{card->audioSegment(LKFacetsCollectionViewItem::BrowseAudioSegment)->isEnabled(),
                           card->audioSegment(LKFacetsCollectionViewItem::RecordAudioSegment)->isEnabled(),
                           play->isEnabled(), card->deleteAudioButton()->isEnabled()};
    };
    EXPECT_EQ(states(), (QList<bool>{true, true, true, true}));

    play->click();
    ASSERT_EQ(devices.players.size(), 1);
    // What plays is the facet's stored file, not the tone in the source folder.
    EXPECT_EQ(devices.players.first()->playingPath(), facet()->audioPath());
    EXPECT_EQ(states(), (QList<bool>{false, false, true, false}));
    EXPECT_EQ(imageName(play), QStringLiteral("FEStopPlayingContent"));

    // The end of the sound gives the controls back.
    devices.players.first()->reachEnd();
    // Gives a release that was put off to the event loop its chance to run, as a player should not
    // be destroyed in the middle of its own end report.
    QApplication::processEvents();
    EXPECT_TRUE(devices.players.isEmpty()) << "the finished player is let go";
    EXPECT_EQ(states(), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(imageName(play), QStringLiteral("FEPlayContent"));

    // The audio taken away behind the card (a merge, an undo) stops it.
    play->click();
    ASSERT_EQ(devices.players.size(), 1);
    // Changes the model without going through the card, which is expected to catch up in
    // refreshLabels().
    facet()->removeAudio();
    grid->refreshLabels();
    EXPECT_TRUE(devices.players.isEmpty());
    EXPECT_FALSE(play->isEnabled());

    // So does the editor going away.
    ASSERT_TRUE(card->addAudioAtPath(wav()));
    play->click();
    ASSERT_EQ(devices.players.size(), 1);
    // Unlike above, the facet keeps its sound here, so disappearing alone has to stop the player.
    card->viewDidDisappear();
    EXPECT_TRUE(devices.players.isEmpty());
}

TEST_F(FacetMedia, SegmentsOutsideTheControlsAreProgrammingErrors)
{
    // One index too high and one too low. Such a value can only come from code, not from a user's
    // choice, so it throws instead of showing an alert.
    EXPECT_THROW(item()->addAudioContent(3), LKException);
    EXPECT_THROW(item()->addImageOrVideoContent(-1), LKException);
}

TEST_F(FacetMedia, TheOpenPanelsChooseByContent)
{
    LKFacetsCollectionViewItem *card = item();
    card->browseForImageOrVideo();
    QFileDialog *panel = card->fileBrowsingOpenPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Add File"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    // Emitting the signal stands in for the user's choice, so the dialog need not be operated.
    emit panel->fileSelected(
        file(QStringLiteral("still.mov"), mediatest::encoded(mediatest::gradient(20, 20), "png")));
    EXPECT_TRUE(facet()->hasImage()) << "a picture named like a movie is a picture";
    panel->reject();

    card->browseForImageOrVideo();
    // The panel is asked for again because the earlier one was rejected. The clip then replaces
    // the picture, by the same rule as a video added by path.
    emit card->fileBrowsingOpenPanel()->fileSelected(clip());
    EXPECT_TRUE(facet()->hasVideo());
    EXPECT_FALSE(facet()->hasImage());
    card->fileBrowsingOpenPanel()->reject();

    card->browseForAudio();
    panel = card->fileBrowsingOpenPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Choose Audio File"));
    emit panel->fileSelected(wav(0.5));
    EXPECT_TRUE(facet()->hasAudio());
    panel->reject();
}

} // namespace
} // namespace lk
