#include "library/LKNoteFilter.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"

namespace lk {

namespace {

bool isFilterSeparator(QChar c)
{
    return c == QLatin1Char(',') || c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x85);
}

} // namespace

QStringList LKNoteFilter::wordsOfFilterString(const QString &filter)
{
    QStringList words;
    QString word;
    for (QChar c : filter) {
        if (isFilterSeparator(c)) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QList<LKNote *> LKNoteFilter::notesOfCase(LKCase *aCase, std::optional<WordMatches> *shared) const
{
    if (!aCase)
        return {};
    aCase->refresh();
    QList<LKNote *> notes = aCase->orderedNotes();
    notes.removeAll(nullptr);
    if (!isOn())
        return notes;

    const QList<LKNote *> candidates = notesPassingSwitches(std::move(notes));
    if (words.isEmpty() || candidates.isEmpty())
        return candidates;
    // While every leaf is filtered at once, the fetch is of all the notes
    // that hold the words, shared by the leaves.
    if (shared && *shared && (*shared)->words == words)
        return notesAmong(candidates, (*shared)->notes);
    const QSet<const ManagedObject *> matched = fetchNotesWithWords(candidates, shared != nullptr, aCase);
    if (shared)
        *shared = WordMatches{words, matched};
    return notesAmong(candidates, matched);
}

QList<LKNote *> LKNoteFilter::notesPassingSwitches(QList<LKNote *> notes) const
{
    if (!dueOnly && !lastWrongOnly && !flaggedOnly)
        return notes;
    QList<LKNote *> passing;
    for (LKNote *note : std::as_const(notes)) {
        if (dueOnly && !note->isDueForStudy())
            continue;
        if (lastWrongOnly && note->numberOfConsecutiveIncorrectResponses() == 0)
            continue;
        if (flaggedOnly && !note->isFlagged())
            continue;
        passing.append(note);
    }
    return passing;
}

QSet<const ManagedObject *> LKNoteFilter::fetchNotesWithWords(const QList<LKNote *> &candidates,
                                                              bool wholeLibrary, LKCase *aCase) const
{
    // One store fetch: the notes whose facets hold every word, or whose tags
    // do; the words are bound as parameters, never spliced into the format.
    QStringList textParts, tagParts;
    QVariantList args;
    if (!wholeLibrary) {
        QVariantList candidateList;
        candidateList.reserve(candidates.size());
        for (LKNote *note : candidates)
            candidateList.append(objectVariant(note));
        args.append(QVariant(candidateList));
    }
    for (const QString &word : words) {
        textParts.append(QStringLiteral("ANY noteFacets.scalableText.plainString CONTAINS[cd] %@"));
        args.append(word);
    }
    for (const QString &word : words) {
        tagParts.append(QStringLiteral("ANY tags.label CONTAINS[cd] %@"));
        args.append(word);
    }
    const QString format = QStringLiteral("%1(%2) OR (%3)")
                               .arg(wholeLibrary ? QString() : QStringLiteral("SELF IN %@ AND "),
                                    textParts.join(QLatin1String(" AND ")), tagParts.join(QLatin1String(" AND ")));
    Error error;
    const PredicatePtr predicate = Predicate::parse(format, args, &error);
    QSet<const ManagedObject *> matched;
    ManagedObjectContext *ctx = aCase->managedObjectContext();
    if (predicate && ctx) {
        const QList<ManagedObject *> fetched =
            ctx->executeFetchRequest(FetchRequest(LKNote::EntityName, predicate), &error);
        if (!error.isNull())
            qCWarning(lcLibrary).noquote() << "Error in fetch of filtered notes:" << error.toString();
        for (ManagedObject *object : fetched)
            matched.insert(object);
    } else {
        qCWarning(lcLibrary).noquote() << "Error in fetch of filtered notes:" << error.toString();
    }
    return matched;
}

QList<LKNote *> LKNoteFilter::notesAmong(const QList<LKNote *> &candidates, const QSet<const ManagedObject *> &matched)
{
    QList<LKNote *> result;
    for (LKNote *note : candidates)
        if (matched.contains(note))
            result.append(note);
    return result;
}

} // namespace lk
