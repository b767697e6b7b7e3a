/*
 * Draws the row tree of m_rows as lines of controls and writes edits straight back into it.
 * reloadRows() replaces the lines, addLines() builds them depth first, and comparisonControls()
 * asks the row's template which controls to make. A changed value, operator or compound kind
 * leaves the widgets alone; adding or removing a row, or taking a key of another template,
 * rebuilds them. Setting the predicate or format from code rebuilds without emitting
 * predicateChanged().
 */
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace lk {

namespace {

constexpr int IndentPerLevel = 20;

// Must return the same words addLines() puts in the pop-up, since the selection there is made by
// text.
QString compoundTitle(PredicateEditorRow::Kind kind)
{
    switch (kind) {
    case PredicateEditorRow::Kind::Any:
        return PredicateEditor::tr("Any");
    case PredicateEditorRow::Kind::None:
        return PredicateEditor::tr("None");
    default:
        return PredicateEditor::tr("All");
    }
}

} // namespace

PredicateEditor::PredicateEditor(QList<RowTemplatePtr> templates, QWidget *parent)
    : QWidget(parent), m_rows(std::move(templates))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    reloadRows();
}

void PredicateEditor::setFormat(const QString &format)
{
    m_rows.setFormat(format);
    reloadRows();
}

void PredicateEditor::setPredicate(const PredicatePtr &predicate)
{
    m_rows.setPredicate(predicate);
    reloadRows();
}

void PredicateEditor::reloadRows()
{
    // Later, not now: the button whose click changed the rows may be in it.
    if (m_lines) {
        // Until the event loop deletes it the old widget is still in the layout; hidden, it takes
        // no room beside the new one.
        m_lines->hide();
        m_lines->deleteLater();
    }
    m_lines = new QWidget(this);
    auto *lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_lines);
    addLines(m_rows.root(), {}, 0);
    lines->addStretch();
}

