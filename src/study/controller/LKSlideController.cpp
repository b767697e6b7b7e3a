/*
 * Steps a study session through three nested positions: an occurrence in the session's list, a
 * slide in that occurrence's set and the last facet shown on that slide. The current set, slide
 * and facet are not stored but looked up from these indexes on request, and the setters announce
 * their key and the keys derived from it to the observers. A public move first cancels a pending
 * timed advance and then runs its private counterpart, which waits if a transition is still on. A
 * slideshow with a context has to be set before setupSlideshow, which loads the occurrences and
 * picks the start.
 */
#include "study/controller/LKSlideController.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKNoteFacet.h"
#include "study/controller/LKSlideControllerDelegate.h"
#include "study/controller/LKSlideControllerLibrary.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacetOccurrence.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/UndoRegistrationPause.h"

#include <algorithm>

namespace lk {

namespace {

// Keys of the scheduler's work for one controller; cancelled by key.
const QString TransitionTask = QStringLiteral("transition");
const QString RetryTask = QStringLiteral("retry");
const QString AutoplayTask = QStringLiteral("autoplay");
const QString AdvanceTask = QStringLiteral("advance");

// Occurrences, sets and slides can be deleted while the session still lists them; an object that
// is deleted or has no context is treated as absent. Null is accepted.
bool isPresent(const ManagedObject *object)
{
    return object && object->managedObjectContext() && !object->isDeleted();
}

} // namespace

LKSlideController::LKSlideController(Scheduler &scheduler) : m_scheduler(scheduler) {}

LKSlideController::~LKSlideController()
{
    // Delayed work captures this controller.
    m_scheduler.cancelPreviousRequests(this);
}

// --- State ---------------------------------------------------------------------

void LKSlideController::setSlideshow(LKSlideshow *slideshow)
{
    m_slideshow = slideshow;
    notify(QStringLiteral("slideshow"));
}

void LKSlideController::setMutableSlideSetOccurrences(const QList<LKSlideSetOccurrence *> &occurrences)
{
    m_occurrences = occurrences;
    notify(QStringLiteral("mutableSlideSetOccurrences"));
}

void LKSlideController::setSlideSetOccurrenceIndex(qint64 index)
{
    m_occurrenceIndex = index;
    notify(QStringLiteral("slideSetOccurrenceIndex"));
}

// Observers hear of each call, the delegate only of a real change. The facet index still belongs
// to the former slide at that moment; callers here set it afterwards.
void LKSlideController::setSlideInSetIndex(qint64 index)
{
    const bool changed = index != m_slideIndex;
    m_slideIndex = index;
    notify(QStringLiteral("slideInSetIndex"));
    if (changed)
        tellCurrentSlideDidChange();
}

void LKSlideController::setFacetInSlideIndex(qint64 index)
{
    m_facetIndex = index;
    notify(QStringLiteral("facetInSlideIndex"));
}

void LKSlideController::setSelectedCases(const QList<LKCase *> &cases)
{
    m_selectedCases = cases;
    notify(QStringLiteral("selectedCases"));
}

void LKSlideController::setSelectedNotes(const QList<LKNote *> &notes)
{
    m_selectedNotes = notes;
    notify(QStringLiteral("selectedNotes"));
}

// Repeating the current state must not restart the view time of the facet on show, hence the early
// return. One call serves both directions, since scheduleNextFacetChange cancels the old timer
// before it looks at m_playing.
void LKSlideController::setIsPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    notify(QStringLiteral("isPlaying"));
    scheduleNextFacetChange();
}

void LKSlideController::setIsTransitioning(bool transitioning)
{
    m_transitioning = transitioning;
    notify(QStringLiteral("isTransitioning"));
}

void LKSlideController::setRescheduleCurrentSetWhenSkippingToNextSlideSet(bool value)
{
    m_rescheduleWhenSkipping = value;
    notify(QStringLiteral("rescheduleCurrentSetWhenSkippingToNextSlideSet"));
}

void LKSlideController::setDelegate(LKSlideControllerDelegate *delegate)
{
    m_delegate = delegate;
    notify(QStringLiteral("delegate"));
}

// --- Observation -------------------------------------------------------------------

