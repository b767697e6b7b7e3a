/*
 * Connects the card grid to the notes browser and the cases controller. Requests for cards and
 * facet counts report their box to the browser and then go on to the base data source, while
 * selection, edit requests, clicks, keys and menus are passed outward. A drag travels as encoded
 * index paths, which validateDrop and acceptDrop both read through draggedPaths. In these paths
 * position 0 is the box and position 1 the note.
 */
#include "notesbrowser/browser/LKNotesBrowserGridSource.h"

#include "library/LKCasesController.h"
#include "mainwindow/sourcelist/NoteDragData.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"

#include <QMimeData>

namespace lk {

bool LKNotesBrowserGridSource::writeNotesWithIndexPaths(LKNoteCollectionView &, const QList<IndexPath> &paths,
                                                        QMimeData *data)
{
    // An empty drag leaves the mime data untouched.
    if (!data || paths.isEmpty())
        return false;
    data->setData(LKNoteCollectionView::NoteIndexPathsMimeType, sourcelist::encodeNoteIndexPaths(paths));
    return true;
}

std::optional<QList<IndexPath>> LKNotesBrowserGridSource::draggedPaths(const QMimeData *data) const
{
    LKCasesController *cases = casesController();
    if (!cases || !data || !data->hasFormat(LKNoteCollectionView::NoteIndexPathsMimeType))
        return std::nullopt;
    std::optional<QList<IndexPath>> paths =
        sourcelist::decodeNoteIndexPaths(data->data(LKNoteCollectionView::NoteIndexPathsMimeType));
    if (!paths || paths->isEmpty())
        return std::nullopt;
    // One bad path refuses the whole drag, so a drop never goes ahead with only some of its notes.
    // The length is tested before the positions are read. The lookup takes the note first: path
    // (2, 5) calls filteredNoteAtIndex(5, 2).
    for (const IndexPath &path : std::as_const(*paths))
        if (path.length() != 2 ||
            !cases->filteredNoteAtIndex(path.indexAtPosition(1), path.indexAtPosition(0)))
            return std::nullopt;
    return paths;
}

Qt::DropActions LKNotesBrowserGridSource::validateDrop(LKNoteCollectionView &, const QMimeData *data,
                                                       Qt::DropActions proposed, const IndexPath &path)
{
    LKCasesController *cases = casesController();
    if (!cases || !draggedPaths(data) || !cases->canDropAtIndexPath(path))
        return Qt::IgnoreAction;
    // Answers a single action: copy whenever it is among the proposed ones, otherwise move.
    return (proposed & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction;
}

bool LKNotesBrowserGridSource::acceptDrop(LKNoteCollectionView &, const QMimeData *data,
                                          Qt::DropAction action, const IndexPath &path)
{
    // The data is decoded and its paths looked up afresh, not remembered from validateDrop, since
    // the notes may have changed in between.
    const std::optional<QList<IndexPath>> dragged = draggedPaths(data);
    if (!dragged)
        return false;
    return m_browser.acceptDrop(*dragged, path, action == Qt::CopyAction);
}

std::size_t LKNotesBrowserGridSource::numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &view,
                                                                    const IndexPath &notePath)
{
    // Reported before the base class reads, so that the browser knows of the box before the grid
    // gets anything from it. The two methods below keep the same order.
    m_browser.gridReadsBox(std::size_t(notePath.indexAtPosition(0)));
    return LKNotesGridDataSource::numberOfFacetsAtNoteIndexPath(view, notePath);
}

std::optional<std::vector<std::size_t>> LKNotesBrowserGridSource::facetCountsInBox(LKNoteCollectionView &view,
                                                                                   std::size_t box)
{
    m_browser.gridReadsBox(box);
    return LKNotesGridDataSource::facetCountsInBox(view, box);
}

std::unique_ptr<LKNoteCollectionViewCell>
LKNotesBrowserGridSource::cellAtIndexPath(LKNoteCollectionView &view, const IndexPath &cellPath)
{
    m_browser.gridReadsBox(std::size_t(cellPath.indexAtPosition(0)));
    return LKNotesGridDataSource::cellAtIndexPath(view, cellPath);
}

void LKNotesBrowserGridSource::noteCollectionViewSelectionDidChange(LKNoteCollectionView &view)
{
    const QList<IndexPath> paths = view.selectionIndexPaths();
    // Selected notes are found again after a change: their boxes are kept.
    std::size_t lastBox = std::size_t(-1);
    for (const IndexPath &path : paths) {
        const std::size_t box = std::size_t(path.indexAtPosition(0));
        // Skips repeats only when they are adjacent: paths in boxes 1, 1, 3 report 1 and 3 once
        // each, while 1, 3, 1 would report box 1 twice.
        if (box != lastBox)
            m_browser.gridReadsBox(box);
        lastBox = box;
    }
    // An empty selection is sent too, so that deselecting reaches the controller.
    if (LKCasesController *cases = casesController())
        cases->setSelectionIndexPaths(paths);
}

void LKNotesBrowserGridSource::editNoteAtIndexPath(LKNoteCollectionView &, const IndexPath &path)
{
    m_browser.editNoteAtIndexPath(path);
}

void LKNotesBrowserGridSource::headerOfBoxWasClicked(LKNoteCollectionView &, std::size_t box)
{
    m_browser.headerOfBoxWasClicked(int(box));
}

bool LKNotesBrowserGridSource::noteCollectionViewKeyDown(LKNoteCollectionView &, int key)
{
    // The browser's answer goes back to the grid unchanged.
    return m_browser.browserKeyDown(key);
}

void LKNotesBrowserGridSource::noteCollectionViewContextMenu(LKNoteCollectionView &,
                                                             const LKNoteCollectionContextTarget &target,
                                                             const QPoint &globalPosition)
{
    m_browser.showContextMenu(target, globalPosition);
}

} // namespace lk
