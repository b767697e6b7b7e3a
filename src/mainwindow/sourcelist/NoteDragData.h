#pragma once

// The data of notes dragged from the card grid ("LKNoteCollectionViewIndexPaths"):
// a keyed archive of an array of index paths (box, note). Each path is an
// "NSIndexPath" with "NSIndexPathLength" and either "NSIndexPathValue" (one
// index) or "NSIndexPathData" (the indexes as unsigned LEB128 numbers).
//
//     QByteArray data = encodeNoteIndexPaths({indexPathForNote(3, 0)});
//     std::optional<QList<IndexPath>> paths = decodeNoteIndexPaths(data);
//
// Reading is bounded and strict: anything else, or a path whose data does
// not match its length, reads as none.
//
// Threads: any.

#include "foundation/ext/IndexPath.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace lk::sourcelist {

QByteArray encodeNoteIndexPaths(const QList<IndexPath> &paths);
std::optional<QList<IndexPath>> decodeNoteIndexPaths(const QByteArray &data);

} // namespace lk::sourcelist
