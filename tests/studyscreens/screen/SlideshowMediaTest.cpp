/*
 * Drives the slideshow screen with fake media devices and checks what is played, spoken, previewed
 * or drawn as the session moves. Tests that need files write them to a temporary folder, attach
 * them to note facets and save the library before the session starts. They then move through the
 * screen, the keyboard or the controller, let the screen settle, and compare the paths and texts
 * the fake devices recorded with the controller's current facet. Counts taken before a move tell
 * its sounds from earlier ones.
 */
#include "SlideshowScreenFixture.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/media/LKSlidePreviewItem.h"
#include "studyscreens/media/MediaPreviewPanel.h"
#include "support/media/FakeMediaDevices.h"
#include "support/media/SilentWav.h"
#include "ui/media/MediaDevices.h"
#include "ui/media/SoundPlayer.h"
#include "ui/kit/slides/SlideImages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>

namespace lk {
namespace {

using test::silentWav;

// Adds a temporary folder, and helpers that fill it, to the screen fixture.
class SlideshowMedia : public screentest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // A fatal failure here keeps the test body from running without a folder to write to.
        ASSERT_TRUE(files.isValid());
    }

    // Uses EXPECT because the ASSERT macros can only return from void functions; a failed open is
    // reported and the path still comes back. The file object closes at the end of the function,
    // so the bytes are on disk before a caller attaches the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString writeImage(const QString &name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(name);
        // The format is named outright, so the content is PNG whatever ending the name has.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Every medium on a facet: a video, a recording and a picture.
    void giveAllMedia(LKNoteFacet *facet)
    {
        // The name holds spaces, '#' and '%', which a URL must escape; the preview test relies on
        // that. A failed ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(
            facet->addMediaFileForKey(LKNoteFacet::VideoMediaFileKey,
                                      writeFile(QStringLiteral("clip #1 100%.mp4"), "not really a video"), 1),
            nullptr);
        ASSERT_NE(facet->addMediaFileForKey(LKNoteFacet::AudioMediaFileKey,
                                            writeFile(QStringLiteral("say.wav"), silentWav()), 0.1),
                  nullptr);
        ASSERT_NE(
            facet->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey, writeImage(QStringLiteral("p.png")), 0),
            nullptr);
    }

    // Deleted with its contents when the fixture is destroyed, so paths from the helpers are good
    // only within one test.
    QTemporaryDir files;
};

// Each facet's recording plays as its slide comes up; a facet without one
// silences the one before; F5 plays it again from the start; statistics and
// leaving the screen stop it.
TEST_F(SlideshowMedia, ARecordingPlaysWithItsFacetAndStopsWhenTheScreenMovesOn)
{
    // One of each note's two facets has a recording.
    for (qsizetype i = 0; i < notes.size(); ++i) {
        // The second facet stays silent on purpose, so one walk through a note meets both a facet
        // with a recording and one without. The index in the file name keeps the paths of
        // different notes apart.
        LKNoteFacet *facet = notes[i]->orderedNoteFacets().constFirst();
        ASSERT_TRUE(
            facet->addAudioFileAtPath(writeFile(QStringLiteral("note %1.wav").arg(i), silentWav()), 0.1));
    }
    library->saveAndSync(false);
    start();
    // For a facet without a recording the expected path is empty, so the first check then proves
    // silence. The last-played check is skipped in that case, since the list would still end with
    // an earlier facet's file, or be empty.
    auto expectPlayingTheCurrentFacet = [&](const char *when) {
        const QString audio = controller()->currentNoteFacet()->audioPath();
        EXPECT_EQ(media.playingPath(), audio) << when;
        if (!audio.isEmpty()) {
            EXPECT_EQ(media.played.constLast(), audio) << when;
        }
    };
    expectPlayingTheCurrentFacet("the prompt");
    screen->goToNextFacet();
    settle();
    expectPlayingTheCurrentFacet("the answer: played, or the prompt's silenced");

    const qsizetype before = media.played.size();
    key(Qt::Key_F5);
    const QString audio = controller()->currentNoteFacet()->audioPath();
    // Either facet may be the current one here, so the expected count is worked out: one more if
    // it has a recording, unchanged if it has none.
    EXPECT_EQ(media.played.size(), before + (audio.isEmpty() ? 0 : 1)) << "F5 plays it again";

    screen->goToNextSlideSet();
    settle();
    expectPlayingTheCurrentFacet("the next note");
    // Fails only if the current facet is silent and nothing has played at all, which would leave
    // the silence check below without meaning.
    ASSERT_FALSE(controller()->currentNoteFacet()->audioPath().isEmpty() && media.played.isEmpty());
    screen->toggleStatistics();
    EXPECT_TRUE(media.playingPath().isEmpty()) << "the statistics stop the sound";
}

