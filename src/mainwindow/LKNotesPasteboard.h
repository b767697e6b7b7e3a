#pragma once

#include "library/LKCasesController.h"

#include <QList>

#include <optional>

class QClipboard;

namespace lk {

// Copy and paste of notes through the system clipboard. The data is the
// cases controller's keyed archive under LKCasesController::NotesPasteboardType;
// whatever another program put there under that type is decoded by the
// controller's bounded reader, so a hostile payload pastes nothing.
namespace LKNotesPasteboard {

// Puts the selected notes on the clipboard; false (and the clipboard left
// alone) when nothing is selected.
bool copySelectedNotes(LKCasesController &controller, QClipboard &clipboard);
// Whether the clipboard offers notes.
bool hasNotes(const QClipboard &clipboard);
// Pastes the clipboard's notes at the end of the last box and answers their
// paths; none when the clipboard has no notes, adding is not allowed or the
// data cannot be read (nothing is changed then).
std::optional<QList<IndexPath>> pasteNotes(LKCasesController &controller, const QClipboard &clipboard);

} // namespace LKNotesPasteboard
} // namespace lk
