/*
 * Builds a tree of rows that mirrors a tree of cases, keeps the ticks in step and turns them back
 * into cases. A tick change is stored, reported to the parent, then pushed down to the children.
 * Each row owns its children; the parent link is a plain pointer.
 */
#include "importexport/LKCaseSelectionViewRow.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "objectstore/ManagedObjectContext.h"

namespace lk {

std::unique_ptr<LKCaseSelectionViewRow> LKCaseSelectionViewRow::rowForCase(LKCase *aCase)
{
    // A null case gets a bare default row, not a null pointer, so addChild can dereference the
    // result.
    auto row = std::make_unique<LKCaseSelectionViewRow>();
    if (!aCase)
        return row;
    row->setTitle(aCase->title());
    row->setCount(quint64(aCase->notes().size()));
    row->setIndentationLevel(unsigned(aCase->ancestorCases().size()));
    row->setIsLeaf(!aCase->canContainDescendentCases());
    row->setRepresentedCase(aCase->objectID());
    row->setIcon(aCase->icon());
    if (!row->isLeaf()) {
        if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
            for (LKCase *child : collection->orderedCases())
                row->addChild(rowForCase(child));
        }
    }
    return row;
}

void LKCaseSelectionViewRow::setSelectionState(int state)
{
    // Ends the calls that run back and forth between parent and children: a row that already has
    // the state passes nothing on.
    if (state == m_selectionState)
        return;
    // Stored before the parent is told, because the parent reads it back. Under a ticked parent
    // with children A and B, unticking A leaves the parent alone (0 and 1 differ); unticking B
    // then makes both 0, and the parent follows.
    m_selectionState = state;
    if (m_parent)
        m_parent->childStatesDidChange();
    if (state != -1) {
        for (const auto &child : m_children)
            child->setSelectionState(state);
    }
}

void LKCaseSelectionViewRow::childStatesDidChange()
{
    if (m_children.empty())
        return;
    const int first = m_children.front()->selectionState();
    for (const auto &child : m_children) {
        if (child->selectionState() != first)
            return;
    }
    if (first == 0)
        setSelectionState(0);
}

LKCaseSelectionViewRow *LKCaseSelectionViewRow::addChild(std::unique_ptr<LKCaseSelectionViewRow> child)
{
    child->m_parent = this;
    LKCaseSelectionViewRow *added = child.get();
    m_children.push_back(std::move(child));
    // Done once the child is in the list, since the change calls back into childStatesDidChange,
    // which reads that list.
    if (m_selectionState != -1)
        added->setSelectionState(m_selectionState);
    return added;
}

QList<LKCaseSelectionViewRow *> LKCaseSelectionViewRow::children() const
{
    QList<LKCaseSelectionViewRow *> list;
    for (const auto &child : m_children)
        list.append(child.get());
    return list;
}

QList<LKCase *> LKCaseSelectionViewRow::selectedCases(ManagedObjectContext *context) const
{
    if (!context || m_representedCase.isNull())
        return {};
    auto *aCase = dynamic_cast<LKCase *>(context->existingObjectWithID(m_representedCase));
    if (!aCase || aCase->isDeleted() || !aCase->managedObjectContext())
        return {};
    QList<LKCase *> cases;
    if (m_selectionState == 1)
        cases.append(aCase);
    // Asked whatever this row's own state is, because an unticked or mixed row can have ticked
    // rows below it.
    for (const auto &child : m_children)
        cases += child->selectedCases(context);
    return cases;
}

} // namespace lk