// Statistics shown and hidden twenty times during autoplay: each showing
// stops autoplay and the sound, nothing moves or plays behind the overlay
// (not even when a merge refreshes the session there), and Play reads
// "Play" once it is gone.
TEST_F(SlideshowMedia, StatisticsStopAutoplayAndNothingPlaysBehindThem)
{
    // Every facet gets a recording here, so each step of autoplay has to add to the played list.
    for (qsizetype i = 0; i < notes.size(); ++i)
        for (LKNoteFacet *facet : notes[i]->orderedNoteFacets())
            ASSERT_TRUE(facet->addAudioFileAtPath(
                writeFile(QStringLiteral("n%1 f%2.wav").arg(i).arg(facet->orderIndex()), silentWav()), 0.1));
    library->saveAndSync(false);
    start();
    QPushButton *play = screen->toolbarButton(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    // Place, slide and facet in one string, such as "0/1/0", so a change in any of the three
    // counts as a move.
    auto position = [&] {
        return QStringLiteral("%1/%2/%3")
            .arg(controller()->slideSetOccurrenceIndex())
            .arg(controller()->slideInSetIndex())
            .arg(controller()->facetInSlideIndex());
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Starts autoplay, because the round before left it stopped; the next line holds the test
        // to that.
        screen->togglePlayState();
        ASSERT_TRUE(controller()->isPlaying());
        EXPECT_EQ(play->text(), QStringLiteral("Pause"));
        // Measured after the title changed from "Play", as a button kept at the width of the
        // shorter word would cut "Pause" off.
        EXPECT_GE(play->width(), play->sizeHint().width()) << "the title fits its button";
        // Autoplay moves on and plays the next facet's recording.
        const QString from = position();
        const qsizetype playedBefore = media.played.size();
        // Allows autoplay up to 40 steps of 0.5, 20 in all, and stops at the first move, so the
        // test does not depend on the exact pace.
        for (int step = 0; step < 40 && position() == from; ++step)
            settle(0.5);
        ASSERT_NE(position(), from) << "autoplay did not move";
        EXPECT_GT(media.played.size(), playedBefore);

        screen->toggleStatistics();
        ASSERT_TRUE(screen->isShowingStatisticsNow());
        EXPECT_FALSE(controller()->isPlaying()) << "showing the statistics stops autoplay";
        EXPECT_TRUE(media.playingPath().isEmpty());
        EXPECT_EQ(play->text(), QStringLiteral("Play"));
        EXPECT_FALSE(play->isEnabled()) << "the session's commands wait under the overlay";
        // Both values are taken once the overlay is up, so anything added to them later happened
        // behind it.
        const QString under = position();
        const qsizetype playedUnder = media.played.size();
        // True in rounds 0, 5, 10 and 15. A reload may put the session elsewhere, so those rounds
        // skip the position check below but still demand silence.
        if (round % 5 == 0)
            screen->reloadSlideshow(); // as after a merge
        // As long as all 40 steps above together, so autoplay that was still running would have
        // had the same time to show itself.
        settle(20);
        EXPECT_EQ(media.played.size(), playedUnder) << "no audio behind the overlay";
        if (round % 5 != 0) {
            EXPECT_EQ(position(), under) << "the session stands still";
        }

        screen->toggleStatistics(); // fades, then goes
        // The overlay is still there while it fades, so the test waits before asking whether it is
        // gone.
        settle(0.6);
        ASSERT_FALSE(screen->isShowingStatisticsNow());
        EXPECT_FALSE(controller()->isPlaying());
        EXPECT_TRUE(play->isEnabled());
        EXPECT_EQ(play->text(), QStringLiteral("Play"));
    }
}

// The controller tells the screen of a move twice (the new slide's facet,
// then the move); the screen follows once, so a recording starts once.
TEST_F(SlideshowMedia, EachMovePlaysTheNewFacetsRecordingOnce)
{
    // The moves below go from place 0 to 1 to 2 and back to 1, so the session must have at least
    // three places.
    makeStack(6);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        for (LKNoteFacet *facet : notes[i]->orderedNoteFacets())
            ASSERT_TRUE(facet->addAudioFileAtPath(
                writeFile(QStringLiteral("note %1 facet %2.wav").arg(i).arg(facet->orderIndex()),
                          silentWav()),
                0.1));
    }
    library->saveAndSync(false);
    start();
    // The rows run in order and each starts where the one before ended: the step back needs the
    // two steps forward. Names are printed on failure.
    const struct
    {
        const char *move;
        std::function<void()> make;
    } moves[] = {
        {"the next note", [&] { screen->goToNextSlideSet(); }},
        {"graded, moving on", [&] { key(Qt::Key_Up, Qt::ShiftModifier); }},
        {"the answer", [&] { screen->goToNextFacet(); }},
        {"back to the note before", [&] { screen->goToPreviousSlideSet(); }},
    };
    for (const auto &move : moves) {
        const qsizetype before = media.played.size();
        // Both place and slide are noted, because revealing the answer changes the slide but not
        // the place.
        const qint64 shownBefore = screen->displayedSlideSetOccurrenceIndex();
        const qint64 slideBefore = controller()->slideInSetIndex();
        move.make();
        settle();
        // Without this guard a move that did nothing would show up below as a missing recording,
        // which points to the wrong cause.
        ASSERT_TRUE(screen->displayedSlideSetOccurrenceIndex() != shownBefore ||
                    controller()->slideInSetIndex() != slideBefore)
            << move.move << ": nothing moved";
        // Exactly one more: following both notifications of a move would start the recording twice
        // and give before + 2.
        EXPECT_EQ(media.played.size(), before + 1) << move.move;
        EXPECT_EQ(media.playingPath(), controller()->currentNoteFacet()->audioPath()) << move.move;
    }
}

