#pragma once

#include "objectstore/ObjectID.h"

#include <QList>

#include <functional>

namespace lk {

class ManagedObjectContext;

// The daily due selection of many cases at once, for a background child of
// the library's main context.
//
// A case's notes can lie anywhere in the file (notes made for several
// cases in turns lie interleaved), so reading the notes case by case reads
// each page of the large tables once per case that has a note on it. Here
// the notes are read in the order of their rows instead, a stretch of the
// file at a time: each note's own work (its pairs brought up to date, its
// answer counts) is done then, and what the selection needs of the pairs
// that can take part is kept in a small summary. The selection of each case
// then runs on the summaries, reading only the progress records it checks
// and changes.
namespace dailyDueUpdate {

// Runs the common due selection (LKStudyScheduler::updateNotes) for the
// cases named, whose schedulers have no selection of their own.
// `pushAndForget` hands what the child changed over to its parent and
// empties the child; it is called after every stretch of notes and every
// group of cases. Asks `stopRequested` between reads and answers false
// once it holds (cases whose selection was handed over stay done).
// Exceptions reach the caller.
bool updateCases(ManagedObjectContext &child, const QList<ObjectID> &caseIDs,
                 const std::function<void()> &pushAndForget, const std::function<bool()> &stopRequested);

} // namespace dailyDueUpdate
} // namespace lk
