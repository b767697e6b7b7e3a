#include "library/LKNoteMover.h"

#include "foundation/ext/IndexPathExtensions.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace lk {

namespace IP = IndexPathExtensions;

namespace {

// One move: the distinct notes with their boxes, and the cases it touched.
struct Move
{
    LKManualCase &target;
    QList<LKNote *> notes;
    QHash<LKNote *, QList<LKCase *>> sourcesOfNote;
    QList<LKManualCase *> toReindex;
    QList<LKCase *> toRefresh;

    void reindexLater(LKManualCase *manual)
    {
        if (!toReindex.contains(manual))
            toReindex.append(manual);
    }
};

// Takes the notes out of their manual sources (unless copying) and sends
// the target's own notes behind all others, in the order they are met.
void takeFromSources(Move &move, bool useCopyMode)
{
    LKManualCase &target = move.target;
    const QList<LKNote *> before = target.orderedNotes();
    const QSet<LKNote *> targetNotesBefore(before.cbegin(), before.cend());
    int behind = int(target.orderedNoteOccurrences().size());
    auto sendToBack = [&](LKNote *note) {
        if (LKNoteOccurrence *occurrence = target.noteOccurrenceForNote(note))
            occurrence->setOrderIndex(behind++);
        target.clearCache();
        move.reindexLater(&target);
    };
    for (LKNote *note : std::as_const(move.notes)) {
        bool fromTarget = false;
        for (LKCase *source : move.sourcesOfNote.value(note)) {
            auto *manualSource = dynamic_cast<LKManualCase *>(source);
            if (source == &target) {
                fromTarget = true;
                sendToBack(note);
            } else if (manualSource && !useCopyMode) {
                note->removeFromManualCase(manualSource);
                move.reindexLater(manualSource);
            } else if (!move.toRefresh.contains(source)) {
                move.toRefresh.append(source);
            }
        }
        if (!fromTarget && targetNotesBefore.contains(note))
            sendToBack(note);
    }
}

// Opens a gap for the notes at the insertion index and puts them in it.
void placeNotes(Move &move, ManagedObjectContext &ctx, quint64 insertionIndex)
{
    LKManualCase &target = move.target;
    target.clearCache();
    const QList<LKNoteOccurrence *> occurrences = target.orderedNoteOccurrences();
    const quint64 n = quint64(move.notes.size());
    for (qsizetype k = 0; k < occurrences.size(); ++k)
        if (quint64(k) >= insertionIndex)
            occurrences[k]->setOrderIndex(int(quint64(k) + n));

    quint64 k = 0;
    for (LKNote *note : std::as_const(move.notes)) {
        note->setIsTrash(false);
        LKNoteOccurrence *occurrence = target.noteOccurrenceForNote(note);
        if (!occurrence) {
            // Primary when the note has no primary case now, after it left its
            // sources: a note moved out of its only case is primary in its new
            // one.
            const bool primary = note->primaryNoteOccurrence() == nullptr;
            occurrence = ctx.insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
            occurrence->setNote(note);
            occurrence->setManualCase(&target);
            occurrence->setManualCaseIsPrimary(primary);
            ctx.processPendingChanges();
            if (primary)
                note->resetScheduleProgresses();
        }
        occurrence->setOrderIndex(int(insertionIndex + k));
        ++k;
    }
}

} // namespace

std::optional<QList<LKCase *>> LKNoteMover::moveNotes(const QList<LKNoteAtPath> &notesAtPaths,
                                                      LKManualCase &target, quint64 insertionIndex,
                                                      bool useCopyMode)
{
    ManagedObjectContext *ctx = target.managedObjectContext();
    if (!ctx)
        return std::nullopt;
    Move move{target, {}, {}, {}, {}};
    for (const LKNoteAtPath &at : notesAtPaths) {
        if (!move.sourcesOfNote.contains(at.note))
            move.notes.append(at.note);
        move.sourcesOfNote[at.note].append(at.leaf);
    }
    if (move.notes.isEmpty())
        return std::nullopt;

    takeFromSources(move, useCopyMode);
    ctx->processPendingChanges();
    for (LKManualCase *manual : std::as_const(move.toReindex)) {
        manual->clearCache();
        manual->reindexNotes();
    }
    placeNotes(move, *ctx, insertionIndex);
    ctx->processPendingChanges();
    target.clearCounts();
    return move.toRefresh;
}

LKDragPrediction LKNoteMover::predictDrag(const QList<LKNoteAtPath> &notesAtPaths, const QList<LKNote *> &targetNotes,
                                          std::optional<quint64> targetBox, bool useCopyMode)
{
    LKDragPrediction prediction;
    // A flag and a plain number: the optimiser cannot follow the optional's
    // engaged state through the loop and warns that it may be unset.
    const bool targetShown = targetBox.has_value();
    const quint64 box = targetBox.value_or(0);
    QSet<IndexPath> deleted;
    QSet<LKNote *> distinct;
    for (const LKNoteAtPath &at : notesAtPaths) {
        if (!useCopyMode && at.leaf->ownsContainedNotes())
            deleted.insert(at.path);
        if (targetShown) {
            const qsizetype i = targetNotes.indexOf(at.note);
            if (i >= 0)
                deleted.insert(IP::indexPathForNote(quint64(i), box));
        }
        distinct.insert(at.note);
    }
    prediction.deletedPaths = QList<IndexPath>(deleted.cbegin(), deleted.cend());
    prediction.insertedCount = quint64(distinct.size());
    if (targetShown) {
        const quint64 inTarget = quint64(std::count_if(deleted.cbegin(), deleted.cend(), [&](const IndexPath &p) {
            return IP::box(p) == box;
        }));
        prediction.insertionPath = IP::indexPathForNote(quint64(targetNotes.size()) - inTarget, box);
    }
    return prediction;
}

} // namespace lk