int LKSlideController::addObserver(KeyObserver observer)
{
    const int id = m_nextObserverId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void LKSlideController::removeObserver(int id)
{
    m_observers.erase(id);
}

// A change spreads downwards: another occurrence affects set, slide and facet keys, another slide
// the slide and facet keys, another facet its own level only. A derived property has to be listed
// at the level of each index it is computed from, or no change is announced for it.
QStringList LKSlideController::keysAffectedByKey(const QString &key)
{
    static const QStringList facetLevel = {"currentNoteFacet", "canSelectNextFacet", "currentSlide",
                                           "canAcceptTextEntry"};
    static const QStringList slideLevel = {"canSelectNextSlide", "canSelectPreviousSlide",
                                           "previousSlideInSet", "nextSlideInSet"};
    static const QStringList setLevel = {"canGradeCurrentSlideSet",   "canSelectNextSlideSet",
                                         "canSelectPreviousSlideSet", "slideInOneBeforePreviousSet",
                                         "slideInPreviousSet",        "slideInNextSet",
                                         "slideInOneBeyondNextSet",   "currentSlideSet"};
    static const QStringList transitionLevel = {"canSelectNextSlide", "canSelectPreviousSlide",
                                                "canSelectNextSlideSet", "canSelectPreviousSlideSet",
                                                "canSelectNextFacet"};
    if (key == QLatin1String("mutableSlideSetOccurrences") || key == QLatin1String("slideSetOccurrenceIndex"))
        return facetLevel + slideLevel + setLevel;
    if (key == QLatin1String("slideInSetIndex"))
        return facetLevel + slideLevel;
    if (key == QLatin1String("facetInSlideIndex"))
        return facetLevel;
    if (key == QLatin1String("isTransitioning"))
        return transitionLevel;
    return {};
}

void LKSlideController::notify(const QString &key)
{
    if (m_observers.empty())
        return;
    QStringList keys{key};
    keys += keysAffectedByKey(key);
    // An observer may add or remove observers.
    const std::map<int, KeyObserver> observers = m_observers;
    // The loop runs over a copy, and the count check skips an observer removed by an earlier one
    // in the same round. One added during the round is first called for a later change.
    for (const QString &changed : keys) {
        for (const auto &[id, observer] : observers) {
            if (m_observers.count(id))
                observer(changed);
        }
    }
}

void LKSlideController::tellCurrentSlideDidChange()
{
    if (m_delegate)
        m_delegate->slideControllerCurrentSlideDidChange(this);
}

void LKSlideController::tellSlideSetGraded(bool gradeChange)
{
    if (m_delegate)
        m_delegate->slideControllerDidUpdateCurrentSlideSetWithGradeChange(this, gradeChange);
}

// --- Derived values ---------------------------------------------------------------

ManagedObjectContext *LKSlideController::context() const
{
    return m_slideshow ? m_slideshow->managedObjectContext() : nullptr;
}

LKSlideSetOccurrence *LKSlideController::slideSetOccurrenceAtIndex(qint64 index) const
{
    return index >= 0 && index < m_occurrences.size() ? m_occurrences.at(index) : nullptr;
}

LKSlideSetOccurrence *LKSlideController::presentOccurrenceAt(qint64 index) const
{
    LKSlideSetOccurrence *occurrence = slideSetOccurrenceAtIndex(index);
    return isPresent(occurrence) ? occurrence : nullptr;
}

LKSlideSet *LKSlideController::presentSlideSetAt(qint64 index) const
{
    LKSlideSetOccurrence *occurrence = presentOccurrenceAt(index);
    LKSlideSet *slideSet = occurrence ? occurrence->slideSet() : nullptr;
    return isPresent(slideSet) ? slideSet : nullptr;
}

// Absent slides are removed from a copy of the set's list, so slide indexes count present slides
// only: if the second of three is deleted, index 1 is the former third. Occurrences, by contrast,
// keep their place in the list when deleted.
QList<LKSlide *> LKSlideController::slidesOfOccurrence(qint64 index) const
{
    LKSlideSet *slideSet = presentSlideSetAt(index);
    if (!slideSet)
        return {};
    QList<LKSlide *> slides = slideSet->orderedSlides();
    slides.removeIf([](const LKSlide *slide) { return !isPresent(slide); });
    return slides;
}

LKSlide *LKSlideController::slideAt(qint64 occurrenceIndex, qint64 slideIndex) const
{
    const QList<LKSlide *> slides = slidesOfOccurrence(occurrenceIndex);
    return slideIndex >= 0 && slideIndex < slides.size() ? slides.at(slideIndex) : nullptr;
}

LKSlide *LKSlideController::firstSlideOfOccurrence(qint64 index) const
{
    return slideAt(index, 0);
}

QList<LKSlideFacetOccurrence *> LKSlideController::facetOccurrencesOf(const LKSlide *slide)
{
    return slide ? slide->orderedSlideFacetOccurrences() : QList<LKSlideFacetOccurrence *>();
}

qint64 LKSlideController::facetCountOf(const LKSlide *slide)
{
    return slide ? qint64(slide->slideFacetOccurrences().size()) : 0;
}

LKSlideSet *LKSlideController::currentSlideSet() const
{
    return presentSlideSetAt(m_occurrenceIndex);
}

LKSlide *LKSlideController::currentSlide() const
{
    return slideAt(m_occurrenceIndex, m_slideIndex);
}

LKNoteFacet *LKSlideController::currentNoteFacet() const
{
    // The index can be -1: a slide without facets can have its first stop at 0 - 1.
    if (m_facetIndex < 0)
        return nullptr;
    LKSlide *slide = currentSlide();
    const QList<LKNoteFacet *> facets = slide ? slide->orderedNoteFacets() : QList<LKNoteFacet *>();
    return m_facetIndex < facets.size() ? facets.at(m_facetIndex) : nullptr;
}

LKNoteFacet *LKSlideController::nextNoteFacetInSet() const
{
    if (m_facetIndex < 0)
        return nullptr;
    LKSlide *slide = currentSlide();
    const QList<LKNoteFacet *> facets = slide ? slide->orderedNoteFacets() : QList<LKNoteFacet *>();
    if (m_facetIndex + 1 < facets.size())
        return facets.at(m_facetIndex + 1);
    LKSlide *next = nextSlideInSet();
    const QList<LKNoteFacet *> nextFacets = next ? next->orderedNoteFacets() : QList<LKNoteFacet *>();
    return nextFacets.isEmpty() ? nullptr : nextFacets.first();
}

LKSlide *LKSlideController::previousSlideInSet() const
{
    return m_slideIndex > 0 ? slideAt(m_occurrenceIndex, m_slideIndex - 1) : nullptr;
}

LKSlide *LKSlideController::nextSlideInSet() const
{
    return slideAt(m_occurrenceIndex, m_slideIndex + 1);
}

bool LKSlideController::isPrompting() const
{
    if (m_slideIndex != 0 || m_facetIndex != 0)
        return false;
    LKSlide *first = firstSlideOfOccurrence(m_occurrenceIndex);
    return first && first->promptNoteFacet();
}

// On a slide with 3 facets, index 0 or 1 leaves something to reveal; at 2 the answer depends on
// whether a next slide or set exists. An absent current occurrence gives false.
bool LKSlideController::canSelectNextFacet() const
{
    if (!presentOccurrenceAt(m_occurrenceIndex))
        return false;
    return m_facetIndex < facetCountOf(currentSlide()) - 1 || canSelectNextSlide();
}

bool LKSlideController::canSelectNextSlide() const
{
    if (!presentOccurrenceAt(m_occurrenceIndex))
        return false;
    // With 3 slides, indexes 0 and 1 have a successor in the set. The last slide can still be left
    // if another occurrence follows, as doSelectNextSlide then goes on to the next set.
    return m_slideIndex <= qint64(slidesOfOccurrence(m_occurrenceIndex).size()) - 2 ||
           canSelectNextSlideSet();
}

bool LKSlideController::canSelectPreviousSlide() const
{
    if (m_occurrences.isEmpty())
        return false;
    return m_slideIndex > 0 || canSelectPreviousSlideSet();
}

bool LKSlideController::canSelectNextSlideSet() const
{
    return m_occurrenceIndex <= qint64(m_occurrences.size()) - 2;
}

bool LKSlideController::canSelectPreviousSlideSet() const
{
    return m_occurrenceIndex > 0 && !m_occurrences.isEmpty();
}

// --- Set-up ---------------------------------------------------------------------------

void LKSlideController::disableUndoManagement()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    // Pending changes are processed before the switch so that they are handled under the undo
    // state in which they were made. Calls are meant to come in pairs with enableUndoManagement.
    ctx->processPendingChanges();
    if (UndoManager *undo = ctx->undoManager())
        undo->disableUndoRegistration();
}

