#pragma once

// "Apply Note's Template to Stack": every other note of a case takes the
// structure of one note (its facets, roles and settings, without their
// content), the way a template made from that note would give it.
//
//     applyNoteStructureToCase(editingNote, aCase, tr("Apply Note's Template to Stack"));
//
// All of it is one undo step under the given name, so one Undo gives every
// note back. The template used is a scratch object of the note's context,
// deleted again before the step closes: nothing of it is left to save.
//
// Threads: the thread of the note's context (the main thread here).

#include <QString>

namespace lk {

class LKCase;
class LKNote;

// How many notes were changed; 0 without a note or a case, or when the
// case holds only the note itself.
int applyNoteStructureToCase(LKNote *source, LKCase *aCase, const QString &actionName);

} // namespace lk
