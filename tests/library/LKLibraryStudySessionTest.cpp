/*
 * Runs a whole study session on a real library: a case with three notes is saved, a slide
 * controller builds a slideshow from it, three slide sets are graded, and the study events must
 * still be there after the store is reopened. The controller saves through the library, so the
 * context is checked for leftover changes after the rebuild and after the teardown.
 */
#include "support/library/LibraryFixture.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/controller/LKSlideController.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"
#include "study/slideshow/LKSlideshow.h"

namespace lk::librarytest {
namespace {

using LibraryStudySession = LibraryFixture;

TEST_F(LibraryStudySession, AGradedSessionIsSavedThroughTheLibrary)
{
    ASSERT_NO_FATAL_FAILURE(openLibrary());
    auto *aCase = insert<LKManualCase>();
    aCase->setTitle(QStringLiteral("Capitals"));
    aCase->setStudyMode(LKStudyScheduler::LongTermStudyMode);
    QList<LKNote *> notes;
    for (int n = 0; n < 3; ++n) {
        LKNote *note = noteWithFacets(2, QStringLiteral("note %1").arg(n));
        // What the note editor does after a change of facets.
        note->updateFacetPermutations();
        notes.append(note);
    }
    aCase->insertNotes(notes, 0);
    library->saveAndSync(false);

    LKSlideController controller(environment->scheduler());
    controller.setLibrary(library.get());
    controller.setSlideshow(LKSlideshow::sharedSlideshowInManagedObjectContext(context()));
    controller.setSelectedCases({aCase});
    controller.configureStandardSlideshow(LKSlideController::SelectedCasesSlideshow);
    controller.slideshow()->setUpdateStudyScheduleProgress(true);
    controller.rebuildSlideshow();
    EXPECT_FALSE(context()->hasChanges()) << "the rebuild saves through the library";
    controller.setupSlideshow();
    // The loop below grades three slide sets, so the test stops here if fewer were built.
    ASSERT_GE(controller.slideSetOccurrences().size(), 3);
    int graded = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(controller.canGradeCurrentSlideSet());
        controller.gradeCurrentSlideSetCorrect();
        ++graded;
        controller.selectNextSlideSet();
        // Moves the clock on so that no two gradings fall on the same moment.
        advance(1);
    }
    controller.teardownSlideshow();
    EXPECT_FALSE(context()->hasChanges()) << "the end of the session saves";
    const qint64 events = countOf(LKStudyEvent::EntityName);
    // Three gradings give at least three events; the exact number is kept to compare after
    // reopening.
    EXPECT_GE(events, graded);

    // The slideshow belongs to the context that reopening replaces, so the controller lets go of
    // it first.
    controller.setSlideshow(nullptr);
    ASSERT_NO_FATAL_FAILURE(reopenLibrary());
    EXPECT_EQ(countOf(LKStudyEvent::EntityName), events);
}

} // namespace
} // namespace lk::librarytest