void LKSlideController::enableUndoManagement()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    ctx->processPendingChanges();
    if (UndoManager *undo = ctx->undoManager())
        undo->enableUndoRegistration();
}

void LKSlideController::clearSession()
{
    cancelPendingAdvance();
    m_typedMismatchOccurrence = nullptr;
    setMutableSlideSetOccurrences({});
    setSlideSetOccurrenceIndex(0);
    setSlideInSetIndex(0);
    setFacetInSlideIndex(0);
}

void LKSlideController::setupSlideshow()
{
    ManagedObjectContext *ctx = context();
    if (!ctx)
        return;
    UndoRegistrationPause undoOff(ctx);
    // A grade's advance still pending from the previous session must not
    // move the new one.
    cancelPendingAdvance();
    m_typedMismatchOccurrence = nullptr;
    if (m_slideshow->completionState() == LKSlideshow::NotStarted)
        m_slideshow->setCompletionState(LKSlideshow::Started);
    // Reset before the new list arrives, so that the slide index left from the last session is not
    // applied to the new occurrences.
    setSlideInSetIndex(0);
    setMutableSlideSetOccurrences(m_slideshow->orderedSlideSetOccurrences());
    qint64 index = 0;
    if (LKSlideSetOccurrence *selected = m_slideshow->selectedSlideSetOccurrence()) {
        selected->setHasBeenSeen(true);
        // indexOf gives -1 when the selected occurrence is not in the list; the session then
        // starts at 0.
        index = std::max<qint64>(0, m_occurrences.indexOf(selected));
    }
    setSlideSetOccurrenceIndex(index);
    selectFirstStopFacetInCurrentSlide();
    setIsPlaying(false);
}

