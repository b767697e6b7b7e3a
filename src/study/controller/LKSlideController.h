#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>

namespace lk {

class LKCase;
class LKNote;
class LKNoteFacet;
class LKSlide;
class LKSlideControllerDelegate;
class LKSlideControllerLibrary;
class LKSlideFacetOccurrence;
class LKSlideSet;
class LKSlideSetOccurrence;
class LKSlideshow;
class ManagedObjectContext;
class Scheduler;
class UndoManager;

// Runs one study session over a slideshow: the session list (the stored
// places in order, plus the repeats added during the session), the position
// in it (occurrence, slide of its set, last revealed facet of that slide),
// navigation with a short pause after every move, autoplay, the standard
// kinds of slideshow, grading, the rescheduling of graded slide sets and the
// repeats of wrongly answered notes.
//
// Main thread only. Delayed work (end of a pause, retried moves, autoplay
// steps, advancing after a grade) runs on the given scheduler, so tests drive
// it with a virtual clock. Stored changes are study bookkeeping and are made
// with undo registration off; nothing is saved except after a rebuild and at
// the end of a session, through the library (a rebuild's save may be left
// to the caller).
//
// Positions are indexes into the session list and into the ordered slides
// and facets. An occurrence that was deleted, or has left its context, reads
// as absent, and so do its slide set and slides.
class LKSlideController
{
public:
    // Seconds between a grade and the move to the next set when grading
    // advances, for reveal grades and for typed or chosen answers.
    static constexpr double GradeAdvanceDelay = 0.3;
    static constexpr double AnswerAdvanceDelay = 1.5;
    // Added to a facet's view time before autoplay moves on.
    static constexpr double AutoplayExtraTime = 1.0;

    // Runs its delayed work (advancing, autoplay) on the given scheduler,
    // which must outlive it: the main thread's scheduler of the library's
    // environment.
    explicit LKSlideController(Scheduler &scheduler);
    ~LKSlideController();
    LKSlideController(const LKSlideController &) = delete;
    LKSlideController &operator=(const LKSlideController &) = delete;

    // --- State ----------------------------------------------------------------
    LKSlideshow *slideshow() const { return m_slideshow; }
    void setSlideshow(LKSlideshow *slideshow);
    const QList<LKSlideSetOccurrence *> &slideSetOccurrences() const { return m_occurrences; }
    const QList<LKSlideSetOccurrence *> &mutableSlideSetOccurrences() const { return m_occurrences; }
    void setMutableSlideSetOccurrences(const QList<LKSlideSetOccurrence *> &occurrences);
    qint64 slideSetOccurrenceIndex() const { return m_occurrenceIndex; }
    void setSlideSetOccurrenceIndex(qint64 index);
    qint64 slideInSetIndex() const { return m_slideIndex; }
    // Tells the delegate when the value changed.
    void setSlideInSetIndex(qint64 index);
    qint64 facetInSlideIndex() const { return m_facetIndex; }
    void setFacetInSlideIndex(qint64 index);
    const QList<LKCase *> &selectedCases() const { return m_selectedCases; }
    void setSelectedCases(const QList<LKCase *> &cases);
    const QList<LKNote *> &selectedNotes() const { return m_selectedNotes; }
    void setSelectedNotes(const QList<LKNote *> &notes);
    bool isPlaying() const { return m_playing; }
    // When the value changed: stores it and arms or cancels autoplay.
    void setIsPlaying(bool playing);
    void togglePlayState() { setIsPlaying(!m_playing); }
    double transitionTimeInterval() const { return m_transitionTimeInterval; }
    bool isTransitioning() const { return m_transitioning; }
    void setIsTransitioning(bool transitioning);
    bool rescheduleCurrentSetWhenSkippingToNextSlideSet() const { return m_rescheduleWhenSkipping; }
    void setRescheduleCurrentSetWhenSkippingToNextSlideSet(bool value);
    // Not owned; the screen holds the controller.
    LKSlideControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKSlideControllerDelegate *delegate);
    // Where rebuilds and the end of a session save. Not owned; without one
    // nothing is saved.
    LKSlideControllerLibrary *library() const { return m_library; }
    void setLibrary(LKSlideControllerLibrary *library) { m_library = library; }

