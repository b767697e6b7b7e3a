/*
 * Turns the cases controller's leaf cases and filtered notes into keyed rows, and answers a view's
 * questions about them. Listing the top level comes first: it fills the map of case ids to box
 * numbers, and that map is what later tells a case key from a note key. Counts, windows of notes,
 * cell values and edits all resolve their key through it, then go to the controller or the note
 * itself. The item model at the end wraps these rows, announces column changes and passes edits
 * down, so it holds a reference to rows that must outlive it.
 */
#include "notesbrowser/browser/LKNotesListModel.h"

#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "notesbrowser/browser/ListImages.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>

namespace lk {

const QString LKNotesListModel::TagsColumnId = QStringLiteral("LKNoteCollectionOutlineViewTagsColumnId");
const QString LKNotesListModel::DueColumnId = QStringLiteral("LKNoteCollectionOutlineViewDueColumnId");
const QString LKNotesListModel::FlaggedColumnId =
    QStringLiteral("LKNoteCollectionOutlineViewFlaggedColumnId");

void LKNotesListModel::setCasesController(LKCasesController *controller)
{
    m_controller = controller;
}

void LKNotesListModel::setCaseCounter(LKCaseCounter *counter)
{
    m_counter = counter;
}

LKCasesController *LKNotesListModel::casesController() const
{
    return m_controller;
}

// The Tags column moves with the facet count, so it is computed, not fixed. With two facet
// columns, columns 3 and 4 give "0" and "1" and column 5 is Tags. Column 0 and columns out of
// range give an empty string.
QString LKNotesListModel::columnIdentifier(int column) const
{
    if (column == FlaggedColumn)
        return FlaggedColumnId;
    if (column == DueColumn)
        return DueColumnId;
    if (column == tagsColumn())
        return TagsColumnId;
    if (column >= FirstFacetColumn && column < tagsColumn())
        return QString::number(column - FirstFacetColumn);
    return {};
}

// Goes through the identifier, so reading, editing and headers agree on which facet a column
// shows. With two facet columns, column 4 has the identifier "1" and yields 1, while columns 0 and
// 5 fail to parse and yield -1.
int LKNotesListModel::facetIndexOfColumn(int column) const
{
    // Only decimal identifiers name a facet: the flag and due columns, whose
    // identifiers read as no number, are never facet cells.
    bool ok = false;
    const int facet = columnIdentifier(column).toInt(&ok);
    return ok && facet >= 0 ? facet : -1;
}

QString LKNotesListModel::infoStringForCase(LKCase *aCase)
{
    if (!aCase)
        return {};
    return infoStringForCounts(aCase->countOfNotes(), aCase->countOfNotesDueForStudy());
}

QString LKNotesListModel::infoStringForCounts(quint64 notes, quint64 dueNotes)
{
    const auto count = qulonglong(notes);
    const auto due = qulonglong(dueNotes);
    // Only exactly one takes the singular, so zero reads "0 Notes (0 Due)". The translated pattern
    // may reorder its three places, because each is numbered.
    const QString word = count == 1 ? QCoreApplication::translate("LKNotesCollectionViewController", "Note")
                                    : QCoreApplication::translate("LKNotesCollectionViewController", "Notes");
    return QCoreApplication::translate("LKNotesCollectionViewController", "%1 %2 (%3 Due)")
        .arg(count)
        .arg(word)
        .arg(due);
}

QString LKNotesListModel::tagsString(const LKNote *note)
{
    if (!note)
        return {};
    QStringList labels;
    for (const LKTag *tag : note->orderedTags())
        labels.append(tag->label());
    return labels.join(QStringLiteral(", "));
}

// Replaces the whole set instead of adding to it, so an empty entry leaves the note with no tags.
// A note without a context is left untouched, since tags are looked up in that context.
void LKNotesListModel::setTagsFromString(LKNote *note, const QString &entry)
{
    if (!note || !note->managedObjectContext())
        return;
    QList<LKTag *> tags;
    for (const QString &piece : entry.split(QLatin1Char(','))) {
        const QString label = piece.trimmed();
        if (label.isEmpty())
            continue;
        LKTag *tag = LKTag::tagWithLabel(label, note->managedObjectContext());
        // Duplicates are found by tag object, not by text: "a, ,b,a" gives four pieces, drops the
        // blank one and the second "a", and sets two tags.
        if (tag && !tags.contains(tag))
            tags.append(tag);
    }
    note->setTags(tags);
}

// Accepts only ids from the last top-level listing and looks only among objects already registered
// in the context, so it gives null for a case that is no longer registered.
LKCase *LKNotesListModel::caseForKey(ManagedObjectContext &context, const RowKey &key) const
{
    if (!key.isObject() || !m_boxOfCase.contains(key.id))
        return nullptr;
    return dynamic_cast<LKCase *>(context.objectRegisteredForID(key.id));
}

LKNote *LKNotesListModel::noteForKey(ManagedObjectContext &context, const RowKey &key) const
{
    if (!key.isObject() || m_boxOfCase.contains(key.id))
        return nullptr;
    // Unlike a case, a note may not be registered yet, so the context is asked for the existing
    // object next. The cast then turns an id of some other entity into null.
    ManagedObject *object = context.objectRegisteredForID(key.id);
    if (!object)
        object = context.existingObjectWithID(key.id);
    return dynamic_cast<LKNote *>(object);
}

QList<RowKey> LKNotesListModel::childKeys(ManagedObjectContext &, const RowKey *parent)
{
    QList<RowKey> keys;
    if (parent || !m_controller)
        return keys;
    // The map is rebuilt from scratch so that cases gone from the controller stop counting as case
    // rows. Row order is box order, so the position in the list is the box number.
    m_boxOfCase.clear();
    const QList<LKCase *> leaves = m_controller->leafCases();
    for (qsizetype box = 0; box < leaves.size(); ++box) {
        keys.append(RowKey::object(leaves.at(box)->objectID()));
        m_boxOfCase.insert(leaves.at(box)->objectID(), quint64(box));
    }
    // A case listed again keeps the rows read of it.
    m_readNotes.removeIf(
        [this](QHash<ObjectID, QList<ObjectID>>::iterator it) { return !m_boxOfCase.contains(it.key()); });
    return keys;
}

// Checks the remembered box against the controller's present list before trusting it. If a case
// was listed at box 2 and another now stands there, the result is empty, and callers ask the
// controller by case instead of by number.
std::optional<quint64> LKNotesListModel::boxOfCase(LKCase *leaf) const
{
    const auto found = m_boxOfCase.constFind(leaf->objectID());
    if (found == m_boxOfCase.constEnd() || !m_controller)
        return std::nullopt;
    // Listed before the controller's boxes changed: not that box.
    const QList<LKCase *> leaves = m_controller->leafCases();
    if (*found >= quint64(leaves.size()) || leaves.at(qsizetype(*found)) != leaf)
        return std::nullopt;
    return *found;
}

int LKNotesListModel::childCount(ManagedObjectContext &context, const RowKey *parent)
{
    // The top level has no count here; its rows come whole from the childKeys overload that takes
    // no window.
    if (!parent)
        return -1;
    LKCase *leaf = caseForKey(context, *parent);
    if (!leaf || !m_controller)
        return 0;
    // Counted, not read, where the controller can (a stack by the store).
    if (const std::optional<quint64> box = boxOfCase(leaf))
        return int(m_controller->countOfFilteredNotesInLeafCaseAtIndex(*box));
    return int(m_controller->filteredNotesInLeafCase(leaf).size());
}

QList<RowKey> LKNotesListModel::childKeys(ManagedObjectContext &context, const RowKey *parent, int first,
                                          int count)
{
    QList<RowKey> keys;
    LKCase *leaf = parent ? caseForKey(context, *parent) : nullptr;
    if (!leaf || !m_controller)
        return keys;
    // The box alone, not every stack with it.
    const std::optional<quint64> box = boxOfCase(leaf);
    const QList<LKNote *> notes = box ? m_controller->filteredNotesInLeafCaseAtIndexReadAlone(*box)
                                      : m_controller->filteredNotesInLeafCase(leaf);
    // Only the first window read of a case records its ids, and the record covers all the notes,
    // not just the window. Later windows leave it alone, so it changes only through
    // setNotesReadOfCase or when the case leaves the listing.
    if (!m_readNotes.contains(parent->id)) {
        QList<ObjectID> ids;
        ids.reserve(notes.size());
        for (const LKNote *note : notes)
            ids.append(note->objectID());
        m_readNotes.insert(parent->id, ids);
    }
    // Both ends are clamped. With 120 notes, first 100 and count 50, last is 120 and rows 100 to
    // 119 are returned; a window past the end gives an empty list.
    const int last = std::min<int>(int(notes.size()), first + count);
    for (int i = std::max(first, 0); i < last; ++i)
        keys.append(RowKey::object(notes.at(i)->objectID()));
    return keys;
}

// Answered from the map alone, without counting notes, so a case whose filter leaves no notes
// still reports that it may have children.
bool LKNotesListModel::mayHaveChildren(const RowKey &row) const
{
    return row.isObject() && m_boxOfCase.contains(row.id);
}

Qt::ItemFlags LKNotesListModel::flags(const RowKey &row) const
{
    // Case rows cannot be selected; whether a note cell edits is the
    // outline's question to the controller (it may ask the person first).
    if (mayHaveChildren(row))
        return Qt::ItemIsEnabled;
    // Applies to every cell of a note row, the flag and due marks included; setValue is what
    // refuses an edit in those columns.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Settles the row kind first, then the column, then the role. The case branch returns for every
// role, so the code after it can assume a note row.
QVariant LKNotesListModel::data(ManagedObjectContext &context, const RowKey &row, int column, int role)
{
    if (role == IsCaseRole)
        return mayHaveChildren(row);
    if (LKCase *leaf = caseForKey(context, row)) {
        if (column != OutlineColumn)
            return {};
        if (role == Qt::DisplayRole)
            return leaf->title();
        if (role == CaptionRole) {
            // A hundred stacks counted one by one would hold the first
            // screen: their counts come in one grouped count.
            if (const std::optional<std::pair<quint64, quint64>> counts = leaf->knownCounts())
                return infoStringForCounts(counts->first, counts->second);
            if (m_counter) {
                // The empty caption stands in until the counts arrive. Once the case knows them,
                // the branch above answers and no further request is made.
                m_counter->requestCounts(leaf);
                return QString();
            }
            return infoStringForCase(leaf);
        }
        return {};
    }
    LKNote *note = noteForKey(context, row);
    if (!note)
        return {};
    const int facet = facetIndexOfColumn(column);
    // Tested before the flag and due columns, which would otherwise answer this role with an empty
    // value. For a note with two facets, facet index 2 is empty and index 1 is not; non-facet
    // columns give false.
    if (role == IsEmptyRole)
        return facet >= 0 && facet >= note->numberOfFacets();
    if (column == FlaggedColumn)
        return role == Qt::DecorationRole && note->isFlagged() ? QVariant(listImage(QStringLiteral("NTFlag")))
                                                               : QVariant();
    if (column == DueColumn)
        return role == Qt::DecorationRole && note->isDueForStudy()
                   ? QVariant(listImage(QStringLiteral("NTDue")))
                   : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (column == tagsColumn()) {
        const QString tags = tagsString(note);
        return tags.isEmpty() ? QVariant() : QVariant(tags);
    }
    if (facet < 0)
        return {};
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    if (facet >= facets.size())
        return {};
    LKScalableText *text = facets.at(facet)->scalableText();
    // A facet without text shows as an empty string, while a facet the note lacks returned an
    // invalid value above.
    return text ? QVariant(text->plainString()) : QVariant(QString());
}

// Writes through the same column mapping that data reads. An edit never creates a facet: a
// position beyond the note's facets, or a facet without a text object, is refused.
bool LKNotesListModel::setValue(ManagedObjectContext &context, const RowKey &row, int column,
                                const QVariant &value)
{
    LKNote *note = noteForKey(context, row);
    if (!note)
        return false;
    if (column == tagsColumn()) {
        setTagsFromString(note, value.toString());
        return true;
    }
    const int facet = facetIndexOfColumn(column);
    if (facet < 0)
        return false;
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    if (facet >= facets.size())
        return false;
    LKScalableText *text = facets.at(facet)->scalableText();
    if (!text)
        return false;
    // The list edits plain text: the facet's formatting goes.
    text->setAllTextWithPlainText(value.toString());
    return true;
}

// --- The item model ---------------------------------------------------------------------------

LKNotesListItemModel::LKNotesListItemModel(LKNotesListModel &rows, ManagedObjectContext *context,
                                           Environment &environment, QObject *parent)
    : LKObjectItemModel(rows, context, environment, parent), m_rows(rows)
{
}

void LKNotesListItemModel::setFacetColumnCount(int count)
{
    // Clamped before the comparison, as the rows clamp too; otherwise a request for 0 with one
    // column present would announce a removal that never happens.
    count = std::max(count, 1);
    const int current = m_rows.facetColumnCount();
    if (count == current)
        return;
    const int first = LKNotesListModel::FirstFacetColumn;
    if (count > current) {
        // The rows' count must change between the begin and end calls, since columnCount is
        // computed from it. Going from 2 to 4 facets inserts columns 5 and 6 and moves Tags from 5
        // to 7; going back removes the same two.
        beginInsertColumns({}, first + current, first + count - 1);
        m_rows.setFacetColumnCount(count);
        endInsertColumns();
    } else {
        beginRemoveColumns({}, first + count, first + current - 1);
        m_rows.setFacetColumnCount(count);
        endRemoveColumns();
    }
}

bool LKNotesListItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !context())
        return false;
    if (!m_rows.setValue(*context(), keyAt(index), index.column(), value))
        return false;
    // Sent only after the edit was stored, and for the whole row instead of the edited cell, so
    // views read its other columns again too.
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    return true;
}

QVariant LKNotesListItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == LKNotesListModel::FlaggedColumn)
        return tr("Flag");
    if (section == LKNotesListModel::DueColumn)
        return tr("Due");
    if (section == m_rows.tagsColumn())
        return tr("Tags");
    const int facet = m_rows.facetIndexOfColumn(section);
    // Facet indexes start at 0 but headings at 1, so column 3 reads "Facet 1". Column 0 has no
    // heading.
    if (facet >= 0)
        return tr("Facet %1").arg(facet + 1);
    return {};
}

} // namespace lk