void LKSlideController::teardownSlideshow()
{
    cancelPendingAdvance();
    // The reschedule has to precede the save to be part of it, and clearSession comes after both
    // because it empties the list through which the current set is found.
    rescheduleCurrentSlideSet();
    if (m_library)
        m_library->saveAndSync(true);
    clearSession();
    setSelectedCases({});
    setSelectedNotes({});
}

// Gives the index of the facet at which a slide first halts. For 3 facets it is 2, so all show at
// once, unless facets are revealed one by one or the set's first slide opens with a facet that can
// be a prompt; then it is 0 and the rest waits. A multiple choice quiz gives 2 even then.
qint64 LKSlideController::indexOfFirstStopFacetInSlideAtIndex(qint64 slideIndex, qint64 occurrenceIndex) const
{
    LKSlide *slide = slideAt(occurrenceIndex, slideIndex);
    const qint64 all = facetCountOf(slide) - 1;
    if (!m_slideshow || m_slideshow->multipleChoiceQuiz())
        return all;
    if (m_slideshow->revealMergedFacetsIndividually())
        return 0;
    if (slideIndex == 0 && slide) {
        const QList<LKNoteFacet *> facets = slide->orderedNoteFacets();
        if (!facets.isEmpty() && facets.first()->canBePrompt())
            return 0;
    }
    return all;
}

// Slides already passed show everything, the current one shows up to the facet index (index 1
// means 2 facets), and slides ahead show what they will when first reached.
qint64 LKSlideController::numberOfVisibleFacetsOnSlideAtIndex(qint64 slideIndex, qint64 occurrenceIndex) const
{
    if (occurrenceIndex < m_occurrenceIndex ||
        (occurrenceIndex == m_occurrenceIndex && slideIndex < m_slideIndex))
        return facetCountOf(slideAt(occurrenceIndex, slideIndex));
    if (occurrenceIndex == m_occurrenceIndex && slideIndex == m_slideIndex)
        return m_facetIndex + 1;
    return indexOfFirstStopFacetInSlideAtIndex(slideIndex, occurrenceIndex) + 1;
}

void LKSlideController::selectFirstStopFacetInCurrentSlide()
{
    setFacetInSlideIndex(indexOfFirstStopFacetInSlideAtIndex(m_slideIndex, m_occurrenceIndex));
}

// --- Navigation ---------------------------------------------------------------------

void LKSlideController::beginTransition()
{
    // A nested call must not push the end further out or schedule a second one; the first
    // m_transitionEndsAt stays valid for waiting moves.
    if (m_transitioning)
        return;
    setIsTransitioning(true);
    m_transitionEndsAt = m_scheduler.clock().seconds() + m_transitionTimeInterval;
    m_scheduler.schedule(
        m_transitionTimeInterval, [this] { setIsTransitioning(false); }, FireMode::Common, this,
        TransitionTask);
}

