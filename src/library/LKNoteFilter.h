#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lk {

class LKCase;
class LKNote;
class ManagedObject;

// The filter the notes browser judges a case's notes by: the words of the
// filter string (a note passes when its facet texts hold every word, or its
// tags do) and three switches (due, last answered wrong, flagged). A plain
// value: the cases controller captures one for its background queue, where
// it is applied in a private context.
//
// Words are matched by one store fetch with the words bound as parameters,
// never spliced into the predicate's format.
struct LKNoteFilter
{
    QStringList words;
    bool dueOnly = false;
    bool lastWrongOnly = false;
    bool flaggedOnly = false;

    // The notes of the whole library that hold a filter's words, fetched once
    // for every leaf case while all of them are filtered at once (a store
    // fetch per leaf would test every text of the library again for each).
    struct WordMatches
    {
        QStringList words;
        QSet<const ManagedObject *> notes;
    };

    bool isOn() const { return dueOnly || lastWrongOnly || flaggedOnly || !words.isEmpty(); }

    // The words of a filter string, split at commas, white space and
    // newlines; separators alone give none.
    static QStringList wordsOfFilterString(const QString &filter);

    // The case's notes that pass, in the case's order (the case refreshed
    // first). With `shared`, the word fetch is of every note of the library
    // and is kept there for the next case with the same words; without it,
    // the fetch is limited to the case's candidates. Runs in the case's
    // context, on that context's thread. A failed fetch is logged and
    // matches nothing.
    QList<LKNote *> notesOfCase(LKCase *aCase, std::optional<WordMatches> *shared) const;

    // The candidates that are among the matched notes, in their order.
    static QList<LKNote *> notesAmong(const QList<LKNote *> &candidates, const QSet<const ManagedObject *> &matched);

private:
    QList<LKNote *> notesPassingSwitches(QList<LKNote *> notes) const;
    QSet<const ManagedObject *> fetchNotesWithWords(const QList<LKNote *> &candidates, bool wholeLibrary,
                                                    LKCase *aCase) const;
};

} // namespace lk
