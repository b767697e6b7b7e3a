/*
 * Creates the scheduler entity that belongs to a study mode and runs the due selection for one
 * manual case. An update refreshes the primary notes' pairs, gathers them into one working table,
 * hands that to dueSelection and writes the reported changes back to the pairs' progress. The time
 * is read once, so the notes are all judged against the same day boundary.
 */
#include "study/scheduling/LKStudyScheduler.h"

#include "foundation/Calendar.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/scheduling/DueSelection.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKSchedulingEntityClass.h"
#include "study/scheduling/NoteScheduling.h"

#include <QSet>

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
    // Modes count from 1 and the list from 0, so mode 2 takes names.at(1),
    // LKTargetedStudyScheduler, while 0, 5 or a negative mode gives the empty name. Both results
    // are static, which keeps the returned reference valid.
    return mode >= 1 && mode <= 4 ? names.at(mode - 1) : none;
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

    // The refresh has to finish before the gathering below, which would otherwise work from
    // outdated pairs.
    const QList<LKNote *> notes = noteScheduling::primaryNotesOfCase(theCase);
    for (LKNote *note : notes)
        note->updateFacetPermutations();

    std::vector<dueSelection::Pair> pairs;
    QSet<qsizetype> dueOtherwise;
    for (qsizetype i = 0; i < notes.size(); ++i)
        dueSelection::gatherPairsOfNote(notes.at(i), i, startOfTomorrow, pairs, dueOtherwise);
    // The limit is unsigned: 0 means none.
    const quint64 limit = quint32(theCase->maximumNotesDue());
    // A change names its pair by position, so the vector must not be reordered or shortened
    // between the gathering and this loop.
    for (const dueSelection::Change &change :
         dueSelection::select(pairs, dueOtherwise, limit, startOfTomorrow))
        pairs[size_t(change.pair)].progress->setIsDueForStudy(change.isDue);
}

} // namespace lk