// With a pause ending at 10.5 s, a move asked for at 10.2 s runs 0.3 s later; a pause whose end
// time has passed gives 0 rather than a negative delay.
void LKSlideController::retryAfterTransition(Move move)
{
    // The move is made again once the pause is over, never dropped. It waits
    // for the end of the pause rather than polling: the end was scheduled
    // first for the same moment, so it runs before the retry.
    const double delay = std::max(0.0, m_transitionEndsAt - m_scheduler.clock().seconds());
    m_scheduler.schedule(
        delay, [this, move] { run(move); }, FireMode::Default, this, RetryTask);
}

// Calls the private moves, since the public ones would cancel a timed advance scheduled in the
// meantime. They check the transition flag again, so a move can wait more than once.
void LKSlideController::run(Move move)
{
    switch (move) {
    case Move::NextFacet:
        doSelectNextFacet();
        break;
    case Move::NextSlide:
        doSelectNextSlide();
        break;
    case Move::PreviousSlide:
        doSelectPreviousSlide();
        break;
    case Move::NextSlideSet:
        doSelectNextSlideSet();
        break;
    case Move::PreviousSlideSet:
        doSelectPreviousSlideSet();
        break;
    }
}

void LKSlideController::cancelPendingAdvance()
{
    m_scheduler.cancelPreviousRequests(this, AdvanceTask);
}

void LKSlideController::scheduleAdvance(double delay, bool inModalLoops)
{
    m_scheduler.schedule(
        delay, [this] { doSelectNextSlideSet(); }, inModalLoops ? FireMode::Common : FireMode::Default, this,
        AdvanceTask);
}

// The requested move replaces a timed advance; if both ran, the session would go one step too far.
// The other public moves do the same.
void LKSlideController::selectNextFacet()
{
    cancelPendingAdvance();
    doSelectNextFacet();
}

void LKSlideController::selectNextSlide()
{
    cancelPendingAdvance();
    doSelectNextSlide();
}

void LKSlideController::selectPreviousSlide()
{
    cancelPendingAdvance();
    doSelectPreviousSlide();
}

void LKSlideController::selectNextSlideSet()
{
    cancelPendingAdvance();
    doSelectNextSlideSet();
}

void LKSlideController::selectPreviousSlideSet()
{
    cancelPendingAdvance();
    doSelectPreviousSlideSet();
}

void LKSlideController::moveToSlideSetOccurrenceAtIndex(qint64 index, bool selectLastSlide)
{
    cancelPendingAdvance();
    doMoveToSlideSetOccurrenceAtIndex(index, selectLastSlide);
}

void LKSlideController::doSelectNextFacet()
{
    if (m_transitioning) {
        retryAfterTransition(Move::NextFacet);
        return;
    }
    if (!canSelectNextFacet()) {
        // Autoplay starts over at the first occurrence.
        if (m_playing)
            doMoveToSlideSetOccurrenceAtIndex(0, false);
        return;
    }
    beginTransition();
    const qint64 count = facetCountOf(currentSlide());
    if (m_facetIndex < count - 1) {
        const bool oneByOne = m_slideshow && m_slideshow->revealMergedFacetsIndividually();
        // From facet 0 of 4 this goes to 1 when facets are revealed singly and to 3 otherwise,
        // showing the rest together.
        setFacetInSlideIndex(oneByOne ? m_facetIndex + 1 : count - 1);
        scheduleNextFacetChange();
    } else {
        // beginTransition has set the flag by now, so this call queues the slide move, which runs
        // when the pause ends.
        doSelectNextSlide();
    }
}

void LKSlideController::doSelectNextSlide()
{
    if (m_transitioning) {
        retryAfterTransition(Move::NextSlide);
        return;
    }
    if (!canSelectNextSlide())
        return;
    beginTransition();
    if (m_slideIndex <= qint64(slidesOfOccurrence(m_occurrenceIndex).size()) - 2) {
        setSlideInSetIndex(m_slideIndex + 1);
        selectFirstStopFacetInCurrentSlide();
    } else {
        // Past the last slide: the set is done, graded or not, so that the
        // default grade applies.
        rescheduleCurrentSlideSet();
        // Queued as in doSelectNextFacet, because the transition is already on; the finished set
        // stays current until the pause ends.
        doSelectNextSlideSet();
    }
    scheduleNextFacetChange();
}

