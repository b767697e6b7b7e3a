#pragma once

#include "foundation/ext/IndexPath.h"

#include <QList>

// Card-grid index paths: position 0 is the box (the notes of one case in the
// grid), position 1 the note in the box and, in a three-index path,
// position 2 the facet in the note.
namespace lk::IndexPathExtensions {

// The two-index path (box, note).
IndexPath indexPathForNote(quint64 note, quint64 box);

// The three-index path (box, note, facet).
IndexPath indexPathForFacet(quint64 facet, quint64 note, quint64 box);

// The index at position 0, 1 and 2; IndexPath::NotFound when the path is
// shorter than that.
quint64 box(const IndexPath &path);
quint64 note(const IndexPath &path);
quint64 facet(const IndexPath &path);

// The paths of `count` notes inserted as a run in the path's box, starting at
// the path's note: (box, note), (box, note + 1), ..., (box, note + count - 1).
// A path without a box and a note answers an empty list.
QList<IndexPath> noteIndexPathSequenceForNumberOfNotes(const IndexPath &path, quint64 count);

} // namespace lk::IndexPathExtensions
