/*
 * Edits the grid's boxes in place, for a recorded batch of deletions and insertions or for a move
 * of notes between paths. Both ways rest on ordered paths, so that no step shifts a position still
 * to be used, and both renumber indexInBox from the first place changed. They differ on bad input:
 * apply() skips paths that do not fit, while move() has checkMove() throw before the first change.
 * Each answers the touched boxes from a set, hence ascending and without repeats.
 */
#include "notesbrowser/grid/BatchUpdate.h"

#include "foundation/Error.h"

#include <algorithm>
#include <map>

namespace lk {

namespace {

[[noreturn]] void inconsistent(const QString &reason)
{
    throw Exception(QStringLiteral("NSInternalInconsistencyException"), reason);
}

// Restores the rule that a note's indexInBox equals its place in the vector. Notes before first
// must already be right.
void renumberFrom(LKNoteCollectionBox &box, std::size_t first)
{
    for (std::size_t i = first; i < box.notes.size(); ++i)
        box.notes[i].indexInBox = i;
}

} // namespace

std::vector<std::size_t> BatchUpdate::apply(std::vector<LKNoteCollectionBox> &boxes,
                                            const NoteRemoval &remove, const FacetCount &facets) const
{
    std::set<std::size_t> touched;
    // Deletions, box by box: every note after the first one deleted moves
    // up, the removed ones leave with their cells.
    auto it = m_deleted.begin();
    // Relies on the set's order, by box and then by note: one box's deletions lie together, and
    // gone comes out ascending and without duplicates.
    while (it != m_deleted.end()) {
        const std::size_t b = it->box;
        std::vector<std::size_t> gone;
        for (; it != m_deleted.end() && it->box == b; ++it)
            gone.push_back(it->note);
        if (b >= boxes.size())
            continue;
        LKNoteCollectionBox &box = boxes[b];
        std::erase_if(gone, [&](std::size_t k) { return k >= box.notes.size(); });
        // Marked before the test for an empty list, so a box whose deletions all missed still
        // counts as touched.
        touched.insert(b);
        if (gone.empty())
            continue;
        // Closes the gaps in one pass. With notes A B C D E and gone 1 and 3, write starts at 1: B
        // is removed, C goes to 1, D is removed, E goes to 2, and write ends at 3, leaving A C E.
        std::size_t next = 0;
        std::size_t write = gone.front();
        for (std::size_t read = gone.front(); read < box.notes.size(); ++read) {
            if (next < gone.size() && gone[next] == read) {
                // The callback must see the note here, while it is still whole; a later survivor
                // may be moved into its slot.
                remove(box.notes[read]);
                ++next;
                continue;
            }
            LKNoteCollectionNote &note = box.notes[read];
            // Reached only by notes after the first deleted one, which are those whose index
            // changes. Earlier notes keep their flip state.
            note.isFlipped = false;
            if (write != read)
                box.notes[write] = std::move(note);
            ++write;
        }
        box.notes.resize(write);
        renumberFrom(box, gone.front());
    }
    // Insertions in call order, each in the numbering the earlier ones left.
    for (const LKNoteIndexPath &path : m_inserted) {
        if (path.box >= boxes.size())
            continue;
        LKNoteCollectionBox &box = boxes[path.box];
        touched.insert(path.box);
        // A path equal to the size appends; only a greater one is dropped.
        if (path.note > box.notes.size())
            continue;
        LKNoteCollectionNote note;
        note.indexInBox = path.note;
        // Asked with the path as given. Ascending paths are also final places: after inserting at
        // 1 and then at 3, both notes stay there, whereas inserting at 3 and then at 1 pushes the
        // first to 4.
        note.numberOfFacets = facets(path);
        for (std::size_t i = path.note; i < box.notes.size(); ++i)
            box.notes[i].isFlipped = false;
        box.notes.insert(box.notes.begin() + std::ptrdiff_t(path.note), std::move(note));
        renumberFrom(box, path.note + 1);
    }
    return {touched.begin(), touched.end()};
}

void BatchUpdate::checkMove(const std::vector<LKNoteCollectionBox> &boxes,
                            const std::vector<LKNoteIndexPath> &from, const std::vector<LKNoteIndexPath> &to)
{
    if (from.size() != to.size())
        inconsistent(QStringLiteral("Different number of from and to paths"));
    // Sets serve twice: a size smaller than the list's reveals a repeated path, and the loops
    // below get their paths in ascending order.
    std::set<LKNoteIndexPath, LKNoteIndexPathLess> sources(from.begin(), from.end());
    std::set<LKNoteIndexPath, LKNoteIndexPathLess> destinations(to.begin(), to.end());
    if (sources.size() != from.size() || destinations.size() != to.size())
        inconsistent(QStringLiteral("A path is given twice in a move of notes"));
    std::map<std::size_t, std::size_t> remaining;
    for (const LKNoteIndexPath &path : sources) {
        if (path.box >= boxes.size() || path.note >= boxes[path.box].notes.size())
            inconsistent(QStringLiteral("A moved note does not exist"));
        // try_emplace stores the box's size only at its first source; later sources just lower it.
        // After this loop it holds what the box keeps once all sources are out.
        remaining.try_emplace(path.box, boxes[path.box].notes.size());
        --remaining[path.box];
    }
    // Destinations fill ascending: each may be at most one past the notes
    // its box holds by then.
    for (const LKNoteIndexPath &path : destinations) {
        if (path.box >= boxes.size())
            inconsistent(QStringLiteral("A destination of a move is past the boxes"));
        // A box without sources starts from its full size. Example: 3 notes with 2 taken out leave
        // 1, so destinations 1 and 2 pass, as the count grows to 2 and then 3, but 1 and 3 do not.
        const std::size_t count = remaining.try_emplace(path.box, boxes[path.box].notes.size()).first->second;
        if (path.note > count)
            inconsistent(QStringLiteral("A destination of a move is past the end of its box"));
        ++remaining[path.box];
    }
}

// Pairs paths by rank, not by their order in the lists. With A B C D, from 3 and 0 to 1 and 2, D
// and A are taken out, leaving B C; A goes in at 1 and D at 2, giving B A D C.
std::vector<std::size_t> BatchUpdate::move(std::vector<LKNoteCollectionBox> &boxes,
                                           const std::vector<LKNoteIndexPath> &from,
                                           const std::vector<LKNoteIndexPath> &to)
{
    checkMove(boxes, from, to);
    std::vector<LKNoteIndexPath> sources = from;
    std::vector<LKNoteIndexPath> destinations = to;
    std::sort(sources.begin(), sources.end(), LKNoteIndexPathLess());
    std::sort(destinations.begin(), destinations.end(), LKNoteIndexPathLess());
    std::set<std::size_t> touched;
    // Taken out from the greatest path down, so no removal shifts a source
    // still to come; moving[i] goes to destinations[i].
    std::vector<LKNoteCollectionNote> moving(sources.size());
    for (std::size_t i = sources.size(); i-- > 0;) {
        LKNoteCollectionBox &box = boxes[sources[i].box];
        const std::size_t k = sources[i].note;
        // No moving note loses its selection here: those with greater paths are already out, and
        // those with smaller ones lie before k.
        for (std::size_t j = k + 1; j < box.notes.size(); ++j)
            box.notes[j].selectionState = 0;
        moving[i] = std::move(box.notes[k]);
        box.notes.erase(box.notes.begin() + std::ptrdiff_t(k));
        renumberFrom(box, k);
        touched.insert(sources[i].box);
    }
    // Ascending order puts each note at its final place, since later insertions in the same box go
    // behind it. For the same reason the deselection from k on does not reach notes already put
    // in.
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        LKNoteCollectionBox &box = boxes[destinations[i].box];
        const std::size_t k = destinations[i].note;
        for (std::size_t j = k; j < box.notes.size(); ++j)
            box.notes[j].selectionState = 0;
        box.notes.insert(box.notes.begin() + std::ptrdiff_t(k), std::move(moving[i]));
        renumberFrom(box, k);
        touched.insert(destinations[i].box);
    }
    return {touched.begin(), touched.end()};
}

} // namespace lk