// Notes whose prompt has a slide of its own and whose two answers share the
// next one. A move to another slide sets the slide first and its facet
// after; the screen follows only the finished position, so no move starts
// the recording of the facet that stood at the old facet's place first.
TEST_F(SlideshowMedia, AMoveBetweenMergedSlidesPlaysOnlyTheNewFacetsRecording)
{
    // The fixture's own stack and note list are replaced, so the notes with two facets give way to
    // notes with three.
    biology = stack(QStringLiteral("Merged"));
    biology->setStudyScheduler(
        LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::LongTermStudyMode, context()));
    notes.clear();
    for (int i = 0; i < 3; ++i) {
        LKNote *note = noteWithFacets(3, QStringLiteral("Merged %1").arg(i));
        for (LKNoteFacet *facet : note->orderedNoteFacets()) {
            // Facet 0 may not share a slide while facets 1 and 2 may, which gives the slides {0}
            // and {1, 2} that are asserted below.
            facet->setCanBeCombinedOnSlide(facet->orderIndex() > 0);
            ASSERT_TRUE(facet->addAudioFileAtPath(
                writeFile(QStringLiteral("merged %1 facet %2.wav").arg(i).arg(facet->orderIndex()),
                          silentWav()),
                0.1));
        }
        note->updateFacetPermutations();
        notes.append(note);
    }
    biology->insertNotes(notes, 0);
    // Switched on before start(), since the slides checked below belong to the session that it
    // begins.
    LKSlideshow::sharedSlideshowInManagedObjectContext(context())->setMergeFacetsOnSlides(true);
    library->saveAndSync(false);
    start();
    const QList<LKSlide *> slides = controller()->currentSlideSet()->orderedSlides();
    // The positions in the table hold only for this layout, one facet and then two, so any other
    // ends the test here.
    ASSERT_EQ(slides.size(), 2);
    ASSERT_EQ(slides[0]->slideFacetOccurrences().size(), 1);
    ASSERT_EQ(slides[1]->slideFacetOccurrences().size(), 2);

    // A merged slide is entered with both answers showing, so one Right goes from 0/0/0 straight
    // to 0/1/1 and the next one leaves the note for 1/0/0. Left from there returns to 0/1/1, the
    // end of the earlier note, not its start.
    const struct
    {
        const char *move;
        std::function<void()> make;
        const char *position; // occurrence/slide/facet after the move
    } moves[] = {
        {"to the merged answers", [&] { key(Qt::Key_Right); }, "0/1/1"},
        {"back to the prompt", [&] { key(Qt::Key_Left); }, "0/0/0"},
        {"to the merged answers again", [&] { key(Qt::Key_Right); }, "0/1/1"},
        {"on to the next note", [&] { key(Qt::Key_Right); }, "1/0/0"},
        {"back to the last slide of the note before", [&] { key(Qt::Key_Left); }, "0/1/1"},
    };
    for (const auto &move : moves) {
        const qsizetype before = media.played.size();
        move.make();
        settle();
        const QString position = QStringLiteral("%1/%2/%3")
                                     .arg(controller()->slideSetOccurrenceIndex())
                                     .arg(controller()->slideInSetIndex())
                                     .arg(controller()->facetInSlideIndex());
        // Fatal, because each later row starts from this position.
        ASSERT_EQ(position, QString::fromLatin1(move.position)) << move.move;
        // mid(before) holds just what this move started. Going from 0/0/0 to 0/1/1, a screen that
        // reacted too early would play facet 0 of the new slide and then facet 1, two entries
        // instead of one.
        EXPECT_EQ(media.played.mid(before), QStringList{controller()->currentNoteFacet()->audioPath()})
            << move.move;
    }
}

