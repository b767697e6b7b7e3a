// The slide controller's standard kinds of slideshow and the rebuild of the
// slideshow's content.

#include "study/controller/LKSlideController.h"

#include "foundation/Error.h"
#include "model/entities/LKNote.h"
#include "study/controller/LKSlideControllerDelegate.h"
#include "study/controller/LKSlideControllerLibrary.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "study/slideshow/UndoRegistrationPause.h"

#include <algorithm>

namespace lk {

namespace {

// Where the builder takes its notes from (the slideshow's noteSource).
enum NoteSource
{
    // These numbers are not those of StandardSlideshowKind: selected cases are 1 here but kind 3
    // there. They reach the slideshow as plain integers, so the compiler will not catch a mix-up.
    AllNotes = 0,
    SelectedCases = 1,
    SelectedNotes = 2,
    WronglyAnsweredNotesOfSelectedCases = 3,
};

void configureSource(LKSlideshow *slideshow, int source, bool onlyDue)
{
    slideshow->setNoteSource(source);
    slideshow->setOnlyDueNotes(onlyDue);
}

// The two multiple choice kinds differ only in sharedChoices; both draw on the selected cases, due
// or not.
void configureMultipleChoice(LKSlideshow *slideshow, bool sharedChoices)
{
    configureSource(slideshow, SelectedCases, false);
    slideshow->setPromptSelectionMode(0);
    slideshow->setResponseSelectionMode(-1);
    slideshow->setMultipleChoiceQuiz(true);
    slideshow->setShuffleWrongChoices(sharedChoices);
}

// Puts the delegate back however a rebuild ends.
class DelegateAside
{
public:
    // The delegate is remembered before it is cleared. The controller must outlive this object,
    // which holds a reference to it.
    DelegateAside(LKSlideController &controller) : m_controller(controller), m_delegate(controller.delegate())
    {
        m_controller.setDelegate(nullptr);
    }
    ~DelegateAside() { m_controller.setDelegate(m_delegate); }
    DelegateAside(const DelegateAside &) = delete;
    DelegateAside &operator=(const DelegateAside &) = delete;

private:
    LKSlideController &m_controller;
    LKSlideControllerDelegate *m_delegate;
};

} // namespace

// Empties the session list and resets the common options first, so that nothing from an earlier
// kind lingers, then lets the kind set its source and exceptions. The undo pause covers all of it
// and also ends when an unknown kind throws.
void LKSlideController::configureStandardSlideshow(int kind)
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    UndoRegistrationPause undoOff(ctx);
    setMutableSlideSetOccurrences({});
    LKSlideshow *slideshow = m_slideshow;
    slideshow->setMultipleChoiceQuiz(false);
    slideshow->setLimitNotes(false);
    slideshow->setPromptSelectionMode(0);
    slideshow->setResponseSelectionMode(-1);
    // A custom slideshow is left out, so it keeps whatever setting it already had.
    if (kind >= AllDueNotesSlideshow && kind <= WronglyAnsweredNotesInSelectedCasesSlideshow)
        slideshow->setUpdateStudyScheduleProgress(true);

    switch (kind) {
    // Falls back from notes to cases to everything due. One selected note with two selected cases
    // uses the cases; one note with no case uses all due notes.
    case CustomSlideshow:
        // A single selected note does not make a slideshow of selected notes.
        if (m_selectedNotes.size() >= 2)
            configureSource(slideshow, SelectedNotes, false);
        else if (!m_selectedCases.isEmpty())
            configureSource(slideshow, SelectedCases, false);
        else
            configureSource(slideshow, AllNotes, true);
        break;
    case AllDueNotesSlideshow:
        configureSource(slideshow, AllNotes, true);
        break;
    case SelectedNotesSlideshow:
        configureSource(slideshow, SelectedNotes, false);
        break;
    case SelectedCasesSlideshow:
        configureSource(slideshow, SelectedCases, false);
        break;
    case DueInSelectedCasesSlideshow:
        configureSource(slideshow, SelectedCases, true);
        break;
    case SelectedCasesWithSecondPromptSlideshow:
        configureSource(slideshow, SelectedCases, false);
        // Replaces the 0 set by the reset above, the only kind to do so.
        slideshow->setPromptSelectionMode(1);
        slideshow->setResponseSelectionMode(-1);
        break;
    case MultipleChoiceSlideshow:
        configureMultipleChoice(slideshow, false);
        break;
    case MultipleChoiceSharedChoicesSlideshow:
        configureMultipleChoice(slideshow, true);
        break;
    case WronglyAnsweredNotesInSelectedCasesSlideshow:
        configureSource(slideshow, WronglyAnsweredNotesOfSelectedCases, false);
        break;
    default:
        throw LKException(QStringLiteral("Invalid choice in configureStandardSlideshow"));
    }
}

// One due pair is enough, and pairs without progress are ignored. The input order is kept, null
// entries are dropped, and a note listed twice comes out twice if due.
QList<LKNote *> LKSlideController::dueNotesInArray(const QList<LKNote *> &notes)
{
    QList<LKNote *> due;
    for (LKNote *note : notes) {
        if (!note)
            continue;
        const QList<LKFacetPermutation *> pairs = note->facetPermutations();
        const bool isDue = std::any_of(pairs.begin(), pairs.end(), [](const LKFacetPermutation *pair) {
            const LKScheduleProgress *progress = pair->scheduleProgress();
            return progress && progress->isDueForStudy();
        });
        if (isDue)
            due.append(note);
    }
    return due;
}

// Forgets the running session before building, even when the slideshow has no context and nothing
// gets built. From there until the return, the save included, the controller has no delegate, so
// the screen is not called about half-built content.
void LKSlideController::rebuildSlideshow(RebuildSave save)
{
    clearSession();
    DelegateAside aside(*this);
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    {
        // The inner block ends the builder and the undo pause before the save below.
        UndoRegistrationPause undoOff(ctx);
        LKSlideshowBuilder builder(m_slideshow);
        builder.setSelectedCases(m_selectedCases);
        builder.setSelectedNotes(m_selectedNotes);
        builder.build();
    }
    // With ByCaller, or without a library, the new content stays unsaved in the context on return.
    if (save == RebuildSave::Now && m_library)
        m_library->saveAndSync(true);
}

} // namespace lk
