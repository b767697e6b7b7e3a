#pragma once

// The rows of the predicate editor as a tree, apart from the widgets:
// compound rows (all, any, none of the following are true) that nest, one
// row per comparison, and read-only rows for what no template can show.
//
//   AND(a, b)        → "all" with a, b
//   OR(a, b)         → "any" with a, b
//   NOT(OR(a, b))    → "none" with a, b;  NOT(x) → "none" with x
//
// What cannot be edited is kept, never rewritten: a stored text that does
// not parse is one read-only row and comes back byte for byte; a
// comparison no template matches (unknown key or operator, a relative date
// that names no date) is a read-only row that writes back the comparison
// as it was. When nothing was changed, formatted() answers the stored text
// itself.
//
// Threads: main thread (the relative-dates template reads the clock).

#include "ui/kit/PredicateRowTemplates.h"

#include <QList>
#include <QString>

namespace lk {

struct PredicateEditorRow
{
    enum class Kind
    {
        All,
        Any,
        None,
        Comparison,
        ReadOnly,
    };

    Kind kind = Kind::All;
    QList<PredicateEditorRow> children; // compound rows
    int templateIndex = -1;             // comparison rows
    PredicateRowState state;            // comparison rows
    PredicatePtr readOnly;              // read-only rows (null: text that does not parse)
    QString readOnlyText;               // what a read-only row shows

    bool isCompound() const { return kind == Kind::All || kind == Kind::Any || kind == Kind::None; }
};

class PredicateEditorRows
{
public:
    explicit PredicateEditorRows(QList<RowTemplatePtr> templates);

    const QList<RowTemplatePtr> &templates() const { return m_templates; }

    // Sets the rows from a stored predicate's text form.
    void setFormat(const QString &format);
    // Sets the rows from a predicate (null: an empty "all" row).
    void setPredicate(const PredicatePtr &predicate);

    PredicateEditorRow &root() { return m_root; }
    const PredicateEditorRow &root() const { return m_root; }

    // The predicate the rows describe; null when the stored text did not
    // parse (nothing can be built from it).
    PredicatePtr predicate() const;
    // The text to store: the stored text itself when the rows describe
    // what it did, else the predicate's text form.
    QString formatted() const;

    // A row for a comparison: the template of the best score, or read-only.
    PredicateEditorRow rowForPredicate(const PredicatePtr &predicate) const;
    PredicatePtr predicateForRow(const PredicateEditorRow &row) const;

private:
    QList<RowTemplatePtr> m_templates;
    PredicateEditorRow m_root;
    QString m_storedText;
    PredicatePtr m_stored;
    bool m_parsed = true;
};

} // namespace lk