// In a multiple choice quiz the sound belongs to the first facet of the slide, not to the current
// one as in an ordinary session. The mode is switched within a running session, so the next move
// must already follow it.
TEST_F(SlideshowMedia, AMultipleChoiceSlidePlaysItsPrompt)
{
    start();
    LKSlideshow *show = controller()->slideshow();
    EXPECT_EQ(screen->facetForAudio(), controller()->currentNoteFacet()) << "the facet revealed last";
    show->setMultipleChoiceQuiz(true);
    screen->goToNextFacet();
    settle();
    EXPECT_EQ(screen->facetForAudio(), controller()->currentSlide()->orderedNoteFacets().constFirst());
    // Puts the shared slideshow's setting back once the check is done.
    show->setMultipleChoiceQuiz(false);
}

// The fake devices record the spoken text and count the stops, so no speech engine is needed.
// Start must be on offer again after a stop.
TEST_F(SlideshowMedia, SpeechReadsTheCurrentFacetAndIsOffWithoutAnEngine)
{
    start();
    screen->startSpeaking();
    ASSERT_EQ(media.spoken.size(), 1);
    EXPECT_EQ(media.spoken[0], controller()->currentNoteFacet()->scalableText()->plainString());
    screen->stopSpeaking();
    EXPECT_EQ(media.speechStops, 1);
    EXPECT_TRUE(screen->validateCommand(SlideshowMenuCommand::StartSpeaking).enabled);

    // Taken away in mid-session: the commands have to ask for the engine each time they are
    // validated, not remember an earlier answer. Stop goes off along with Start.
    media.speechAvailable = false;
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::StartSpeaking).enabled);
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::StopSpeaking).enabled);
}