    // --- Observation ------------------------------------------------------------
    // Bound controls refresh from these: every setter reports its key, and
    // each derived key is reported with the keys it depends on.
    using KeyObserver = std::function<void(const QString &key)>;
    int addObserver(KeyObserver observer);
    void removeObserver(int id);
    // The derived keys that change with a stored key.
    static QStringList keysAffectedByKey(const QString &key);

    // --- Derived values -----------------------------------------------------------
    LKSlideSetOccurrence *slideSetOccurrenceAtIndex(qint64 index) const;
    LKSlideSet *currentSlideSet() const;
    LKSlide *currentSlide() const;
    LKNoteFacet *currentNoteFacet() const;
    LKNoteFacet *nextNoteFacetInSet() const;
    LKSlide *previousSlideInSet() const;
    LKSlide *nextSlideInSet() const;
    LKSlide *slideInOneBeforePreviousSet() const { return firstSlideOfOccurrence(m_occurrenceIndex - 2); }
    LKSlide *slideInPreviousSet() const { return firstSlideOfOccurrence(m_occurrenceIndex - 1); }
    LKSlide *slideInNextSet() const { return firstSlideOfOccurrence(m_occurrenceIndex + 1); }
    LKSlide *slideInOneBeyondNextSet() const { return firstSlideOfOccurrence(m_occurrenceIndex + 2); }
    bool isPrompting() const;
    bool canSelectNextFacet() const;
    bool canSelectNextSlide() const;
    bool canSelectPreviousSlide() const;
    bool canSelectNextSlideSet() const;
    bool canSelectPreviousSlideSet() const;

    // --- Set-up ---------------------------------------------------------------------
    enum StandardSlideshowKind
    {
        CustomSlideshow = 0,
        AllDueNotesSlideshow = 1,
        SelectedNotesSlideshow = 2,
        SelectedCasesSlideshow = 3,
        DueInSelectedCasesSlideshow = 4,
        SelectedCasesWithSecondPromptSlideshow = 5,
        MultipleChoiceSlideshow = 6,
        MultipleChoiceSharedChoicesSlideshow = 7,
        WronglyAnsweredNotesInSelectedCasesSlideshow = 8,
    };
    // Resets the slideshow's options and sets them for the kind (0 to 8);
    // another kind throws LKException "Invalid choice in
    // configureStandardSlideshow". Does nothing for a slideshow outside a
    // context.
    void configureStandardSlideshow(int kind);
    // The notes with a pair whose progress is due.
    static QList<LKNote *> dueNotesInArray(const QList<LKNote *> &notes);
    // Starts (or resumes) a session at the slideshow's selected occurrence.
    void setupSlideshow();
    // Reschedules the current set, saves, and forgets the session.
    void teardownSlideshow();
    // Who saves a rebuild: the controller at once, or the caller, which
    // then owns the unsaved slideshow and must save it before the session
    // can be lost (the screen saves once the first slide is on screen).
    enum class RebuildSave
    {
        Now,
        ByCaller,
    };
    // Rebuilds the slideshow's content from the selection, then saves
    // (unless the caller takes the save on). The session starts with a
    // later setupSlideshow().
    void rebuildSlideshow(RebuildSave save = RebuildSave::Now);

    // The last facet shown when a slide is first reached, and how many
    // facets the slide stack draws on a slide for the current position.
    qint64 indexOfFirstStopFacetInSlideAtIndex(qint64 slideIndex, qint64 occurrenceIndex) const;
    qint64 numberOfVisibleFacetsOnSlideAtIndex(qint64 slideIndex, qint64 occurrenceIndex) const;
    void selectFirstStopFacetInCurrentSlide();

    // Undo registration off and on for the slideshow's context; nested.
    void disableUndoManagement();
    void enableUndoManagement();