// Adds the line of one row, then recurses into its children, so lines come out in tree order. A
// path lists child indexes from the root: {} is the root, {1, 0} the first child of its second
// child. Inserting or removing rows makes paths stale, so both are followed by a rebuild.
void PredicateEditor::addLines(PredicateEditorRow &row, const QList<int> &path, int depth)
{
    auto *line = new QWidget(m_lines);
    line->setObjectName(QStringLiteral("predicateRow"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(depth * IndentPerLevel, 0, 0, 0);
    if (row.isCompound()) {
        auto *kind = new QComboBox(line);
        kind->addItems({tr("All"), tr("Any"), tr("None")});
        // Selected before the signal is connected, so building a line does not report an edit. The
        // other pop-ups keep the same order.
        kind->setCurrentText(compoundTitle(row.kind));
        connect(kind, &QComboBox::currentIndexChanged, this, [this, path](int index) {
            if (PredicateEditorRow *r = rowAt(path)) {
                // The indexes follow addItems() above: 0 is All, 1 Any, 2 None.
                r->kind = index == 1 ? PredicateEditorRow::Kind::Any
                          : index == 2 ? PredicateEditorRow::Kind::None
                                       : PredicateEditorRow::Kind::All;
                edited();
            }
        });
        layout->addWidget(kind);
        layout->addWidget(new QLabel(tr("of the following are true"), line));
    } else if (row.kind == PredicateEditorRow::Kind::ReadOnly) {
        auto *text = new QLineEdit(row.readOnlyText, line);
        text->setReadOnly(true);
        text->setToolTip(tr("This condition cannot be edited here; it is kept as it is."));
        layout->addWidget(text);
    } else {
        layout->addWidget(comparisonControls(row, line));
    }
    layout->addStretch();
    auto *add = new QToolButton(line);
    add->setText(QStringLiteral("+"));
    connect(add, &QToolButton::clicked, this, [this, path] { addRow(path); });
    layout->addWidget(add);
    if (!path.isEmpty()) {
        auto *remove = new QToolButton(line);
        remove->setText(QStringLiteral("\u2212"));
        connect(remove, &QToolButton::clicked, this, [this, path] { removeRow(path); });
        layout->addWidget(remove);
    }
    static_cast<QVBoxLayout *>(m_lines->layout())->addWidget(line);
    for (int i = 0; i < row.children.size(); ++i)
        addLines(row.children[i], path + QList<int>{i}, depth + 1);
}

QWidget *PredicateEditor::comparisonControls(PredicateEditorRow &row, QWidget *parent)
{
    auto *controls = new QWidget(parent);
    auto *layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    // value() gives null for an index outside the list, such as -1, and the line then has no
    // controls.
    const RowTemplatePtr rowTemplate = m_rows.templates().value(row.templateIndex);
    if (!rowTemplate)
        return controls;
    const QList<TemplateView> views = rowTemplate->templateViews();
    for (int v = 0; v < views.size(); ++v) {
        TemplateView view = views.at(v);
        // A width set for this template replaces the last view's own, whatever kind that view is.
        // It is read here, so a new width shows at the next reload.
        if (v == views.size() - 1 && m_lastViewWidths.contains(row.templateIndex))
            view.width = m_lastViewWidths.value(row.templateIndex);
        QWidget *widget = view.kind == TemplateViewKind::KeyPopup
                              ? keyPopup(row, controls)
                              : valueControl(view, rowTemplate->configuration(), row.state, controls);
        if (view.width > 0)
            widget->setFixedWidth(view.width);
        layout->addWidget(widget);
    }
    return controls;
}

// The controls write into the row's state; every change of the tree's shape
// rebuilds them, so the pointers they keep stay good while they live.

QWidget *PredicateEditor::keyPopup(PredicateEditorRow &row, QWidget *parent)
{
    // Every key of every template: choosing a key of another template turns
    // the row into a new row of that template.
    auto *box = new QComboBox(parent);
    for (const QString &key : allKeys())
        box->addItem(LKPredicateEditorRowTemplate::keyTitle(key), key);
    PredicateRowState *state = &row.state;
    box->setCurrentIndex(box->findData(state->key));
    PredicateEditorRow *rowPointer = &row;
    connect(box, &QComboBox::currentIndexChanged, this, [this, state, rowPointer, box] {
        const QString key = box->currentData().toString();
        // The row's own template is tried first: a key it offers changes just the key and keeps
        // operator and value, even if an earlier template offers that key too.
        const RowTemplatePtr current = m_rows.templates().value(rowPointer->templateIndex);
        if (current && current->configuration().keys.contains(key)) {
            state->key = key;
            edited();
            return;
        }
        for (int t = 0; t < m_rows.templates().size(); ++t) {
            if (!m_rows.templates().at(t)->configuration().keys.contains(key))
                continue;
            rowPointer->templateIndex = t;
            // The state starts afresh, since the old operator and value may not suit the new
            // template. The key is set afterwards because defaultState() fills in the template's
            // first one.
            rowPointer->state = m_rows.templates().at(t)->defaultState();
            rowPointer->state.key = key;
            reloadRows();
            edited();
            return;
        }
    });
    return box;
}

QWidget *PredicateEditor::valueControl(const TemplateView &view,
                                       const LKPredicateEditorRowTemplate::Configuration &config,
                                       PredicateRowState &rowState, QWidget *parent)
{
    PredicateRowState *state = &rowState;
    switch (view.kind) {
    case TemplateViewKind::KeyPopup:
        break;
    case TemplateViewKind::OperatorPopup: {
        auto *box = new QComboBox(parent);
        box->addItems(view.items);
        box->setCurrentIndex(int(config.operators.indexOf(state->operatorType)));
        connect(box, &QComboBox::currentIndexChanged, this, [this, state, ops = config.operators](int index) {
            // ops has the order in which the titles were listed, so the index picks the operator.
            // An index outside the list, such as -1 for no selection, keeps the current one.
            state->operatorType = ops.value(index, state->operatorType);
            edited();
        });
        return box;
    }
    case TemplateViewKind::ValuePopup: {
        auto *box = new QComboBox(parent);
        // The text is translated but the data is the untranslated constant, which is what the
        // templates compare with.
        for (const QString &item : view.items)
            box->addItem(tr(qPrintable(item)), item);
        box->setCurrentIndex(box->findData(state->value.toString()));
        connect(box, &QComboBox::currentIndexChanged, this, [this, state, box] {
            state->value = box->currentData().toString();
            edited();
        });
        return box;
    }
    case TemplateViewKind::UnitsPopup: {
        auto *box = new QComboBox(parent);
        for (const QString &item : view.items)
            box->addItem(tr(qPrintable(item)));
        box->setCurrentIndex(state->unitIndex);
        connect(box, &QComboBox::currentIndexChanged, this, [this, state](int index) {
            state->unitIndex = index;
            edited();
        });
        return box;
    }
    case TemplateViewKind::TextField: {
        auto *field = new QLineEdit(state->value.toString(), parent);
        // textEdited fires for the user's typing, not for text set in code. The state then holds a
        // string, which the template converts when the predicate is built: in an integer row "12"
        // gives 12.
        connect(field, &QLineEdit::textEdited, this, [this, state](const QString &text) {
            state->value = text;
            edited();
        });
        return field;
    }
    case TemplateViewKind::DateField: {
        auto *field = new QDateTimeEdit(state->value.toDateTime(), parent);
        connect(field, &QDateTimeEdit::dateTimeChanged, this, [this, state](const QDateTime &when) {
            state->value = when;
            edited();
        });
        return field;
    }
    }
    return new QWidget(parent);
}

// A key shared by two templates is offered once, at its first place.
QStringList PredicateEditor::allKeys() const
{
    QStringList keys;
    for (const RowTemplatePtr &rowTemplate : m_rows.templates()) {
        for (const QString &key : rowTemplate->configuration().keys) {
            if (!keys.contains(key))
                keys.append(key);
        }
    }
    return keys;
}

// Walks down from the root and answers null if an index no longer exists. The result points into a
// children list, so it must not be kept across an insertion or removal there.
PredicateEditorRow *PredicateEditor::rowAt(const QList<int> &path)
{
    PredicateEditorRow *row = &m_rows.root();
    for (int index : path) {
        if (index < 0 || index >= row->children.size())
            return nullptr;
        row = &row->children[index];
    }
    return row;
}

void PredicateEditor::addRow(const QList<int> &path)
{
    if (m_rows.templates().isEmpty())
        return;
    PredicateEditorRow fresh;
    fresh.kind = PredicateEditorRow::Kind::Comparison;
    fresh.templateIndex = 0;
    fresh.state = m_rows.templates().first()->defaultState();
    PredicateEditorRow *row = rowAt(path);
    if (!row)
        return;
    if (row->isCompound()) {
        row->children.append(fresh);
    } else if (path.isEmpty()) {
        // A lone comparison at the root becomes the first row of an "all".
        PredicateEditorRow all;
        // Copies the old root before the next line overwrites it.
        all.children = {*row, fresh};
        *row = all;
    } else {
        // With path {0, 2} the parent is {0} and the new row goes in at index 3. The parent needs
        // no null check, since rowAt(path) has already walked through it.
        PredicateEditorRow *parent = rowAt(path.mid(0, path.size() - 1));
        parent->children.insert(path.last() + 1, fresh);
    }
    reloadRows();
    emit predicateChanged();
}

void PredicateEditor::removeRow(const QList<int> &path)
{
    if (path.isEmpty())
        return;
    PredicateEditorRow *parent = rowAt(path.mid(0, path.size() - 1));
    if (!parent || path.last() >= parent->children.size())
        return;
    parent->children.removeAt(path.last());
    reloadRows();
    emit predicateChanged();
}

// No rebuild here, so the field being typed in keeps its focus and cursor.
void PredicateEditor::edited()
{
    emit predicateChanged();
}

} // namespace lk
