#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Calendar.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace lk {

namespace {

const QString &entityForMode(int mode)
{
    static const QStringList names = {
        QStringLiteral("LKLongTermStudyScheduler"),
        QStringLiteral("LKTargetedStudyScheduler"),
        QStringLiteral("LKCyclicStudyScheduler"),
        QStringLiteral("LKRegularStudyScheduler"),
    };
    static const QString none;
    return mode >= 1 && mode <= 4 ? names.at(mode - 1) : none;
}

// Each pair's id is read once, not at every comparison of the sort.
void sortByUniqueId(QList<LKFacetPermutation *> &pairs)
{
    std::vector<std::pair<QString, LKFacetPermutation *>> keyed;
    keyed.reserve(size_t(pairs.size()));
    for (LKFacetPermutation *pair : std::as_const(pairs))
        keyed.emplace_back(pair->uniqueId(), pair);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < pairs.size(); ++i)
        pairs[i] = keyed[size_t(i)].second;
}

} // namespace

void LKStudyScheduler::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKStudyScheduler, LKSchedulingEntityClass>(EntityName);
    noteScheduling::registerManualCaseCollaborators();
}

LKStudyScheduler *LKStudyScheduler::insertNewSchedulerForStudyMode(int mode, ManagedObjectContext *context)
{
    const QString &entity = entityForMode(mode);
    if (entity.isEmpty() || !context)
        return nullptr;
    return context->insert<LKStudyScheduler>(entity);
}

QList<LKFacetPermutation *> LKStudyScheduler::facetPermutations() const
{
    return noteScheduling::facetPermutationsOfPrimaryNotes(manualCase());
}

void LKStudyScheduler::updateNotes()
{
    LKManualCase *theCase = manualCase();
    if (!theCase)
        return;
    const QDateTime now = noteScheduling::now(*this);
    const QDateTime startOfTomorrow = Calendar::sharedGregorianCalendar().endOfDayOnDate(now);

    for (LKNote *note : noteScheduling::primaryNotesOfCase(theCase))
        note->updateFacetPermutations();

    QList<LKFacetPermutation *> pairs;
    for (LKFacetPermutation *pair : noteScheduling::facetPermutationsOfPrimaryNotes(theCase)) {
        if (pair->canBeScheduled() && !pair->isDeleted())
            pairs.append(pair);
    }
    sortByUniqueId(pairs);

    // One due pair per note: of several, the one first by unique id stays.
    QList<LKFacetPermutation *> due;
    QSet<const LKNote *> served;
    for (LKFacetPermutation *pair : std::as_const(pairs)) {
        LKScheduleProgress *progress = pair->scheduleProgress();
        if (!progress || !progress->isDueForStudy())
            continue;
        if (served.contains(pair->note())) {
            progress->setIsDueForStudy(false);
        } else {
            due.append(pair);
            served.insert(pair->note());
        }
    }

    // The limit is unsigned: 0 means none.
    const quint64 limit = quint32(theCase->maximumNotesDue());
    auto belowLimit = [&] { return limit == 0 || quint64(due.size()) < limit; };
    if (belowLimit()) {
        struct Candidate
        {
            LKFacetPermutation *pair;
            qsizetype answers;
            QDateTime dueDate;
            QString uniqueId;
        };
        std::vector<Candidate> candidates;
        for (LKFacetPermutation *pair : std::as_const(pairs)) {
            LKScheduleProgress *progress = pair->scheduleProgress();
            if (!progress || progress->isDueForStudy())
                continue;
            const QDateTime dueDate = progress->dueDate();
            if (dueDate.isValid() && dueDate < startOfTomorrow)
                candidates.push_back({pair, pair->studyEvents().size(), dueDate, pair->uniqueId()});
        }
        // Pairs with more answers first (already in learning), then the
        // longest overdue, then by unique id.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
            if (a.answers != b.answers)
                return a.answers > b.answers;
            if (a.dueDate != b.dueDate)
                return a.dueDate < b.dueDate;
            return a.uniqueId < b.uniqueId;
        });
        for (auto it = candidates.begin(); it != candidates.end() && belowLimit(); ++it) {
            if (!it->pair->note()->isDueForStudy()) {
                due.append(it->pair);
                it->pair->scheduleProgress()->setIsDueForStudy(true);
            }
        }
    }

    // A lowered limit (or more pairs due before this run): the pairs first
    // by unique id keep their due state.
    if (limit != 0 && quint64(due.size()) > limit) {
        for (qsizetype i = qsizetype(limit); i < due.size(); ++i) {
            LKScheduleProgress *progress = due.at(i)->scheduleProgress();
            if (progress->isDueForStudy())
                progress->setIsDueForStudy(false);
        }
    }
}

} // namespace lk
