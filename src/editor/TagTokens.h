#pragma once

// The tags line of the note editor's Info pane: the text the person types
// is split into tag labels, and a label being typed is completed from the
// library's labels.
//
// - splitLabels: separated by commas or new lines; each label trimmed and
//   its inner runs of white space made one space; empty labels dropped;
//   duplicates (ignoring case) dropped after the first; a label longer
//   than MaximumLabelLength is cut there.
// - completions: the labels that begin with the typed text, ignoring case
//   and diacritics ("e" finds "Été"), in the order given; nothing for an
//   empty text.
//
// Threads: any (pure functions).

#include <QString>
#include <QStringList>

namespace lk::tagtokens {

constexpr int MaximumLabelLength = 200;

QStringList splitLabels(const QString &text);
QString joinLabels(const QStringList &labels);
// Case- and diacritic-free form used for matching.
QString folded(const QString &text);
QStringList completions(const QStringList &labels, const QString &typed);

} // namespace lk::tagtokens
