#pragma once

// The card grid's model of what it shows: a box per leaf case of the notes
// browser and, in each, a note per note shown. Plain values held in vectors
// (a box of 100,000 notes is one allocation, not 100,000 objects); they hold
// no library data, only where the layout engine put each note and how the
// note is to look.
//
// A note's place in its box's notes equals its indexInBox; the box's place
// in the grid's boxes equals its index. The engine keeps both true.
//
// Threads: main thread, with the grid that owns them.

#include <QRectF>
#include <QString>

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace lk {

class LKNoteCollectionViewCell;

struct LKNoteCollectionNote
{
    static constexpr std::size_t UnknownFacetCount = std::numeric_limits<std::size_t>::max();

    // Row of the note in its box (for a wrapped note, the row of its first
    // facet).
    std::size_t rowIndexInBox = 0;
    // Stacked: place in the row, 0 to maximumNotesPerRow - 1. Spread: the
    // slot (one facet wide) of the note's first facet in its row.
    std::size_t indexInRow = 0;
    std::size_t indexInBox = 0;
    // UnknownFacetCount until asked: a stacked grid lays out notes without
    // their facets and asks only those it makes cards for.
    std::size_t numberOfFacets = 0;
    // From the left edge of the row's content rectangle to the note's first
    // facet, in points.
    double offsetInRow = 0.0;
    // 0.0 (not squashed) to 1.0.
    double squashFactor = 0.0;
    bool isFlipped = false;
    bool isExposed = false;
    // 0 not selected; 1 selected (active colour); 2 selected (inactive).
    int selectionState = 0;
    // Spread only: wider than a row, its facets go on over the next rows,
    // the last one in lastFacetRowIndexInBox.
    bool isWrapped = false;
    std::size_t lastFacetRowIndexInBox = 0;
    // The note's facet cells made so far, in facet order (cell i shows
    // facet i); empty while the note has no layers. Not owned: the grid's
    // layer tree holds them, and the grid removes them before it drops or
    // remakes the note.
    std::vector<LKNoteCollectionViewCell *> cells;

    bool knowsNumberOfFacets() const { return numberOfFacets != UnknownFacetCount; }
    bool isSquashed() const { return squashFactor != 0.0; }
    bool isSelected() const { return selectionState != 0; }
    // The last row holding a facet of the note.
    std::size_t lastRowIndexInBox() const { return isWrapped ? lastFacetRowIndexInBox : rowIndexInBox; }
};

struct LKNoteCollectionBox
{
    std::size_t numberOfRows = 0;
    std::size_t index = 0;
    // The box's rectangle as last computed; empty until computed, and again
    // once the layout is discarded.
    std::optional<QRectF> frame;
    std::vector<LKNoteCollectionNote> notes;
    QString title;
    QString infoString;

    std::size_t numberOfNotes() const { return notes.size(); }
};

// A note's address: its box and its place in the box.
struct LKNoteIndexPath
{
    std::size_t box = 0;
    std::size_t note = 0;
    bool operator==(const LKNoteIndexPath &) const = default;
};

} // namespace lk