// The preview lists the slide's files, facet by facet, video before
// recording before picture, and follows the session to the next slide.
TEST_F(SlideshowMedia, ThePreviewShowsTheSlidesMediaInOrderAndFollowsTheSlide)
{
    // Only the first note gets media; the second stays bare for the "No Media" check at the end.
    for (LKNoteFacet *facet : notes[0]->orderedNoteFacets())
        ASSERT_NO_FATAL_FAILURE(giveAllMedia(facet));
    library->saveAndSync(false);

    const QList<LKSlidePreviewItem> one =
        slidePreviewItemsForFacets({notes[0]->orderedNoteFacets().constFirst()});
    ASSERT_EQ(one.size(), 3);
    EXPECT_EQ(one[0].title(), QStringLiteral("Facet Video"));
    EXPECT_EQ(one[1].title(), QStringLiteral("Facet Audio"));
    EXPECT_EQ(one[2].title(), QStringLiteral("Facet Image"));
    // The path must survive the trip through a URL. An unescaped '#' would begin a fragment and
    // cut the name off after "clip ".
    EXPECT_EQ(one[0].previewItemURL().toLocalFile(), one[0].filePath()) << "a name with '#' and '%'";
    const QList<LKSlidePreviewItem> two = slidePreviewItemsForFacets(notes[0]->orderedNoteFacets());
    // Two facets with three files each, the first facet's three leading in the same order as when
    // it is listed alone.
    ASSERT_EQ(two.size(), 6);
    EXPECT_EQ(two.mid(0, 3), one);

    window->setMode(LKMainWindowController::SlideshowMode);
    // Begins the session by hand instead of with start(), to run it over just these two notes.
    screen->setSelectedNotes({notes[0], notes[1]});
    screen->beginStandardSlideshow(LKSlideController::SelectedNotesSlideshow);
    passBuildDelay();
    // The session in either order: go to the note with media first.
    auto occurrenceOf = [&](LKNote *note) {
        const QList<LKSlideSetOccurrence *> all = controller()->slideSetOccurrences();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i]->slideSet()->note() == note)
                return i;
        // Stands for a note that is not in the session. The cast is needed because both returns of
        // the lambda must have the same type for it to be deduced.
        return qsizetype(-1);
    };
    auto goTo = [&](LKNote *note) {
        controller()->moveToSlideSetOccurrenceAtIndex(occurrenceOf(note));
        settle();
        // A failed ASSERT only leaves this lambda, so the calls below are wrapped to end the test
        // as well.
        ASSERT_EQ(controller()->currentSlideSet()->note(), note);
    };
    ASSERT_NO_FATAL_FAILURE(goTo(notes[0]));
    const qsizetype onSlide = screen->slidePreviewItems().size();
    // The slide may show one facet or both, so the exact count is left open, but the key steps
    // below need a second item to go to.
    EXPECT_GE(onSlide, 2);
    screen->toggleQuicklookPanel();
    MediaPreviewPanel *panel = screen->previewPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->items().size(), onSlide);
    // The total comes from the slide: with three items the title reads "Facet Video (1 of 3)".
    EXPECT_EQ(panel->titleText(), QStringLiteral("Facet Video (1 of %1)").arg(onSlide));
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_EQ(panel->currentIndex(), 1);
    // Two steps back from index 1: the first reaches 0, the second has to stay there.
    QTest::keyClick(panel, Qt::Key_Left);
    QTest::keyClick(panel, Qt::Key_Left);
    EXPECT_EQ(panel->currentIndex(), 0) << "no step before the first";

    // The panel stays open during this move and has to swap its items for those of the new slide,
    // here none.
    ASSERT_NO_FATAL_FAILURE(goTo(notes[1]));
    EXPECT_TRUE(panel->items().isEmpty()) << "the other note has no media";
    EXPECT_EQ(panel->titleText(), QStringLiteral("No Media"));
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

