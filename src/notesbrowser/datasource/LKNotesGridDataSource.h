#pragma once

// The card grid's data source over the cases controller: a box per leaf
// case (the filtered list while a filter is on), a note per filtered note
// of it, a cell per facet in the note's order. Nothing is cached between
// passes of the event loop: every answer is read from the controller when
// it is asked.
//
//     LKNotesGridDataSource source(casesController);
//     grid->setDataSource(&source);
//
// Facet counts: a box of many notes is counted at once, by the stores'
// grouped count of the facets by note (objectstore/GroupedCounts.h; a
// SQLite store reads it on a read-only connection of its own), kept for
// the rest of the event-loop pass so that a reload of 100 boxes reads the
// table once. A note with unsaved changes of its own or of its facets and a
// note never saved are counted one by one from the context, as are small
// boxes; so is every note when the stores cannot count so. A store that
// cannot be read is logged.
//
// Captions: a box's note and due counts are taken from the case when it
// knows them; otherwise they are asked of a case counter (all the boxes'
// counts in one grouped query, off the main thread) and the caption is
// empty until they arrive, when the grid reloads that header. At 100
// boxes of 1,000 notes, counting each box on the main thread as it is
// shown would hold the first screen for seconds.
//
// The drag and drop members are the notes browser's: it may derive from
// this class.
//
// Threads: main thread only.

#include "notesbrowser/view/LKNoteCollectionViewDataSource.h"
#include "objectstore/GroupedCounts.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace lk {

class Environment;
class Error;
class LKCase;
class LKCaseCounter;
class LKCasesController;
class LKNote;

class LKNotesGridDataSource : public LKNoteCollectionViewDataSource
{
public:
    // Boxes of fewer notes are counted note by note.
    static constexpr std::size_t GroupedCountMinimumNotes = 256;

    explicit LKNotesGridDataSource(LKCasesController *casesController = nullptr);
    ~LKNotesGridDataSource() override;

    LKCasesController *casesController() const { return m_casesController; }
    void setCasesController(LKCasesController *casesController);

    std::optional<std::size_t> numberOfBoxesInNoteCollectionView(LKNoteCollectionView &view) override;
    std::size_t numberOfNotesInBox(LKNoteCollectionView &view, std::size_t box) override;
    std::size_t numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &view, const IndexPath &notePath) override;
    std::optional<std::vector<std::size_t>> facetCountsInBox(LKNoteCollectionView &view,
                                                             std::size_t box) override;
    std::unique_ptr<LKNoteCollectionViewCell> cellAtIndexPath(LKNoteCollectionView &view,
                                                              const IndexPath &cellPath) override;
    std::optional<QString> titleForBox(LKNoteCollectionView &view, std::size_t box) override;
    std::optional<QString> infoStringForBox(LKNoteCollectionView &view, std::size_t box) override;
    bool canReorderNotesInBox(LKNoteCollectionView &view, std::size_t box) override;

    // The caption of a box or list row: "3 Notes (1 Due)", "1 Note (0 Due)"
    // (the case counted now when it does not know its counts).
    static QString infoStringForCase(LKCase *aCase);
    static QString infoStringForCounts(quint64 notes, quint64 dueNotes);
    // The counter that counts the boxes' cases (made on first use; null
    // without a cases controller).
    LKCaseCounter *caseCounter();

    // How many grouped queries ran (for tests and benchmarks).
    int groupedQueries() const { return m_groupedQueries; }

private:
    LKCase *leafCaseAtBox(std::size_t box) const;
    // The stores' grouped facet counts, read once per event-loop pass;
    // null when the stores cannot tell them.
    const GroupedCounts *storeCounts();
    void forgetStoreCounts();

    void countsDidArrive(const QList<LKCase *> &cases);

    QPointer<LKCasesController> m_casesController;
    std::unique_ptr<LKCaseCounter> m_caseCounter;
    QPointer<LKNoteCollectionView> m_view;
    // Unset: not read in this pass.
    std::optional<std::optional<GroupedCounts>> m_storeCounts;
    Environment *m_forgetScheduledIn = nullptr;
    int m_groupedQueries = 0;
};

} // namespace lk
