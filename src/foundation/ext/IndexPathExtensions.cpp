/*
 * Builds and reads index paths laid out as box, note, facet, although the builders take their
 * arguments innermost first. The readers answer IndexPath::NotFound for a level the path lacks.
 */
#include "foundation/ext/IndexPathExtensions.h"

namespace lk::IndexPathExtensions {

IndexPath indexPathForNote(quint64 note, quint64 box)
{
    return IndexPath{box, note};
}

IndexPath indexPathForFacet(quint64 facet, quint64 note, quint64 box)
{
    return IndexPath{box, note, facet};
}

quint64 box(const IndexPath &path)
{
    return path.indexAtPosition(0);
}

quint64 note(const IndexPath &path)
{
    return path.indexAtPosition(1);
}

quint64 facet(const IndexPath &path)
{
    return path.indexAtPosition(2);
}

QList<IndexPath> noteIndexPathSequenceForNumberOfNotes(const IndexPath &path, quint64 count)
{
    QList<IndexPath> result;
    if (path.length() < 2)
        return result;
    const quint64 firstNote = note(path);
    // The run must not wrap around the index range.
    if (count > IndexPath::NotFound - firstNote)
        return result;
    // From (2, 5, 1) with count 3 this gives (2, 5), (2, 6), (2, 7); the facet is dropped.
    for (quint64 offset = 0; offset < count; ++offset)
        result.append(indexPathForNote(firstNote + offset, box(path)));
    return result;
}

} // namespace lk::IndexPathExtensions