// A picture file in the library that is no raster picture (an SVG, as an
// older version or another program may have stored it, naming a local
// file) or that declares a size far past the budget is never decoded: the
// slide leaves it out and the preview says it cannot be read.
TEST_F(SlideshowMedia, StoredPicturesThatAreNoRasterOrTooLargeAreNeverDrawn)
{
    LKNoteFacet *facet = notes[0]->orderedNoteFacets().constFirst();
    ASSERT_NO_FATAL_FAILURE(giveAllMedia(facet));
    library->saveAndSync(false);
    const QList<LKSlidePreviewItem> items = slidePreviewItemsForFacets({facet});
    ASSERT_EQ(items.size(), 3);
    // The picture is the third of the facet's items, after the video and the recording. Its stored
    // file is overwritten below while the library's own record stays as it was.
    const QString stored = items[2].filePath();
    ASSERT_TRUE(QFile::exists(stored));

    // A real picture for the SVG to point at, so a reader that did follow the reference would find
    // something to draw.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString local = files.filePath(QStringLiteral("local.png"));
    ASSERT_TRUE(red.save(local));
    const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='40' height='40'><rect width='40' height='40' fill='red'/>"
        "<image width='40' height='40' xlink:href='" +
        QUrl::fromLocalFile(local).toEncoded() + "'/></svg>";
    // A PNG header declaring 30,000 x 30,000 pixels, and nothing after it.
    const auto be = [](quint32 v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    // The header length of 13 is width and height at 4 bytes each plus 5 more. Those 5 are given
    // with an explicit size, because QByteArray would otherwise stop at the first zero byte and
    // keep 2. A zero stands in the checksum's place, and filler follows instead of image data.
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(30000) + be(30000) +
                            QByteArray("\x08\x06\x00\x00\x00", 5) + be(0) + QByteArray(64, '\x78');

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    for (const Case &c :
         {Case{"an SVG naming a local file", svg}, Case{"a PNG declaring 900 M pixels", huge}}) {
        SCOPED_TRACE(c.name);
        QFile out(stored);
        // Both cases write to the same file, so Truncate keeps bytes of the first out of the
        // second.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(c.bytes), c.bytes.size());
        // Closed before the checks, so that the buffered bytes are in the file when it is read.
        out.close();

        EXPECT_FALSE(SlideImages::pictureSize(stored).isValid());
        // Asking for a small result must not help: the file is refused for what it is or declares,
        // not for the size wanted.
        EXPECT_TRUE(SlideImages::readPicture(stored, QSize(400, 300)).isNull());
        // A new panel for each case, so nothing it read from the earlier content can answer for
        // this one. The items were listed before the overwriting but still lead to the same path.
        MediaPreviewPanel panel;
        panel.setItems(items);
        panel.setCurrentIndex(2);
        bool saysUnreadable = false;
        // Searches all labels below the panel, at any depth, and one with exactly this text is
        // enough.
        for (const QLabel *label : panel.findChildren<QLabel *>())
            saysUnreadable =
                saysUnreadable || label->text() == QStringLiteral("This picture cannot be read.");
        EXPECT_TRUE(saysUnreadable);
    }
}

// The navigator opens once; a choice of row closes it and moves the
// session there.
TEST_F(SlideshowMedia, TheNavigatorOpensOnceAndAChoiceMovesTheSession)
{
    makeStack(5);
    start();
    ASSERT_EQ(controller()->slideSetOccurrences().size(), 5);
    QPushButton *button = screen->toolbarButton(QStringLiteral("navigationButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    LKPopover *popover = screen->slideNavigationPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    // Asking again while the navigator is open must keep the same popover and not stack a second
    // one on it.
    screen->showSlideNavigator();
    EXPECT_EQ(screen->slideNavigationPopover(), popover) << "one popover";
    LKSlideshowNavigationTableViewController *navigator = screen->slideshowNavigationTableViewController();
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(navigator->tableView()->model()->rowCount(), 5) << "every note of the session";
    EXPECT_EQ(navigator->selectionIndex(), 0) << "the current note is selected";

    // Selecting a row in the table counts as the user's choice, so no click has to be simulated.
    navigator->tableView()->selectRow(3);
    runMainQueue();
    // Deferred deletions are not carried out by ordinary event processing outside the loop that
    // posted them, so they are sent by hand; otherwise the popover could still exist at the next
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->slideNavigationPopover(), nullptr);
    // The controller has moved as soon as the choice is handled, while the screen's displayed
    // place is checked only after settling.
    EXPECT_EQ(controller()->slideSetOccurrenceIndex(), 3);
    settle();
    EXPECT_EQ(screen->displayedSlideSetOccurrenceIndex(), 3);
}

// The flag is toggled once by the button and once by the command, which brings it back to its
// first value. The note is then deleted under the running session, and flagging, editing and
// speaking must each leave things as they are.
TEST_F(SlideshowMedia, FlagToggleAndADeletedNoteIsNeitherFlaggedNorEdited)
{
    start();
    LKNote *note = controller()->currentSlideSet()->note();
    const bool flagged = note->isFlagged();
    screen->toolbarButton(QStringLiteral("flagButton"))->click();
    EXPECT_EQ(note->isFlagged(), !flagged);
    screen->changeFlagStatus();
    EXPECT_EQ(note->isFlagged(), flagged);

    context()->deleteObject(note);
    // Has the deletion processed before the commands run, so that they meet a note that is already
    // gone.
    context()->processPendingChanges();
    screen->changeFlagStatus();
    screen->editNoteInCollectionView();
    screen->startSpeaking();
    EXPECT_TRUE(media.spoken.isEmpty());
    EXPECT_EQ(window->mode(), unsigned(LKMainWindowController::SlideshowMode)) << "the user stays";
    EXPECT_FALSE(screen->isEditingCurrentNote())
        << "not marked as editing: a later departure still reschedules a revealed set";
    EXPECT_FALSE(screen->validateCommand(SlideshowMenuCommand::EditNote).enabled);
}

// Leaving to edit the note does not count a fully revealed set as studied;
// leaving any other way does.
TEST_F(SlideshowMedia, EditingTheNoteOpensTheBrowserAndLeavesARevealedSetUnscheduled)
{
    // Two rounds in one session of the application: the first leaves by editing, the second by
    // switching to the browser.
    for (bool edit : {true, false}) {
        start();
        // A set left fully revealed counts as answered right.
        controller()->slideshow()->setDefaultGrade(LKSlideSet::Correct);
        LKSlideSet *set = controller()->currentSlideSet();
        // Reveals facet after facet until the set has no next one, and stops short of moving to
        // the next set, which the check after the loop confirms.
        while (controller()->nextNoteFacetInSet()) {
            screen->goToNextFacet();
            settle();
        }
        ASSERT_EQ(controller()->currentSlideSet(), set);
        // Shows that revealing alone does not reschedule, so a change in the value read below must
        // come from leaving.
        ASSERT_FALSE(set->hasBeenRescheduled());
        if (edit) {
            screen->editNoteInCollectionView();
            EXPECT_TRUE(screen->isEditingCurrentNote());
        } else {
            window->setMode(LKMainWindowController::BrowseMode);
        }
        runMainQueue();
        EXPECT_EQ(window->mode(), unsigned(LKMainWindowController::BrowseMode));
        // The set is held from before the departure, so this reads the one that was revealed:
        // false is expected after editing, true after browsing.
        EXPECT_EQ(set->hasBeenRescheduled(), !edit) << (edit ? "left to edit" : "left to browse");
        // Coming back clears the editing mark, and also puts the window in the right mode for the
        // next round.
        window->setMode(LKMainWindowController::SlideshowMode);
        runMainQueue();
        EXPECT_FALSE(screen->isEditingCurrentNote()) << "cleared when the screen comes back";
    }
}
} // namespace
} // namespace lk