void LKSlideController::doSelectPreviousSlide()
{
    if (m_transitioning) {
        retryAfterTransition(Move::PreviousSlide);
        return;
    }
    if (!canSelectPreviousSlide())
        return;
    if (m_slideIndex >= 1) {
        beginTransition();
        setSlideInSetIndex(m_slideIndex - 1);
        selectFirstStopFacetInCurrentSlide();
    } else if (canSelectPreviousSlideSet()) {
        beginTransition();
        // Going back a slide enters the previous set at its last slide, while
        // doSelectPreviousSlideSet enters it at the first. The move itself does not look at the
        // transition flag, so it can follow beginTransition directly.
        doMoveToSlideSetOccurrenceAtIndex(m_occurrenceIndex - 1, true);
    }
    scheduleNextFacetChange();
}

void LKSlideController::doSelectNextSlideSet()
{
    if (m_transitioning) {
        retryAfterTransition(Move::NextSlideSet);
        return;
    }
    if (!canSelectNextSlideSet())
        return;
    if (m_rescheduleWhenSkipping)
        rescheduleCurrentSlideSet();
    beginTransition();
    doMoveToSlideSetOccurrenceAtIndex(m_occurrenceIndex + 1, false);
}

void LKSlideController::doSelectPreviousSlideSet()
{
    if (m_transitioning) {
        retryAfterTransition(Move::PreviousSlideSet);
        return;
    }
    if (!canSelectPreviousSlideSet())
        return;
    beginTransition();
    doMoveToSlideSetOccurrenceAtIndex(m_occurrenceIndex - 1, false);
}

// Carries out a move between occurrences. An index that is current already or out of range changes
// nothing. Occurrence, slide and facet indexes are set in that order, because each choice is
// looked up through the one before.
void LKSlideController::doMoveToSlideSetOccurrenceAtIndex(qint64 index, bool selectLastSlide)
{
    if (index == m_occurrenceIndex || index < 0 || index >= m_occurrences.size())
        return;
    // currentSlideSet follows the occurrence index, so a graded set has to be handled before that
    // index changes.
    if (LKSlideSet *slideSet = currentSlideSet(); slideSet && slideSet->hasBeenGraded())
        rescheduleCurrentSlideSet();
    m_typedMismatchOccurrence = nullptr;
    setSlideSetOccurrenceIndex(index);
    const qint64 slideCount = slidesOfOccurrence(index).size();
    // Entered from behind, a set of 3 slides opens at 2; an empty one gives -1, which is raised to
    // 0.
    setSlideInSetIndex(selectLastSlide ? std::max<qint64>(0, slideCount - 1) : 0);
    selectFirstStopFacetInCurrentSlide();
    // An absent occurrence can still be moved to, but is neither marked nor remembered. The
    // selection stored here is where setupSlideshow resumes.
    if (LKSlideSetOccurrence *occurrence = presentOccurrenceAt(index)) {
        UndoRegistrationPause undoOff(context());
        occurrence->setHasBeenSeen(true);
        if (m_slideshow)
            m_slideshow->setSelectedSlideSetOccurrence(occurrence);
    }
    // Moving from the first slide of one set to the first of another leaves the slide index at 0,
    // so its setter tells the delegate nothing; this call covers that case.
    tellCurrentSlideDidChange();
    scheduleNextFacetChange();
}

// Keeps autoplay going: the timer reveals the next facet, and that move ends by scheduling another
// timer. The old timer is cancelled first, so at most one is pending and stopping playback drops
// it.
void LKSlideController::scheduleNextFacetChange()
{
    m_scheduler.cancelPreviousRequests(this, AutoplayTask);
    if (!m_playing)
        return;
    LKNoteFacet *facet = currentNoteFacet();
    if (!facet)
        return;
    // A view time below 0.001 counts as none: no timer is set, and autoplay rests on this facet
    // until another move.
    const double viewTime = facet->viewTime();
    if (viewTime < 0.001)
        return;
    m_scheduler.schedule(
        viewTime + AutoplayExtraTime, [this] { doSelectNextFacet(); }, FireMode::Default, this, AutoplayTask);
}

} // namespace lk
