#pragma once

// One row of the export sheet's tree of cases, with a three-state tick
// (0 not ticked, 1 ticked, -1 mixed) that spreads down to the rows below:
//
//     auto root = LKCaseSelectionViewRow::rowForCase(collection);
//     root->setSelectionState(1);          // ticks every row below it
//     root->children()[0]->setSelectionState(0);
//     root->selectionState();              // still 1: a ticked parent stays ticked
//
// Unticking every child unticks the parent; ticking a child never ticks its
// parent. A row set to mixed keeps its children's ticks, and a child added
// under a mixed row keeps state 0.
//
// A row holds its case by object id, not by pointer, so a case deleted
// while the sheet is open is simply not found again (selectedCases).
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace lk {

class LKCase;
class ManagedObjectContext;

class LKCaseSelectionViewRow
{
public:
    LKCaseSelectionViewRow() = default;
    LKCaseSelectionViewRow(const LKCaseSelectionViewRow &) = delete;
    LKCaseSelectionViewRow &operator=(const LKCaseSelectionViewRow &) = delete;

    // The row of a case, with rows for its child cases in their order.
    static std::unique_ptr<LKCaseSelectionViewRow> rowForCase(LKCase *aCase);

    int selectionState() const { return m_selectionState; }
    void setSelectionState(int state);
    // Called by a child whose state changed.
    void childStatesDidChange();

    // Takes the child, sets its parent and, unless this row is mixed, gives
    // it this row's state.
    LKCaseSelectionViewRow *addChild(std::unique_ptr<LKCaseSelectionViewRow> child);
    QList<LKCaseSelectionViewRow *> children() const;
    LKCaseSelectionViewRow *parent() const { return m_parent; }

    unsigned indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(unsigned level) { m_indentationLevel = level; }
    QImage icon() const { return m_icon; }
    void setIcon(const QImage &icon) { m_icon = icon; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    quint64 count() const { return m_count; }
    void setCount(quint64 count) { m_count = count; }
    ObjectID representedCase() const { return m_representedCase; }
    void setRepresentedCase(const ObjectID &id) { m_representedCase = id; }
    bool isLeaf() const { return m_isLeaf; }
    void setIsLeaf(bool leaf) { m_isLeaf = leaf; }

    // The ticked cases of this row and the rows below it, pre-order, found
    // in `context`; a row whose case is gone (deleted, or not found)
    // contributes nothing, nor do the rows below it.
    QList<LKCase *> selectedCases(ManagedObjectContext *context) const;

private:
    int m_selectionState = 0;
    unsigned m_indentationLevel = 0;
    std::vector<std::unique_ptr<LKCaseSelectionViewRow>> m_children;
    LKCaseSelectionViewRow *m_parent = nullptr;
    QImage m_icon;
    QString m_title;
    quint64 m_count = 0;
    ObjectID m_representedCase;
    bool m_isLeaf = true;
};

} // namespace lk
