/*
 * Converts between a predicate and a tree of rows, in both directions. setFormat() and
 * setPredicate() fill the tree and remember the stored text; predicate() builds a fresh predicate
 * from the tree as it stands, so edits made through root() count without further notice.
 * formatted() compares that predicate with the remembered one to decide which text to answer.
 */
#include "ui/kit/PredicateEditorRows.h"

namespace lk {

PredicateEditorRows::PredicateEditorRows(QList<RowTemplatePtr> templates) : m_templates(std::move(templates))
{
}

void PredicateEditorRows::setFormat(const QString &format)
{
    Error error;
    const PredicatePtr parsed = Predicate::parse(format, {}, &error);
    if (!parsed) {
        m_root = {};
        m_root.kind = PredicateEditorRow::Kind::ReadOnly;
        m_root.readOnlyText = format;
        m_stored = nullptr;
        m_storedText = format;
        m_parsed = false;
        return;
    }
    setPredicate(parsed);
    // setPredicate() has just recorded the predicate's own text form, so the text as given has to
    // be put back after it.
    m_storedText = format;
}

void PredicateEditorRows::setPredicate(const PredicatePtr &predicate)
{
    m_parsed = true;
    m_stored = predicate;
    m_storedText = predicate ? predicate->predicateFormat() : QString();
    m_root = predicate ? rowForPredicate(predicate) : PredicateEditorRow{};
}

PredicateEditorRow PredicateEditorRows::rowForPredicate(const PredicatePtr &predicate) const
{
    PredicateEditorRow row;
    auto addChildren = [&](const QList<PredicatePtr> &subpredicates) {
        for (const PredicatePtr &sub : subpredicates)
            row.children.append(rowForPredicate(sub));
    };
    switch (predicate->kind()) {
    case Predicate::Kind::And:
        row.kind = PredicateEditorRow::Kind::All;
        addChildren(predicate->subpredicates());
        return row;
    case Predicate::Kind::Or:
        row.kind = PredicateEditorRow::Kind::Any;
        addChildren(predicate->subpredicates());
        return row;
    case Predicate::Kind::Not: {
        row.kind = PredicateEditorRow::Kind::None;
        const PredicatePtr inner = predicate->subpredicates().value(0);
        // An OR of one is not unfolded: a "none" row with one child writes back NOT(child), so
        // NOT(OR(a)) keeps an inner "any" row and the OR is not lost.
        if (inner && inner->kind() == Predicate::Kind::Or && inner->subpredicates().size() > 1)
            addChildren(inner->subpredicates());
        else if (inner)
            row.children.append(rowForPredicate(inner));
        return row;
    }
    case Predicate::Kind::Comparison: {
        const int best = bestTemplateForPredicate(m_templates, predicate);
        if (best >= 0) {
            row.kind = PredicateEditorRow::Kind::Comparison;
            row.templateIndex = best;
            row.state = m_templates.at(best)->setPredicate(predicate);
            return row;
        }
        break;
    }
    case Predicate::Kind::True:
    case Predicate::Kind::False:
        break;
    }
    row.kind = PredicateEditorRow::Kind::ReadOnly;
    // Kept so that predicateForRow() can hand back the predicate itself.
    row.readOnly = predicate;
    row.readOnlyText = predicate->predicateFormat();
    return row;
}

PredicatePtr PredicateEditorRows::predicateForRow(const PredicateEditorRow &row) const
{
    QList<PredicatePtr> subpredicates;
    for (const PredicateEditorRow &child : row.children) {
        // A child that yields no predicate, such as a comparison row whose template index is out
        // of range, is left out rather than failing the whole row.
        if (PredicatePtr sub = predicateForRow(child))
            subpredicates.append(sub);
    }
    switch (row.kind) {
    case PredicateEditorRow::Kind::All:
        return Predicate::andPredicate(subpredicates);
    case PredicateEditorRow::Kind::Any:
        return Predicate::orPredicate(subpredicates);
    case PredicateEditorRow::Kind::None:
        // Mirrors rowForPredicate(): one child a gives NOT(a), while a and b give NOT(OR(a, b)).
        if (subpredicates.size() == 1)
            return Predicate::notPredicate(subpredicates.first());
        return Predicate::notPredicate(Predicate::orPredicate(subpredicates));
    case PredicateEditorRow::Kind::Comparison:
        if (row.templateIndex < 0 || row.templateIndex >= m_templates.size())
            return nullptr;
        return m_templates.at(row.templateIndex)->predicateWithSubpredicates(row.state);
    case PredicateEditorRow::Kind::ReadOnly:
        return row.readOnly;
    }
    return nullptr;
}

PredicatePtr PredicateEditorRows::predicate() const
{
    if (!m_parsed)
        return nullptr;
    return predicateForRow(m_root);
}

QString PredicateEditorRows::formatted() const
{
    if (!m_parsed)
        return m_storedText;
    const PredicatePtr now = predicate();
    // Compared by value, so edits that cancel out, such as All to Any and back, bring the stored
    // spelling back.
    if (m_stored && now && *now == *m_stored)
        return m_storedText;
    return now ? now->predicateFormat() : m_storedText;
}

} // namespace lk