    // --- Navigation -----------------------------------------------------------------
    // The pause after a move; moves asked for during it wait for its end.
    void beginTransition();
    // The user's moves. Each cancels an advance still pending from a grade.
    void selectNextFacet();
    void selectNextSlide();
    void selectPreviousSlide();
    void selectNextSlideSet();
    void selectPreviousSlideSet();
    void moveToSlideSetOccurrenceAtIndex(qint64 index, bool selectLastSlide = false);
    // Arms (or cancels) the next autoplay step.
    void scheduleNextFacetChange();

    // --- Grading ----------------------------------------------------------------------
    bool canGradeCurrentSlideSet() const;
    void gradeCurrentSlideSetCorrect();
    void gradeCurrentSlideSetIncorrect();
    void gradeCurrentSlideSetCorrectAndForceAdvance(bool force);
    void gradeCurrentSlideSetIncorrectAndForceAdvance(bool force);
    bool canAcceptTextEntry() const;
    LKNoteFacet *lastNoteFacetWithTextInSlideSet() const;
    LKNoteFacet *lastNoteFacetInSlideSet() const;
    void gradeCurrentSlideSetWithEnteredText(const QString &text);
    // choice 0 is the first choice (the facet after the prompt).
    void gradeCurrentSlideSetWithChoice(qint64 choice);
    void rescheduleCurrentSlideSet();
    void addSlideSetRepeatsSoonAfterCurrent(bool soon, bool atEnd);

private:
    enum class Move
    {
        NextFacet,
        NextSlide,
        PreviousSlide,
        NextSlideSet,
        PreviousSlideSet,
    };

    // Moves as the controller makes them itself (retries, autoplay, reveal
    // after a typed answer, advancing after a grade).
    void doSelectNextFacet();
    void doSelectNextSlide();
    void doSelectPreviousSlide();
    void doSelectNextSlideSet();
    void doSelectPreviousSlideSet();
    void doMoveToSlideSetOccurrenceAtIndex(qint64 index, bool selectLastSlide);
    // Runs the move again once the current pause is over.
    void retryAfterTransition(Move move);
    void run(Move move);
    void cancelPendingAdvance();
    void scheduleAdvance(double delay, bool inModalLoops);
    void grade(int grade);

    ManagedObjectContext *context() const;
    LKSlideSetOccurrence *presentOccurrenceAt(qint64 index) const;
    LKSlideSet *presentSlideSetAt(qint64 index) const;
    QList<LKSlide *> slidesOfOccurrence(qint64 index) const;
    LKSlide *slideAt(qint64 occurrenceIndex, qint64 slideIndex) const;
    LKSlide *firstSlideOfOccurrence(qint64 index) const;
    static QList<LKSlideFacetOccurrence *> facetOccurrencesOf(const LKSlide *slide);
    static qint64 facetCountOf(const LKSlide *slide);
    void notify(const QString &key);
    void clearSession();
    void tellCurrentSlideDidChange();
    void tellSlideSetGraded(bool gradeChange);

    Scheduler &m_scheduler;
    LKSlideshow *m_slideshow = nullptr;
    QList<LKSlideSetOccurrence *> m_occurrences;
    qint64 m_occurrenceIndex = 0;
    qint64 m_slideIndex = 0;
    qint64 m_facetIndex = 0;
    QList<LKCase *> m_selectedCases;
    QList<LKNote *> m_selectedNotes;
    bool m_playing = false;
    double m_transitionTimeInterval = 0.1;
    bool m_transitioning = false;
    double m_transitionEndsAt = 0;
    bool m_rescheduleWhenSkipping = false;
    LKSlideControllerDelegate *m_delegate = nullptr;
    LKSlideControllerLibrary *m_library = nullptr;

    // The occurrence on which a typed answer was wrong in the current visit:
    // a later match on the set's last facet must not turn that into correct.
    const LKSlideSetOccurrence *m_typedMismatchOccurrence = nullptr;

    std::map<int, KeyObserver> m_observers;
    int m_nextObserverId = 1;
};

} // namespace lk
