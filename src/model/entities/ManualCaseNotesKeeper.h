#pragma once

#include <QList>

namespace lk {

class LKManualCase;
class LKNote;
class LKNoteOccurrence;
class ManagedObjectContext;

// What keeps the ordered notes of a context's manual cases between reads,
// for the card grid, which redraws often and must not fetch a stack of
// thousands again at every frame. The library's contexts hold one each; in
// any other context a manual case reads its notes afresh every time.
class ManualCaseNotesKeeper
{
public:
    virtual ~ManualCaseNotesKeeper() = default;

    // The case's occurrences by order index, kept for a while after the read.
    virtual QList<LKNoteOccurrence *> orderedNoteOccurrences(const LKManualCase &manualCase) = 0;
    // The notes of those occurrences in that order, kept the same way.
    virtual QList<LKNote *> orderedNotes(const LKManualCase &manualCase) = 0;
    // Forgets what is kept of the case, so that the next read fetches.
    virtual void clearCache(const LKManualCase &manualCase) = 0;
    // The same for every case of the context.
    virtual void clearAllCaches() = 0;

    // The keeper of `context`'s cases; null without a context or when the
    // context keeps nothing.
    static ManualCaseNotesKeeper *of(const ManagedObjectContext *context);
};

// A context that keeps the notes of its manual cases.
class ManualCaseNotesKeeping
{
public:
    virtual ~ManualCaseNotesKeeping() = default;
    virtual ManualCaseNotesKeeper &manualCaseNotesKeeper() const = 0;
};

} // namespace lk
