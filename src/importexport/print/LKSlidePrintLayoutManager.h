#pragma once

// Turns notes into the print frames of one of fifteen layouts: the slides a
// study session's builder makes for the notes on a temporary slideshow are
// placed cell by cell, page by page. The builder plans them without storing
// them (they are only drawn), so the slides are the ones a build would
// store.
//
//     LKSlidePrintLayoutManager manager(notes);      // saves the library first
//     manager.setPrintLayout(8);                     // 2 by 2, double-sided
//     manager.layout();
//     printView.setSlidePrintFrames(manager.slidePrintFrames());
//
// Placement (nextSlideLocation): every slide set starts a new row; in the
// double-sided mode the back of a slide goes on the next page in the
// mirrored column and fronts take the odd pages; in the foldable mode the
// back goes in the row below, turned upside down. nextSlideLocation and
// layoutSlideSets are pure and can be used without a library.
//
// The temporary slideshow lives in a context of its own attached straight
// to the library's store coordinator (not a child of the main context), on
// the main thread; the library is saved first so the store holds every
// edit. The context is never saved and goes as soon as layout() has read
// the slide sets out of it. A note whose
// object no longer resolves (deleted since it was chosen) is left out.
//
// Errors: setPrintLayout outside 0 to 14 throws LKException "Invalid
// layout in setPrintLayout:" and changes nothing.
//
// Threads: main thread (the notes' context's thread).

#include "importexport/print/LKSlidePrintFrame.h"
#include "objectstore/ObjectID.h"

#include <QList>
#include <QString>

#include <memory>

namespace lk {

class LKLibrary;
class LKManagedObjectContext;
class LKNote;
class LKSlideshow;

class LKSlidePrintLayoutManager
{
public:
    // One entry of the layout gallery.
    struct LayoutDescription
    {
        int layout;
        const char *title; // untranslated; "\n" is a line break
        const char *iconName;
        unsigned rows;
        unsigned columns;
        int twoSidedMode;
    };
    static const QList<LayoutDescription> &layouts();
    static constexpr int NumberOfLayouts = 15;

    // Where the next slide goes; the four values are read and updated.
    struct Location
    {
        unsigned page = 1;
        unsigned row = 0;
        unsigned column = 0;
        bool secondSide = false;
    };
    // Moves `location` to the place of the next slide for a layout of
    // `rows` by `columns` in `twoSidedMode` (0 and 3 one-sided, 1 double-
    // sided, 2 foldable).
    static void nextSlideLocation(Location &location, bool lastInSet, unsigned rows, unsigned columns,
                                  int twoSidedMode);
    // The frames of the slide sets (each a list of slides, each a list of
    // render descriptions), in order.
    static QList<LKSlidePrintFrame> layoutSlideSets(const QList<QList<QList<LKSlideFacet>>> &slideSets,
                                                    unsigned rows, unsigned columns, int twoSidedMode);

    explicit LKSlidePrintLayoutManager(const QList<LKNote *> &notes);
    ~LKSlidePrintLayoutManager();
    LKSlidePrintLayoutManager(const LKSlidePrintLayoutManager &) = delete;
    LKSlidePrintLayoutManager &operator=(const LKSlidePrintLayoutManager &) = delete;

    unsigned numberOfRows() const { return m_rows; }
    void setNumberOfRows(unsigned rows) { m_rows = rows; }
    unsigned numberOfColumns() const { return m_columns; }
    void setNumberOfColumns(unsigned columns) { m_columns = columns; }
    int twoSidedMode() const { return m_twoSidedMode; }
    void setTwoSidedMode(int mode) { m_twoSidedMode = mode; }
    int printLayout() const { return m_printLayout; }
    // Sets rows, columns and mode from the layout table.
    void setPrintLayout(int layout);

    const QList<ObjectID> &notes() const { return m_notes; }
    // The temporary context and slideshow; null without notes and once
    // layout() has run.
    LKManagedObjectContext *temporaryContext() const { return m_context.get(); }
    LKSlideshow *slideshow() const { return m_slideshow; }

    // The slide sets of the temporary slideshow, each as its slides' render
    // descriptions; empty without notes.
    QList<QList<QList<LKSlideFacet>>> makeSlideSets();
    // Makes slidePrintFrames from makeSlideSets. The first call makes the
    // slide sets and drops the temporary context and slideshow; later calls
    // (another layout number) place the same slide sets again.
    void layout();
    const QList<LKSlidePrintFrame> &slidePrintFrames() const { return m_frames; }

private:
    QList<ObjectID> m_notes;
    unsigned m_rows = 1;
    unsigned m_columns = 1;
    int m_twoSidedMode = 0;
    int m_printLayout = 0;
    std::unique_ptr<LKManagedObjectContext> m_context;
    LKSlideshow *m_slideshow = nullptr;
    QList<QList<QList<LKSlideFacet>>> m_slideSets;
    bool m_slideSetsMade = false;
    QList<LKSlidePrintFrame> m_frames;
};

} // namespace lk
