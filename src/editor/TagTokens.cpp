/*
 * Turns the text of a tags line into labels and back, and finds the labels that a typed beginning
 * can complete to. Splitting compares labels by case alone, so "Été" and "Ete" stay two tags,
 * while completion matches on the folded form, which also drops diacritics.
 */
#include "editor/TagTokens.h"

#include <QRegularExpression>
#include <QSet>

namespace lk::tagtokens {

QStringList splitLabels(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\n\\r]"));
    QStringList labels;
    QSet<QString> seen;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        QString label = part.simplified();
        if (label.isEmpty())
            continue;
        // The cut can leave a space at the end, hence the second trim. It comes before the
        // duplicate check, so labels that differ only past the limit count as one.
        if (label.size() > MaximumLabelLength)
            label = label.left(MaximumLabelLength).trimmed();
        const QString key = label.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        labels.append(label);
    }
    return labels;
}

QString joinLabels(const QStringList &labels)
{
    return labels.join(QStringLiteral(", "));
}

QString folded(const QString &text)
{
    // Decomposing splits "É" into "E" and a combining mark, which the loop drops: "Été" becomes
    // "ete".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QStringList completions(const QStringList &labels, const QString &typed)
{
    const QString prefix = folded(typed.trimmed());
    if (prefix.isEmpty())
        return {};
    QStringList found;
    for (const QString &label : labels) {
        if (folded(label).startsWith(prefix))
            found.append(label);
    }
    return found;
}

} // namespace lk::tagtokens
