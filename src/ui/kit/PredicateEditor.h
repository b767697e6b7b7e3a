#pragma once

// The smart-stack pane's predicate editor: one line per row of a
// PredicateEditorRows tree, indented by depth. A compound row shows its
// kind ("all", "any", "none" of the following are true); a comparison row
// shows the controls its template lists (templateViews(), with their
// widths); a read-only row shows the stored text, not editable. Each line
// has "+" (adds a comparison below, or inside a compound row) and "−"
// (removes the row; the root stays). The key pop-up offers the keys of all
// templates; a key of another template makes the row a new row of the
// first template that offers it.
//
// The widget only draws and forwards: every edit is written into the row
// tree at once and predicateChanged() is emitted; formatted() gives the
// text to store (the stored text unchanged when nothing was edited).
//
// Threads: main thread.

#include "ui/kit/PredicateEditorRows.h"

#include <QHash>
#include <QWidget>

class QVBoxLayout;

namespace lk {

class PredicateEditor : public QWidget
{
    Q_OBJECT

public:
    explicit PredicateEditor(QList<RowTemplatePtr> templates, QWidget *parent = nullptr);

    void setFormat(const QString &format);
    void setPredicate(const PredicatePtr &predicate);
    PredicatePtr predicate() const { return m_rows.predicate(); }
    QString formatted() const { return m_rows.formatted(); }

    PredicateEditorRows &rows() { return m_rows; }
    // The width of the last control of every row of that template (its
    // value field), in place of the template's own.
    void setLastViewWidth(int templateIndex, int width) { m_lastViewWidths.insert(templateIndex, width); }
    // Rebuilds the lines from the row tree (after the tree was changed in code).
    void reloadRows();

signals:
    void predicateChanged();

private:
    void addLines(PredicateEditorRow &row, const QList<int> &path, int depth);
    QWidget *comparisonControls(PredicateEditorRow &row, QWidget *parent);
    QWidget *keyPopup(PredicateEditorRow &row, QWidget *parent);
    // The control of one view other than the key pop-up, writing into the
    // row's state.
    QWidget *valueControl(const TemplateView &view, const LKPredicateEditorRowTemplate::Configuration &config,
                          PredicateRowState &state, QWidget *parent);
    PredicateEditorRow *rowAt(const QList<int> &path);
    // The keys the key pop-ups offer: those of every template, in order.
    QStringList allKeys() const;
    void addRow(const QList<int> &path);
    void removeRow(const QList<int> &path);
    void edited();

    PredicateEditorRows m_rows;
    QHash<int, int> m_lastViewWidths;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_lines = nullptr;
};

} // namespace lk
