// The note editor's quick screen grab into the note's last facet.

#include "editor/LKFacetsViewController.h"

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"

#include <QScrollArea>

namespace lk {

namespace {

// The scheduler key for both delayed steps, the grab and the scroll that follows it, so that one
// cancel call drops whichever is still waiting.
const QString ScreenGrabKey = QStringLiteral("screenGrab");

LKFacetsCollectionViewItem *selectLastItem(LKFacetsCollectionView *collection)
{
    if (!collection || collection->count() == 0)
        return nullptr;
    LKFacetsCollectionViewItem *item = collection->itemAtIndex(collection->count() - 1);
    collection->selectItem(item);
    return item;
}

} // namespace

void LKFacetsViewController::beginScreenGrabForLastFacet()
{
    if (!m_environment)
        return;
    // The result is dropped: the call is made so that the view, and with it m_collection, exists
    // before the selection below.
    view();
    selectLastItem(m_collection);
    Scheduler &scheduler = environment().scheduler();
    scheduler.cancelPreviousRequests(this, ScreenGrabKey);
    QPointer<LKFacetsViewController> self(this);
    // A note added just before is shown by then (its reload is deferred).
    scheduler.schedule(
        ScreenGrabDelay,
        [self] {
            if (!self)
                return;
            // Looked up and selected anew, because the last item may have changed since the first
            // selection.
            LKFacetsCollectionViewItem *item = selectLastItem(self->m_collection);
            if (!item)
                return;
            // The index travels to the next step instead of the item pointer, which may dangle by
            // then; that step checks it against the count again.
            const int index = self->m_collection->indexOfItem(item);
            item->beginScreenGrab();
            self->environment().scheduler().schedule(
                ScrollToGrabbedFacetDelay,
                [self, index] {
                    if (!self || !self->m_collection || !self->m_scroll ||
                        index >= self->m_collection->count())
                        return;
                    // Centre plus half-size margins ask for the whole frame: one 200 wide and 100
                    // high gives margins of 100 and 50.
                    const QRect frame = self->m_collection->frameForItemAtIndex(index);
                    self->m_scroll->ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2,
                                                  frame.height() / 2);
                },
                FireMode::Default, self.data(), ScreenGrabKey);
        },
        FireMode::Default, this, ScreenGrabKey);
}

} // namespace lk
