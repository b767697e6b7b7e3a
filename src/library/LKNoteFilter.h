#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lk {

class LKCase;
class LKManualCase;
class LKNote;
class LKSmartCase;
class ManagedObject;

// The filter the notes browser judges a case's notes by: the words of the
// filter string (a note passes when its facet texts hold every word, or its
// tags do) and three switches (due, last answered wrong, flagged). A plain
// value: the cases controller captures one for its background queue, where
// it is applied in a private context.
//
// Words are matched by store fetches with the words bound as parameters,
// never spliced into the predicate's format. A case's notes under words come
// from one fetch of the case's own query and the words together, in the
// case's order: the unfiltered case is never read for them, and its cached
// notes and counts are left as they are.
struct LKNoteFilter
{
    QStringList words;
    bool dueOnly = false;
    bool lastWrongOnly = false;
    bool flaggedOnly = false;

    // Most words one fetch tests. Each word is a test of its own in the
    // statement, and SQLite refuses a statement nested too deep; more words
    // are matched a batch at a time.
    static constexpr qsizetype MaxWordsPerFetch = 256;

    // What the leaf cases filtered together share (see notesOfCase).
    struct WordMatches
    {
        QStringList words;
        // Manual cases fetched together: each case's notes that hold the
        // words, in the case's order (the switches not yet applied).
        QHash<const ManagedObject *, QList<LKNote *>> notesByManualCase;
        // The library's notes that hold the words, fetched once for the
        // cases whose own fetch cannot test them.
        std::optional<QSet<const ManagedObject *>> notes;
    };

    bool isOn() const { return dueOnly || lastWrongOnly || flaggedOnly || !words.isEmpty(); }

    // The words of a filter string, split at commas, white space and
    // newlines; separators alone give none.
    static QStringList wordsOfFilterString(const QString &filter);
    // The words as fetched: each once, equal ignoring case and diacritics
    // counting as the same word (a note holds one when it holds the other).
    static QStringList distinctWords(const QStringList &words);

    // The case's notes that pass, in the case's order. Without words, the
    // case is refreshed and its ordered notes judged by the switches. With
    // `shared`, the matches kept there for the case are used, and where the
    // library's matched notes are needed they are fetched once and kept
    // there. Runs in the case's context, on that context's thread. A failed
    // fetch is logged and matches nothing.
    QList<LKNote *> notesOfCase(LKCase *aCase, std::optional<WordMatches> *shared) const;

    // The notes of every manual case of `cases` that hold the words, in one
    // fetch of their occurrences, kept in `shared` for notesOfCase. False
    // (and nothing kept) when there is nothing to fetch together: no words,
    // fewer than two cases, more words than one fetch tests, or a failed
    // fetch; each case then fetches its own.
    bool fetchManualCasesTogether(const QList<LKManualCase *> &cases,
                                  std::optional<WordMatches> *shared) const;

    // The candidates that are among the matched notes, in their order.
    static QList<LKNote *> notesAmong(const QList<LKNote *> &candidates,
                                      const QSet<const ManagedObject *> &matched);

private:
    QList<LKNote *> notesPassingSwitches(QList<LKNote *> notes) const;
    // The smart case's notes that hold the words: one fetch of its query and
    // the words, in its order. Empty where the case lists nothing.
    QList<LKNote *> notesOfSmartCase(LKSmartCase *smartCase, const QStringList &fetched) const;
    // The manual cases' notes that hold the words: one fetch of their
    // occurrences, grouped by case, in each case's order. Empty on failure.
    std::optional<QHash<const ManagedObject *, QList<LKNote *>>>
    notesOfManualCases(const QList<LKManualCase *> &cases, const QStringList &fetched) const;
    // The case's ordered notes (the case refreshed first) among the notes
    // that hold the words, for cases whose own fetch cannot test them.
    QList<LKNote *> notesMatchedApart(LKCase *aCase, const QStringList &fetched,
                                      std::optional<WordMatches> *shared) const;
    QSet<const ManagedObject *> fetchNotesWithWords(const QList<LKNote *> &candidates, bool wholeLibrary,
                                                    LKCase *aCase, const QStringList &fetched) const;
};

} // namespace lk
