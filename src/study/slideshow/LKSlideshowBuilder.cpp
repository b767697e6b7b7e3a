/*
 * Turns the settings of a slideshow into ordered slide sets. build() deletes the old slides, makes
 * a plan and stores one place for each planned set it can store, while plannedSlideSets() returns
 * a plan without storing it. Planning chooses notes and their prompt/response pairs, groups them
 * by case, sorts each group, trims to the notes limit, joins the groups and lays out the slides.
 * Trimming cuts from the end of each group, so it relies on the sort before it. An unknown fill
 * mode is turned away before anything is deleted.
 */
#include "study/slideshow/LKSlideshowBuilder.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/ext/ArrayExtensions.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/SlideshowEntityAccess.h"
#include "study/slideshow/SlideshowFacetFilters.h"
#include "study/slideshow/UndoRegistrationPause.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace lk {

namespace Access = SlideshowEntityAccess;
using namespace SlideshowFacetFilters;

namespace {

// These numbers are compared with the stored noteSource(), so they must not be renumbered. Any
// other value makes candidateNotes() throw.
enum NoteSource
{
    AllNotes = 0,
    SelectedCases = 1,
    SelectedNotes = 2,
    WronglyAnsweredInSelectedCases = 3
};

// The distinct notes of the cases, in the order met.
QList<LKNote *> notesOfCases(const QList<LKCase *> &cases)
{
    QList<LKNote *> notes;
    // A note that sits in two of the cases is kept once, at its place in the first of them.
    QSet<const LKNote *> seen;
    for (const LKCase *aCase : cases) {
        for (LKNote *note : Access::notesOfCase(aCase)) {
            if (!seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    }
    return notes;
}

// The notes' facets with their texts, and their pairs, in a few batch reads:
// the loop over the notes would otherwise read each note's facets, each
// facet's text and each note's pairs with a statement of its own as it first
// touches them. A failed read only leaves the rest to be read object by
// object.
void prefetchFacetsAndPairsOfNotes(ManagedObjectContext *context, const QList<LKNote *> &notes)
{
    QList<ManagedObject *> objects(notes.cbegin(), notes.cend());
    // The batch reads run on this one context, so null notes and notes of another context are left
    // out of them.
    objects.removeIf(
        [context](const ManagedObject *o) { return !o || o->managedObjectContext() != context; });
    if (!context || objects.isEmpty())
        return;
    Error error;
    context->fireFaults(objects, &error);
    // The facets returned here are the input of the next call, which reads their texts, so these
    // two calls must stay in this order.
    const QList<ManagedObject *> facets = context->prefetchToMany(objects, LKNote::NoteFacetsKey, &error);
    context->prefetchToOne(facets, LKNoteFacet::ScalableTextKey, &error);
    context->prefetchToMany(objects, LKNote::FacetPermutationsKey, &error);
}

// Index into a list of `count` for a selection mode: -1 is handled by the
// caller; any other mode picks that index, the last when too large, and a
// negative mode (compared unsigned) the last too.
qsizetype clampedIndex(int mode, qsizetype count)
{
    // With a count of 3, mode 1 gives index 1, mode 7 gives 2 and mode -5 gives 2. A count of 0
    // would give -1, so callers rule out an empty list first.
    if (mode < 0)
        return count - 1;
    return std::min<qsizetype>(count - 1, mode);
}

} // namespace

LKSlideshowBuilder::LKSlideshowBuilder(LKSlideshow *slideshow) : m_slideshow(slideshow) {}

// --- Build -----------------------------------------------------------------------

void LKSlideshowBuilder::build()
{
    // A null slideshow, or one outside any context, makes build() do nothing.
    ManagedObjectContext *context = m_slideshow ? m_slideshow->managedObjectContext() : nullptr;
    if (!context)
        return;
    if (!hasKnownFillMode()) {
        // A fill mode from a newer version (it can arrive by sync) cannot
        // trim the notes as its author meant; rather than throw half-way
        // through, after the old slides are gone, the slideshow keeps them.
        systemLog(QStringLiteral("Slideshow not rebuilt: unknown note fill mode %1")
                      .arg(m_slideshow->noteFillMode()));
        return;
    }
    // The pause covers the whole rebuild, the deletions as well as the inserts, so the content
    // changes stay out of undo registration.
    UndoRegistrationPause pause(context);
    buildContent();
}

bool LKSlideshowBuilder::hasKnownFillMode() const
{
    // The fill mode only matters when the notes are limited.
    const int fillMode = m_slideshow->noteFillMode();
    // The range 0 to 4 mirrors the modes trimFacetSetsDictionary accepts; it throws for others. A
    // new mode has to be added in both places.
    return !m_slideshow->limitNotes() || (fillMode >= 0 && fillMode <= 4);
}

QList<LKPlannedSlideSet> LKSlideshowBuilder::plannedSlideSets() const
{
    if (!m_slideshow || !m_slideshow->managedObjectContext() || !hasKnownFillMode())
        return {};
    // Random choices are drawn anew on each call, so with a random prompt or note order this plan
    // can differ from what a later build() stores.
    return planContent();
}

void LKSlideshowBuilder::buildContent()
{
    ManagedObjectContext *context = m_slideshow->managedObjectContext();
    // The old slides go first and their deletion is processed before the plan reads the store and
    // new places are attached.
    deleteSlidesInSlideshow(m_slideshow);
    context->processPendingChanges();
    m_slideshow->setCompletionState(LKSlideshow::NotStarted);

    const bool multipleChoice = m_slideshow->multipleChoiceQuiz();
    int index = 0;
    for (const LKPlannedSlideSet &planned : planContent()) {
        LKSlideSet *slideSet = storeSlideSet(planned.facetSet, planned.slides, multipleChoice);
        // A set that could not be stored uses up no index, so the stored places are numbered 0, 1,
        // 2 without gaps.
        if (!slideSet)
            continue;
        auto *occurrence = context->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
        occurrence->setSlideSet(slideSet);
        occurrence->setOrderIndex(index);
        occurrence->setSlideshow(m_slideshow);
        // The session begins at the first place actually stored, which need not be the first one
        // planned.
        if (index == 0)
            m_slideshow->setSelectedSlideSetOccurrence(occurrence);
        ++index;
    }

    context->processPendingChanges();
    // Without places there is nothing to see or grade, so an empty slideshow is complete at once
    // instead of staying not started.
    if (m_slideshow->slideSetOccurrences().isEmpty())
        m_slideshow->setCompletionState(LKSlideshow::Complete);
}

QList<LKPlannedSlideSet> LKSlideshowBuilder::planContent() const
{
    LKFacetSets candidates;
    // Only the choice of candidates is guarded. Trimming can throw as well but runs outside this
    // block, so callers must have passed hasKnownFillMode() before planning.
    try {
        candidates = candidateFacetSetsForSlideshow();
    } catch (const LKException &e) {
        // The source number can come from another device running a newer
        // version; such a slideshow builds empty instead of failing.
        qCWarning(lcStudy) << "Slideshow build:" << e.reason() << m_slideshow->noteSource();
        candidates.clear();
    }
    // The list returned here replaces the candidates, so the grouping and the comparison with the
    // limit below both work on it.
    if (m_slideshow->multipleChoiceQuiz())
        candidates = facetSetsWithWrongChoicesIncluded(candidates);

    // One clock reading serves both sorts, so values that depend on the current time are compared
    // for the same moment.
    const QDateTime now = m_slideshow->environment().clock().now();
    const int noteOrder = m_slideshow->noteOrder();
    LKFacetSetGroups groups = facetSetsDictionaryForCandidates(candidates);
    // Sorting comes before trimming because trimming drops sets from the end of each group: the
    // note order decides which sets survive, not only how they are shown.
    sortFacetSetsInFacetSetsDictionary(groups, noteOrder, now);

    // Trimming is entered only when the limit is below the number of candidates: 10 against 12
    // trims, 10 against 10 does not. It throws in fill mode 0 if there are fewer sets than the
    // limit.
    const qint64 maximum = m_slideshow->maximumNotes();
    // Compared unsigned: a negative limit never trims.
    if (m_slideshow->limitNotes() && quint64(maximum) < quint64(candidates.size()))
        trimFacetSetsDictionary(groups, maximum, m_slideshow->noteFillMode());

    sortGroupsByCaseTitle(groups);
    LKFacetSets ordered;
    ordered.reserve(candidates.size());
    for (const LKFacetSetGroup &group : std::as_const(groups))
        ordered.append(group.facetSets);
    // Without grouping by case the joined list is sorted once more as a whole. Which sets remain
    // is already settled by the trim, so this changes only their order.
    if (!m_slideshow->groupNotesByCase())
        sortFacetSets(ordered, noteOrder, now);

    const bool multipleChoice = m_slideshow->multipleChoiceQuiz();
    const bool merge = m_slideshow->mergeFacetsOnSlides();
    QList<LKPlannedSlideSet> planned;
    planned.reserve(ordered.size());
    for (const LKFacetSet &facetSet : std::as_const(ordered)) {
        // A quiz gives exactly one slide per set, so the test for an empty list below concerns
        // only the other kind of slideshow.
        QList<LKPlannedSlide> slides = multipleChoice
                                           ? QList<LKPlannedSlide>{multipleChoiceSlideForFacetSet(facetSet)}
                                           : slidesForFacetSet(facetSet, merge);
        if (slides.isEmpty())
            continue;
        planned.append(LKPlannedSlideSet{facetSet, std::move(slides)});
    }
    return planned;
}

// --- Choosing notes and pairs -------------------------------------------------------

QList<LKNote *> LKSlideshowBuilder::candidateNotes() const
{
    QList<LKNote *> notes;
    switch (m_slideshow->noteSource()) {
    case AllNotes:
        notes = Access::allNotes(m_slideshow->managedObjectContext());
        break;
    case SelectedCases:
        notes = notesOfCases(m_selectedCases);
        break;
    // Selected notes are taken as given, in their own order and with any repeats; only the filter
    // at the end applies to them.
    case SelectedNotes:
        notes = m_selectedNotes;
        break;
    case WronglyAnsweredInSelectedCases:
        for (LKNote *note : notesOfCases(m_selectedCases)) {
            if (note->numberOfConsecutiveIncorrectResponses() > 0)
                notes.append(note);
        }
        break;
    default:
        // planContent() catches this and goes on with no candidates.
        throw LKException(QStringLiteral("Note source not available."));
    }
    // This filter applies to every source, so even a note selected by hand is left out when it is
    // deleted or does not appear in slideshows.
    notes.removeIf(
        [](const LKNote *note) { return !note || note->isDeleted() || !note->appearsInSlideshows(); });
    return notes;
}

LKFacetSets LKSlideshowBuilder::candidateFacetSetsForSlideshow() const
{
    const QList<LKNote *> notes = candidateNotes();
    // The due setting wins over the source. With both set, the notes are still those last answered
    // wrongly, but their pairs are picked by being due rather than by the newest wrong answer.
    if (m_slideshow->onlyDueNotes())
        return dueFacetSetsFromNotes(notes);
    if (m_slideshow->noteSource() == WronglyAnsweredInSelectedCases)
        return wronglyAnsweredFacetSetsFromNotes(notes);
    return facetSetsFromNotes(notes);
}

LKFacetSets LKSlideshowBuilder::facetSetsFromNotes(const QList<LKNote *> &notes) const
{
    const bool multipleChoice = m_slideshow->multipleChoiceQuiz();
    // Reading in batches has to happen before the loop, which touches the facets of each note.
    prefetchFacetsAndPairsOfNotes(m_slideshow->managedObjectContext(), notes);
    LKFacetSets sets;
    sets.reserve(notes.size());
    for (LKNote *note : notes) {
        QList<LKNoteFacet *> eligible = Access::orderedNoteFacets(note);
        eligible.removeIf([](const LKNoteFacet *f) { return !isNonEmpty(f) || !isVisibleFactual(f); });
        if (eligible.isEmpty())
            continue;
        // The prompt can be null, for instance when only one facet is eligible. A plain slideshow
        // then still shows the note, while a quiz skips it because it has nothing to ask.
        LKNoteFacet *prompt = choosePromptFacetFromFacets(eligible);
        if (multipleChoice && !prompt)
            continue;
        QList<LKNoteFacet *> rest = eligible;
        // Taking the prompt out keeps the response from being the same facet. A quiz needs at
        // least one facet left over as an answer.
        rest.removeAll(prompt);
        if (multipleChoice && rest.isEmpty())
            continue;
        LKNoteFacet *response = rest.isEmpty() ? nullptr : chooseResponseFacetFromFacets(rest);
        LKFacetSet set;
        set.note = note;
        set.promptFacet = prompt;
        set.responseFacet = response;
        // The pair may be missing; sorting by schedule or retention puts such sets last.
        set.facetPermutation = Access::facetPermutationFor(note, prompt, response);
        sets.append(set);
    }
    return sets;
}

LKFacetSets LKSlideshowBuilder::dueFacetSetsFromNotes(const QList<LKNote *> &notes) const
{
    // Each due pair becomes a set of its own, so one note with three due pairs gives three sets,
    // and the notes limit counts them as three.
    QList<LKFacetPermutation *> pairs;
    QSet<const LKFacetPermutation *> seen;
    for (const LKNote *note : notes) {
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            LKScheduleProgress *progress = pair->scheduleProgress();
            if (progress && progress->isDueForStudy() && !seen.contains(pair)) {
                seen.insert(pair);
                pairs.append(pair);
            }
        }
    }
    return facetSetsFromFacetPermutations(pairs);
}

LKFacetSets LKSlideshowBuilder::wronglyAnsweredFacetSetsFromNotes(const QList<LKNote *> &notes) const
{
    QList<LKFacetPermutation *> pairs;
    for (const LKNote *note : notes) {
        // The newest answer across all pairs of the note decides. If pair A was answered wrongly
        // on Monday and pair B correctly on Tuesday, the note gives nothing; the other way round
        // it gives pair A alone.
        const LKStudyEvent *newest = nullptr;
        for (const LKFacetPermutation *pair : note->facetPermutations()) {
            for (const LKStudyEvent *event : pair->studyEvents()) {
                if (!event || event->isDeleted())
                    continue;
                // Sorted ascending by date, the newest is the last; among
                // equal dates any one of them.
                if (!newest || newest->date() <= event->date())
                    newest = event;
            }
        }
        if (newest && !newest->answeredCorrectly() && newest->facetPermutation())
            pairs.append(newest->facetPermutation());
    }
    return facetSetsFromFacetPermutations(pairs);
}

LKFacetSets LKSlideshowBuilder::facetSetsFromFacetPermutations(const QList<LKFacetPermutation *> &pairs) const
{
    const bool multipleChoice = m_slideshow->multipleChoiceQuiz();
    LKFacetSets sets;
    sets.reserve(pairs.size());
    for (LKFacetPermutation *pair : pairs) {
        // Prompt and response come from the stored pair, not from the selection modes, so a quiz
        // has to check here that there is a prompt.
        if (multipleChoice && !pair->promptFacet())
            continue;
        LKFacetSet set;
        set.facetPermutation = pair;
        set.promptFacet = pair->promptFacet();
        set.responseFacet = pair->responseFacet();
        set.note = pair->note();
        sets.append(set);
    }
    return sets;
}

LKNoteFacet *LKSlideshowBuilder::choosePromptFacetFromFacets(const QList<LKNoteFacet *> &facets) const
{
    QList<LKNoteFacet *> promptable = facets;
    promptable.removeIf([](const LKNoteFacet *f) { return !isPromptable(f); });
    // The second test looks at all facets, not just the promptable ones: one promptable facet is
    // enough as long as another facet is left to answer with.
    if (promptable.isEmpty() || facets.size() < 2)
        return nullptr;
    const int mode = m_slideshow->promptSelectionMode();
    if (mode == -1)
        return promptable.at(qsizetype(std::rand()) % promptable.size());
    return promptable.at(clampedIndex(mode, promptable.size()));
}

LKNoteFacet *LKSlideshowBuilder::chooseResponseFacetFromFacets(const QList<LKNoteFacet *> &facets) const
{
    const int mode = m_slideshow->responseSelectionMode();
    // Here -1 means that no single response is chosen, unlike the prompt mode, where -1 draws one
    // at random.
    if (mode == -1 || facets.isEmpty())
        return nullptr;
    return facets.at(clampedIndex(mode, facets.size()));
}

// --- Grouping and ordering -----------------------------------------------------------

LKFacetSetGroups LKSlideshowBuilder::facetSetsDictionaryForCandidates(const LKFacetSets &candidates)
{
    LKFacetSetGroups groups;
    // Holds an index rather than a pointer to the group, because appending a group can move the
    // others in memory.
    QHash<const LKManualCase *, qsizetype> indexOfCase;
    for (const LKFacetSet &set : candidates) {
        // Sets without a case share the null key and so end up in one group. Groups appear in the
        // order their case is first met.
        LKManualCase *aCase = Access::primaryManualCase(set.note);
        auto found = indexOfCase.constFind(aCase);
        qsizetype index;
        if (found == indexOfCase.cend()) {
            index = groups.size();
            indexOfCase.insert(aCase, index);
            groups.append(LKFacetSetGroup{aCase, {}});
        } else {
            index = *found;
        }
        groups[index].facetSets.append(set);
    }
    return groups;
}

namespace {

// The sort key of one facet set under one note order, computed once.
struct SortKey
{
    // Index into the unsorted list, used to copy the sets out in sorted order, so that only the
    // keys are moved during the sort.
    qsizetype position = 0;
    bool present = true;  // orders 2 to 5: the set has a pair
    double number = 0;    // orders 2 to 6
    QString title;        // order 1
    QString uniqueId;     // order 1
    bool hasCase = false; // order 1
    bool hasOrderIndex = false;
    qint64 orderIndex = 0; // order 1
};

// A missing value (no case) sorts before any present one, as an absent
// value does under an ascending key.
template <typename T> int compareOptional(bool hasA, const T &a, bool hasB, const T &b)
{
    // One missing value gives -1 or 1, and two missing values give 0, so the caller goes on to its
    // next criterion.
    if (!hasA || !hasB)
        return int(hasA) - int(hasB);
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

void LKSlideshowBuilder::sortFacetSets(LKFacetSets &facetSets, int noteOrder, const QDateTime &now)
{
    // Any order outside 1 to 6, 0 included, means a shuffle, and this path ignores the incoming
    // order.
    if (noteOrder < 1 || noteOrder > 6) {
        facetSets = ArrayExtensions::randomizedArray(facetSets);
        return;
    }
    std::vector<SortKey> keys(facetSets.size());
    for (qsizetype i = 0; i < facetSets.size(); ++i) {
        const LKFacetSet &set = facetSets.at(i);
        SortKey &key = keys[i];
        key.position = i;
        switch (noteOrder) {
        case 1:
            if (LKNoteOccurrence *occurrence = Access::primaryNoteOccurrence(set.note)) {
                // An occurrence without a case still carries its index, so such notes are ordered
                // among themselves, ahead of those with a case.
                key.hasOrderIndex = true;
                key.orderIndex = occurrence->orderIndex();
                if (LKManualCase *aCase = occurrence->manualCase()) {
                    key.hasCase = true;
                    key.title = aCase->title();
                    key.uniqueId = aCase->uniqueId();
                }
            }
            break;
        case 2:
        case 3:
            key.present = set.facetPermutation != nullptr;
            // Milliseconds since the epoch stay far below 2^53 for ordinary dates, so the
            // conversion to double loses nothing.
            if (key.present)
                key.number =
                    double(Access::nextDueForStudySortingDate(set.facetPermutation).toMSecsSinceEpoch());
            break;
        case 4:
        case 5:
            key.present = set.facetPermutation != nullptr;
            if (key.present)
                key.number = Access::probabilityOfRetentionAfterOneYear(set.facetPermutation, now);
            break;
        case 6:
            key.number = set.note ? set.note->numberOfConsecutiveIncorrectResponses() : 0;
            break;
        }
    }
    // Orders 3, 4 and 6 put the largest number first, 2 and 5 the smallest. Order 1 has its own
    // comparison and ignores this flag.
    const bool descending = noteOrder == 3 || noteOrder == 4 || noteOrder == 6;
    // The sort is stable, so sets with equal keys keep the order they came in with.
    std::stable_sort(keys.begin(), keys.end(), [&](const SortKey &a, const SortKey &b) {
        if (noteOrder == 1) {
            // The uniqueId is compared after the title so that two cases with the same title keep
            // their notes apart instead of mixing them by order index.
            int c = compareOptional(a.hasCase, a.title, b.hasCase, b.title);
            if (c == 0)
                c = compareOptional(a.hasCase, a.uniqueId, b.hasCase, b.uniqueId);
            if (c == 0)
                c = compareOptional(a.hasOrderIndex, a.orderIndex, b.hasOrderIndex, b.orderIndex);
            return c < 0;
        }
        // Orders 2 to 5: a set without a pair goes after every set with one,
        // whichever the direction.
        if (a.present != b.present)
            return a.present;
        // Two sets without a pair count as equal; the comparison must not claim that each precedes
        // the other.
        if (!a.present)
            return false;
        return descending ? a.number > b.number : a.number < b.number;
    });
    LKFacetSets sorted;
    sorted.reserve(facetSets.size());
    for (const SortKey &key : keys)
        sorted.append(facetSets.at(key.position));
    facetSets = std::move(sorted);
}

void LKSlideshowBuilder::sortFacetSetsInFacetSetsDictionary(LKFacetSetGroups &groups, int noteOrder,
                                                            const QDateTime &now)
{
    for (LKFacetSetGroup &group : groups)
        sortFacetSets(group.facetSets, noteOrder, now);
}

void LKSlideshowBuilder::sortGroupsByCaseTitle(LKFacetSetGroups &groups)
{
    std::stable_sort(groups.begin(), groups.end(), [](const LKFacetSetGroup &a, const LKFacetSetGroup &b) {
        // The no-case group comes last.
        if (!a.manualCase || !b.manualCase)
            return a.manualCase && !b.manualCase;
        // QString's operator compares character codes, so "Zoo" comes before "apple". Cases with
        // equal titles keep their order.
        return a.manualCase->title() < b.manualCase->title();
    });
}

// --- Trimming --------------------------------------------------------------------------

void LKSlideshowBuilder::trimFacetSetsDictionary(LKFacetSetGroups &groups, qint64 maximumNotes, int fillMode)
{
    trimFacetSetsDictionary(groups, maximumNotes, fillMode,
                            [](const LKManualCase *aCase, int mode) -> qint64 {
                                // Modes 1 and 2 rank the cases by due notes, 3 and 4 by responses
                                // given. Within each couple the odd mode takes the highest value
                                // first.
                                if (mode == 1 || mode == 2)
                                    return Access::countOfNotesDueForStudy(aCase);
                                return Access::totalNumberOfResponses(aCase);
                            });
}

void LKSlideshowBuilder::trimFacetSetsDictionary(LKFacetSetGroups &groups, qint64 maximumNotes, int fillMode,
                                                 const CaseFillValue &caseFillValue)
{
    // Also keeps the division by the number of groups below from dividing by zero.
    if (groups.isEmpty())
        return;
    const qint64 limit = std::max<qint64>(maximumNotes, 0);
    if (fillMode == 0) {
        const qint64 groupCount = groups.size();
        qint64 largest = 0;
        for (const LKFacetSetGroup &group : std::as_const(groups))
            largest = std::max<qint64>(largest, group.facetSets.size());
        auto keptWith = [&](qint64 q) {
            qint64 sum = 0;
            for (const LKFacetSetGroup &group : std::as_const(groups))
                sum += std::min<qint64>(group.facetSets.size(), q);
            return sum;
        };
        // Starts from an even share and raises it while too little is kept. For groups of 5, 2 and
        // 1 with limit 6 the share starts at 2, which keeps 5 sets, and ends at 3, which keeps 3 +
        // 2 + 1 = 6.
        qint64 q = std::max<qint64>(limit, 1) / groupCount;
        if (limit > 0) {
            // The smallest share that keeps at least the limit.
            while (q < largest && keptWith(q) < limit)
                ++q;
        }
        qint64 total = 0;
        for (LKFacetSetGroup &group : groups) {
            if (group.facetSets.size() > q)
                group.facetSets.resize(q);
            total += group.facetSets.size();
        }
        if (total < limit)
            throw Exception(QStringLiteral("NSInternalInconsistencyException"),
                            QStringLiteral("There should not be less sets than the maximum at this point"));
        // Takes one set each from the first groups that hold a full share. Three groups of 3 with
        // limit 4 are cut to 2, 2, 2 and then to 1, 1, 2. One pass is enough, because a share
        // smaller by one would have kept less than the limit.
        for (LKFacetSetGroup &group : groups) {
            if (total <= limit)
                break;
            if (group.facetSets.size() == q) {
                group.facetSets.removeLast();
                --total;
            }
        }
        return;
    }
    if (fillMode < 1 || fillMode > 4)
        throw Exception(QStringLiteral("NSInternalInconsistencyException"),
                        QStringLiteral("No sort descriptors for fill mode"));

    // Cases by the fill key, the no-case group last.
    std::vector<std::pair<qint64, qsizetype>> order;
    // The index stays with the key so the cut can be applied to the original groups, whose own
    // order does not change. The 0 of the no-case group is never weighed against a case.
    for (qsizetype i = 0; i < groups.size(); ++i)
        order.emplace_back(groups.at(i).manualCase ? caseFillValue(groups.at(i).manualCase, fillMode) : 0, i);
    const bool descending = fillMode == 1 || fillMode == 3;
    std::stable_sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        const bool aCase = groups.at(a.second).manualCase != nullptr;
        const bool bCase = groups.at(b.second).manualCase != nullptr;
        if (aCase != bCase)
            return aCase;
        return descending ? a.first > b.first : a.first < b.first;
    });
    qint64 kept = 0;
    for (const auto &entry : order) {
        LKFacetSets &sets = groups[entry.second].facetSets;
        // Groups are filled whole until the limit runs out: with limit 5, groups of 3, 4 and 2
        // keep 3, 2 and 0. Emptied groups stay in the list and add nothing when the groups are
        // joined.
        const qint64 keep = std::min<qint64>(limit - kept, sets.size());
        sets.resize(std::max<qint64>(keep, 0));
        kept += sets.size();
    }
}

} // namespace lk
