#pragma once

#include "support/library/LibraryFixture.h"
#include "support/media/FakeMediaDevices.h"

#include "foundation/Scheduler.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKManualCase.h"
#include "study/controller/LKSlideController.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/screen/LKSlideshowViewController.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "ui/kit/layers/LKAnimationClock.h"

#include <QKeyEvent>

namespace lk::screentest {

// The slideshow screen inside the real main window (offscreen), over a real
// library in a temporary folder: a stack "Biology" of `noteCount`
// two-facet notes under a long-term scheduler.
class ScreenFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Before the screen exists: it makes its player and speech from here.
        media.installIn(*environment);
        openLibrary();
        LKAnimationClock::of(*environment).setTime(1000);
        makeStack(3);
        screen = new LKSlideshowViewController;
        screen->setAlertPresenter(&alerts);
        screen->setBeep([this] { ++beeps; });
        LKMainWindowController::Parts parts;
        parts.slideshowViewController = screen;
        window = std::make_unique<LKMainWindowController>(library.get(), parts);
        window->setAlertPresenter(&alerts);
        window->mainWindow()->resize(1100, 760);
        window->showWindow();
        runMainQueue();
    }
    void TearDown() override
    {
        window.reset();
        runMainQueue();
        // While its environment lives: a test may set up again on a new one.
        media.uninstall();
        LibraryFixture::TearDown();
    }

    void makeStack(int noteCount)
    {
        biology = stack(QStringLiteral("Biology"));
        biology->setStudyScheduler(
            LKStudyScheduler::insertNewSchedulerForStudyMode(LKStudyScheduler::LongTermStudyMode, context()));
        notes.clear();
        for (int i = 0; i < noteCount; ++i) {
            LKNote *note = noteWithFacets(2, QStringLiteral("Note %1").arg(i));
            note->updateFacetPermutations();
            notes.append(note);
        }
        biology->insertNotes(notes, 0);
        library->saveAndSync(false);
    }

    // Shows the slideshow mode with the stack chosen and starts the kind.
    void start(int kind = LKSlideController::SelectedCasesSlideshow)
    {
        window->setMode(LKMainWindowController::SlideshowMode);
        screen->setSelectedCases({biology});
        screen->setSelectedNotes(notes);
        screen->beginStandardSlideshow(kind);
        passBuildDelay();
    }
    void passBuildDelay()
    {
        advance(LKSlideshowViewController::BuildDelay + 0.01);
        settle();
    }
    // Every render delivered, the controller's pauses over, the grading
    // row in place.
    void settle(double seconds = 0.5)
    {
        advance(seconds);
        SlideRenderQueue::of(*environment).waitUntilAllOperationsAreFinished();
        runMainQueue();
        LKAnimationClock &clock = LKAnimationClock::of(*environment);
        clock.setTime(clock.time() + 10);
        screen->advanceAnimations();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        screen->handleKeyPress(&event);
    }
    LKSlideController *controller() const { return screen->slideController(); }
    qint64 studyEventCount() { return countOf(LKStudyEvent::EntityName); }

    LKManualCase *biology = nullptr;
    QList<LKNote *> notes;
    lk::test::FakeMediaDevices media;
    LKSlideshowViewController *screen = nullptr; // the window's
    std::unique_ptr<LKMainWindowController> window;
    int beeps = 0;
};

} // namespace lk::screentest
