#include "library/LKNoteFilter.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"
#include "objectstore/predicate/SortDescriptor.h"
#include "objectstore/predicate/ValueComparison.h"

namespace lk {

namespace {

bool isFilterSeparator(QChar c)
{
    return c == QLatin1Char(',') || c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x85);
}

// Past this many candidates a word fetch is of the whole library, matched
// against the candidates here: each listed note is a bound parameter.
constexpr qsizetype MaxListedCandidates = 10000;

// What a card of the grid shows of a note (as a stack's kept notes load it),
// loaded with the next hundred notes of the box when the first of them is read.
const QStringList &gridPrefetchOfNote()
{
    return LKManualCase::cardPrefetchOfNote();
}

// The relationships that a smart case's derived sort keys read, loaded with
// the notes rather than one query per note while sorting (as the case's own
// fetch does).
QStringList relationshipsReadBySortKeys(const QList<SortDescriptor> &order)
{
    QStringList paths;
    for (const SortDescriptor &d : order) {
        const QString &key = d.key();
        if (key == LKNote::NextDueForStudyDateKey || key == LKNote::IsDueForStudyKey)
            paths.append(QStringLiteral("facetPermutations.scheduleProgress"));
        else if (key == LKNote::LastStudiedDateKey)
            paths.append(QStringLiteral("facetPermutations.studyEvents"));
        else if (key.startsWith(LKNote::PrimaryManualCaseKey) ||
                 key.startsWith(LKNote::PrimaryNoteOccurrenceKey))
            paths.append(QStringLiteral("noteOccurrences.manualCase"));
    }
    paths.removeDuplicates();
    return paths;
}

enum class WordsIn
{
    Texts,
    Tags,
    TextsOrTags
};

// Every word in the note's facet texts, or every word in its tags (each
// word in any of them), ignoring case and diacritics. `note` is the key path
// to the note ("" for the note itself). Null when a word cannot be bound.
PredicatePtr wordsPredicate(const QString &note, const QStringList &words, WordsIn where, Error *error)
{
    auto allOf = [&](const QString &path) -> PredicatePtr {
        const QString format = QStringLiteral("ANY %1%2 CONTAINS[cd] %@").arg(note, path);
        QList<PredicatePtr> parts;
        parts.reserve(words.size());
        for (const QString &word : words) {
            PredicatePtr part = Predicate::parse(format, {word}, error);
            if (!part)
                return nullptr;
            parts.append(part);
        }
        return parts.size() == 1 ? parts.first() : Predicate::andPredicate(parts);
    };
    const QString texts = QStringLiteral("noteFacets.scalableText.plainString");
    const QString tags = QStringLiteral("tags.label");
    if (where == WordsIn::Texts)
        return allOf(texts);
    if (where == WordsIn::Tags)
        return allOf(tags);
    PredicatePtr inTexts = allOf(texts);
    PredicatePtr inTags = inTexts ? allOf(tags) : nullptr;
    return inTags ? Predicate::orPredicate({inTexts, inTags}) : nullptr;
}

void logFailedFetch(const Error &error)
{
    qCWarning(lcLibrary).noquote() << "Error in fetch of filtered notes:" << error.toString();
}

// The fetch, a failure logged; nullopt then.
std::optional<QList<ManagedObject *>> fetch(ManagedObjectContext *context, const FetchRequest &request)
{
    Error error;
    QList<ManagedObject *> fetched;
    // A smart case's own query may throw while it is judged; its own fetch
    // answers nothing then, and so does ours.
    try {
        fetched = context->executeFetchRequest(request, &error);
    } catch (...) {
        qCWarning(lcLibrary).noquote() << "Exception in fetch of filtered notes";
        return std::nullopt;
    }
    if (!error.isNull()) {
        logFailedFetch(error);
        return std::nullopt;
    }
    return fetched;
}

// The occurrences of `cases` whose notes hold the words; when they are
// every case of the context, no list of them.
PredicatePtr occurrencesOfCasesPredicate(ManagedObjectContext &context, const QList<LKManualCase *> &cases,
                                         const PredicatePtr &withWords)
{
    Error error;
    const qint64 allCases =
        cases.size() < 2 ? -1 : context.countForFetchRequest(FetchRequest(LKManualCase::EntityName), &error);
    if (allCases == cases.size())
        return withWords;
    QVariantList list;
    list.reserve(cases.size());
    for (LKManualCase *c : cases)
        list.append(objectVariant(c));
    const PredicatePtr ofCases =
        cases.size() == 1 ? Predicate::withFormat(QStringLiteral("manualCase == %@"), {list.first()})
                          : Predicate::withFormat(QStringLiteral("manualCase IN %@"), {QVariant(list)});
    return Predicate::andPredicate({ofCases, withWords});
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

QStringList LKNoteFilter::distinctWords(const QStringList &words)
{
    const ComparisonOptions options =
        ComparisonOption::CaseInsensitive | ComparisonOption::DiacriticInsensitive;
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &word : words) {
        const QString folded = ValueComparison::foldString(word, options);
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        distinct.append(word);
    }
    return distinct;
}

QList<LKNote *> LKNoteFilter::notesOfCase(LKCase *aCase, std::optional<WordMatches> *shared) const
{
    if (!aCase)
        return {};
    if (words.isEmpty()) {
        aCase->refresh();
        QList<LKNote *> notes = aCase->orderedNotes();
        notes.removeAll(nullptr);
        return notesPassingSwitches(std::move(notes));
    }

    const QStringList fetched = distinctWords(words);
    if (fetched.size() <= MaxWordsPerFetch) {
        // The case's own query with the words, in the case's order.
        if (auto *smartCase = dynamic_cast<LKSmartCase *>(aCase))
            return notesPassingSwitches(notesOfSmartCase(smartCase, fetched));
        if (auto *manualCase = dynamic_cast<LKManualCase *>(aCase)) {
            if (shared && *shared && (*shared)->words == words) {
                const auto found = (*shared)->notesByManualCase.constFind(manualCase);
                if (found != (*shared)->notesByManualCase.constEnd())
                    return notesPassingSwitches(*found);
            }
            const auto own = notesOfManualCases({manualCase}, fetched);
            return own ? notesPassingSwitches(own->value(manualCase)) : QList<LKNote *>();
        }
    }
    return notesMatchedApart(aCase, fetched, shared);
}

bool LKNoteFilter::fetchManualCasesTogether(const QList<LKManualCase *> &cases,
                                            std::optional<WordMatches> *shared) const
{
    if (!shared || words.isEmpty() || cases.size() < 2)
        return false;
    const QStringList fetched = distinctWords(words);
    if (fetched.size() > MaxWordsPerFetch)
        return false;
    std::optional<QHash<const ManagedObject *, QList<LKNote *>>> notes = notesOfManualCases(cases, fetched);
    if (!notes)
        return false;
    if (!*shared || (*shared)->words != words)
        *shared = WordMatches{words, {}, std::nullopt};
    (*shared)->notesByManualCase = std::move(*notes);
    return true;
}

QList<LKNote *> LKNoteFilter::notesOfSmartCase(LKSmartCase *smartCase, const QStringList &fetched) const
{
    // The fetch the case makes for its ordered notes, with the words added
    // to its predicate; what the case keeps (its notes, its counts) is left
    // alone, so that its unfiltered list stays whole and in order.
    ManagedObjectContext *context = smartCase->managedObjectContext();
    if (!context || !smartCase->bindablePredicate())
        return {};
    std::optional<FetchRequest> request = smartCase->fetchRequest();
    if (!request)
        return {};
    Error error;
    const PredicatePtr withWords = wordsPredicate(QString(), fetched, WordsIn::TextsOrTags, &error);
    if (!withWords) {
        logFailedFetch(error);
        return {};
    }
    request->predicate =
        request->predicate ? Predicate::andPredicate({request->predicate, withWords}) : withWords;
    request->sortDescriptors = smartCase->effectiveSortDescriptors();
    request->relationshipKeyPathsForPrefetching = relationshipsReadBySortKeys(request->sortDescriptors);
    request->returnsObjectsAsFaults = true;
    const std::optional<QList<ManagedObject *>> objects = fetch(context, *request);
    if (!objects)
        return {};
    QList<LKNote *> notes;
    notes.reserve(objects->size());
    for (ManagedObject *object : *objects)
        if (auto *note = dynamic_cast<LKNote *>(object))
            notes.append(note);
    return notes;
}

std::optional<QHash<const ManagedObject *, QList<LKNote *>>>
LKNoteFilter::notesOfManualCases(const QList<LKManualCase *> &cases, const QStringList &fetched) const
{
    ManagedObjectContext *context = nullptr;
    QHash<const ManagedObject *, QList<LKNoteOccurrence *>> byCase;
    QList<LKManualCase *> wanted;
    for (LKManualCase *c : cases) {
        if (!c || !c->managedObjectContext() || byCase.contains(c))
            continue;
        if (!context)
            context = c->managedObjectContext();
        if (c->managedObjectContext() != context)
            return std::nullopt;
        byCase.insert(c, {});
        wanted.append(c);
    }
    if (!context)
        return QHash<const ManagedObject *, QList<LKNote *>>();

    Error error;
    const PredicatePtr withWords =
        wordsPredicate(QStringLiteral("note."), fetched, WordsIn::TextsOrTags, &error);
    if (!withWords) {
        logFailedFetch(error);
        return std::nullopt;
    }
    const std::optional<QList<ManagedObject *>> objects =
        fetch(context, FetchRequest(LKNoteOccurrence::EntityName,
                                    occurrencesOfCasesPredicate(*context, wanted, withWords)));
    if (!objects)
        return std::nullopt;
    for (ManagedObject *object : *objects) {
        auto *occurrence = dynamic_cast<LKNoteOccurrence *>(object);
        if (!occurrence)
            continue;
        auto found = byCase.find(occurrence->manualCase());
        if (found != byCase.end())
            found->append(occurrence);
    }

    // The fetch's order within each case, then by order index as the case's
    // own fetch sorts: stable, so equal indexes keep the fetch's order, as
    // they do there.
    QHash<const ManagedObject *, QList<LKNote *>> notesByCase;
    notesByCase.reserve(wanted.size());
    for (LKManualCase *c : std::as_const(wanted)) {
        QVariantList items;
        for (LKNoteOccurrence *occurrence : std::as_const(byCase[c]))
            items.append(objectVariant(occurrence));
        if (items.size() > 1)
            items = SortDescriptor::sorted(items, LKManagedObject::orderIndexSortDescriptors());
        QList<LKNote *> notes;
        notes.reserve(items.size());
        QList<ManagedObject *> toLoad;
        toLoad.reserve(items.size());
        for (const QVariant &item : std::as_const(items)) {
            auto *occurrence = static_cast<LKNoteOccurrence *>(objectFromVariant(item));
            LKNote *note = occurrence->note();
            if (!note || note->isDeleted())
                continue;
            notes.append(note);
            toLoad.append(note);
        }
        context->loadFaultsInBatches(toLoad, 100, gridPrefetchOfNote());
        notesByCase.insert(c, std::move(notes));
    }
    return notesByCase;
}

QList<LKNote *> LKNoteFilter::notesMatchedApart(LKCase *aCase, const QStringList &fetched,
                                                std::optional<WordMatches> *shared) const
{
    aCase->refresh();
    QList<LKNote *> notes = aCase->orderedNotes();
    notes.removeAll(nullptr);
    const QList<LKNote *> candidates = notesPassingSwitches(std::move(notes));
    if (candidates.isEmpty())
        return candidates;
    // While every leaf is filtered at once, the fetch is of all the notes
    // that hold the words, shared by the leaves.
    if (shared && *shared && (*shared)->words == words && (*shared)->notes)
        return notesAmong(candidates, *(*shared)->notes);
    const bool wholeLibrary = shared != nullptr || candidates.size() > MaxListedCandidates;
    const QSet<const ManagedObject *> matched = fetchNotesWithWords(candidates, wholeLibrary, aCase, fetched);
    if (shared) {
        if (!*shared || (*shared)->words != words)
            *shared = WordMatches{words, {}, std::nullopt};
        (*shared)->notes = matched;
    }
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
                                                              bool wholeLibrary, LKCase *aCase,
                                                              const QStringList &fetched) const
{
    ManagedObjectContext *context = aCase->managedObjectContext();
    if (!context)
        return {};
    // The notes among `among` (all of them when none) that hold every word
    // of the batches in their texts, or in their tags: a batch at a time,
    // each fetch only of the notes the batches before it left.
    auto matching = [&](WordsIn where, std::optional<QSet<const ManagedObject *>> among) {
        for (qsizetype start = 0; start < fetched.size() && (!among || !among->isEmpty());
             start += MaxWordsPerFetch) {
            Error error;
            PredicatePtr predicate =
                wordsPredicate(QString(), fetched.mid(start, MaxWordsPerFetch), where, &error);
            if (!predicate) {
                logFailedFetch(error);
                return QSet<const ManagedObject *>();
            }
            const bool listed = among && among->size() <= MaxListedCandidates;
            if (listed) {
                QVariantList list;
                list.reserve(among->size());
                for (const ManagedObject *object : std::as_const(*among))
                    list.append(objectVariant(object));
                predicate = Predicate::andPredicate(
                    {Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(list)}), predicate});
            }
            const std::optional<QList<ManagedObject *>> objects =
                fetch(context, FetchRequest(LKNote::EntityName, predicate));
            if (!objects)
                return QSet<const ManagedObject *>();
            QSet<const ManagedObject *> found;
            for (ManagedObject *object : *objects)
                if (!among || listed || among->contains(object))
                    found.insert(object);
            among = std::move(found);
        }
        return among.value_or(QSet<const ManagedObject *>());
    };

    std::optional<QSet<const ManagedObject *>> start;
    if (!wholeLibrary)
        start = QSet<const ManagedObject *>(candidates.cbegin(), candidates.cend());
    if (fetched.size() <= MaxWordsPerFetch) {
        // One fetch for texts and tags together.
        Error error;
        PredicatePtr predicate = wordsPredicate(QString(), fetched, WordsIn::TextsOrTags, &error);
        if (!predicate) {
            logFailedFetch(error);
            return {};
        }
        if (start) {
            QVariantList list;
            list.reserve(candidates.size());
            for (LKNote *note : candidates)
                list.append(objectVariant(note));
            predicate = Predicate::andPredicate(
                {Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(list)}), predicate});
        }
        const std::optional<QList<ManagedObject *>> objects =
            fetch(context, FetchRequest(LKNote::EntityName, predicate));
        return objects ? QSet<const ManagedObject *>(objects->cbegin(), objects->cend())
                       : QSet<const ManagedObject *>();
    }
    return matching(WordsIn::Texts, start).unite(matching(WordsIn::Tags, start));
}

QList<LKNote *> LKNoteFilter::notesAmong(const QList<LKNote *> &candidates,
                                         const QSet<const ManagedObject *> &matched)
{
    QList<LKNote *> result;
    for (LKNote *note : candidates)
        if (matched.contains(note))
            result.append(note);
    return result;
}

} // namespace lk
