#pragma once

// The rows of the browser's list mode: one row per leaf case of the cases
// controller, and under it one row per filtered note, with a flag column, a
// due column, one column per facet position and a Tags column.
//
//     LKNotesListModel rows;
//     rows.setCasesController(casesController);
//     LKNotesListItemModel model(rows, context, environment);
//     outline->setModel(&model);
//
// It is a client of the kit's item model: the leaf cases are read whole, the
// notes of a case are windowed (a case of 100,000 notes costs its count and
// the screens shown). Nothing is cached here: values are read from the notes
// when a view asks. Rows map straight onto the cases controller's index
// paths: a note row's (parent row, row) is its (box, note).
//
// Columns: 0 holds the disclosure triangle and the case rows (drawn full
// width), 1 the flag, 2 the due mark, then the facet columns, whose
// identifiers are the decimal facet index ("0", "1", ...), and the Tags
// column last. The facet columns grow and shrink with the widest filtered
// note (setFacetColumnCount).
//
// Editing writes by the column's identifier, the same facet the value was
// read from, whatever order the header shows the columns in. Tags are
// split at commas; empty pieces are skipped and a label that differs only in
// letter case reuses the existing tag.
//
// Threads: main thread only.

#include "ui/kit/LKObjectItemModel.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

namespace lk {

class LKCase;
class LKCaseCounter;
class LKCasesController;
class LKNote;

class LKNotesListModel : public LKObjectItemModel::Client
{
public:
    static const QString TagsColumnId;    // "LKNoteCollectionOutlineViewTagsColumnId"
    static const QString DueColumnId;     // "LKNoteCollectionOutlineViewDueColumnId"
    static const QString FlaggedColumnId; // "LKNoteCollectionOutlineViewFlaggedColumnId"

    enum Column : int
    {
        OutlineColumn = 0,
        FlaggedColumn = 1,
        DueColumn = 2,
        FirstFacetColumn = 3,
    };
    // Beside the facet columns.
    static constexpr int OtherColumnCount = 4;

    // Roles beyond Qt's.
    enum Role : int
    {
        // A case row's caption, "3 Notes (1 Due)".
        CaptionRole = Qt::UserRole + 1,
        // Whether the note lacks the facet of this column.
        IsEmptyRole,
        // Whether the row is a case row.
        IsCaseRole,
    };

    LKNotesListModel() = default;

    void setCasesController(LKCasesController *controller);
    LKCasesController *casesController() const;

    int facetColumnCount() const { return m_facetColumns; }
    // At least 1. The item model announces the change (LKNotesListItemModel).
    void setFacetColumnCount(int count) { m_facetColumns = std::max(count, 1); }
    int tagsColumn() const { return FirstFacetColumn + m_facetColumns; }
    // The column's identifier: a decimal facet index or one of the ids above.
    QString columnIdentifier(int column) const;
    // The facet index of a facet column; -1 for the other columns.
    int facetIndexOfColumn(int column) const;

    // The caption of a case row and of a grid box (the case counted now
    // when it does not know its counts).
    static QString infoStringForCase(LKCase *aCase);
    static QString infoStringForCounts(quint64 notes, quint64 dueNotes);
    // Where a case row whose case does not know its counts asks for them
    // (its caption is empty until they arrive); none: counted at once.
    void setCaseCounter(LKCaseCounter *counter);
    // The tags' labels in label order, joined by ", ".
    static QString tagsString(const LKNote *note);
    // Sets the note's tags from a comma-separated entry.
    static void setTagsFromString(LKNote *note, const QString &entry);

    LKCase *caseForKey(ManagedObjectContext &context, const RowKey &key) const;
    LKNote *noteForKey(ManagedObjectContext &context, const RowKey &key) const;

    // Stores an edit; false when the row or column takes none.
    bool setValue(ManagedObjectContext &context, const RowKey &row, int column, const QVariant &value);

    // LKObjectItemModel::Client
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) override;
    QVariant data(ManagedObjectContext &context, const RowKey &row, int column, int role) override;
    int childCount(ManagedObjectContext &context, const RowKey *parent) override;
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent, int first,
                            int count) override;
    bool mayHaveChildren(const RowKey &row) const override;
    int columnCount() const override { return OtherColumnCount + m_facetColumns; }
    Qt::ItemFlags flags(const RowKey &row) const override;

    // Whether the rows of the case's box were read (a window of its note
    // rows asked for) since the cases were last listed. A box never read
    // is counted, not read: the list's first screen costs its rows.
    bool hasReadNotesOfCase(const ObjectID &leafCase) const { return m_readNotes.contains(leafCase); }
    // The box's notes as the list read them (empty when it did not).
    QList<ObjectID> notesReadOfCase(const ObjectID &leafCase) const { return m_readNotes.value(leafCase); }
    // After the list's rows of a read box were brought to `notes`.
    void setNotesReadOfCase(const ObjectID &leafCase, const QList<ObjectID> &notes)
    {
        m_readNotes.insert(leafCase, notes);
    }

private:
    // The box the case was listed at, when it is still there.
    std::optional<quint64> boxOfCase(LKCase *leaf) const;

    QPointer<LKCasesController> m_controller;
    QPointer<LKCaseCounter> m_counter;
    // The leaf cases last listed, each with its box: the rows that have children.
    QHash<ObjectID, quint64> m_boxOfCase;
    QHash<ObjectID, QList<ObjectID>> m_readNotes;
    int m_facetColumns = 1;
};

// The item model of the list: the kit's, with edits and a facet column count
// that changes.
class LKNotesListItemModel : public LKObjectItemModel
{
    Q_OBJECT

public:
    LKNotesListItemModel(LKNotesListModel &rows, ManagedObjectContext *context, Environment &environment,
                         QObject *parent = nullptr);

    LKNotesListModel &rows() const { return m_rows; }
    // Adds or removes facet columns before the Tags column.
    void setFacetColumnCount(int count);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    LKNotesListModel &m_rows;
};

} // namespace lk
