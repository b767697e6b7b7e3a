#include "study/slideshow/SlideshowEntityAccess.h"

#include "foundation/Dates.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"
#include "study/retention/LKMemoryRetentionEvaluator.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"

#include <QSet>

#include <algorithm>

namespace lk::SlideshowEntityAccess {

namespace {

template <class T> QList<T *> fetchAs(ManagedObjectContext *context, const FetchRequest &request)
{
    QList<T *> result;
    if (!context)
        return result;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request);
    result.reserve(objects.size());
    for (ManagedObject *object : objects) {
        if (auto *typed = dynamic_cast<T *>(object))
            result.append(typed);
    }
    return result;
}

bool isLive(const ManagedObject *object)
{
    return object && !object->isDeleted();
}

void collectNotes(const LKCase *aCase, QList<LKNote *> &notes, QSet<const LKNote *> &seen,
                  QSet<const LKCase *> &visited)
{
    if (!aCase || visited.contains(aCase))
        return;
    visited.insert(aCase);
    if (auto *manual = dynamic_cast<const LKManualCase *>(aCase)) {
        for (LKNoteOccurrence *occurrence : manual->noteOccurrences()) {
            LKNote *note = occurrence ? occurrence->note() : nullptr;
            if (isLive(note) && !seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    } else if (auto *collection = dynamic_cast<const LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->cases())
            collectNotes(child, notes, seen, visited);
    } else if (auto *smart = dynamic_cast<const LKSmartCase *>(aCase)) {
        // A smart case stores its query as format text.
        const QVariant stored = smart->predicate();
        if (stored.metaType() != QMetaType::fromType<QString>())
            return;
        PredicatePtr predicate = Predicate::parse(stored.toString());
        if (!predicate)
            return;
        for (LKNote *note :
             fetchAs<LKNote>(smart->managedObjectContext(), FetchRequest(LKNote::EntityName, predicate))) {
            if (!seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    }
}

} // namespace

QList<LKNote *> allNotes(ManagedObjectContext *context)
{
    return LKNote::allNotesInManagedObjectContext(context);
}

QList<LKNoteFacet *> orderedNoteFacets(const LKNote *note)
{
    return note ? note->orderedNoteFacets() : QList<LKNoteFacet *>{};
}

LKNoteOccurrence *primaryNoteOccurrence(const LKNote *note)
{
    return note ? note->primaryNoteOccurrence() : nullptr;
}

LKManualCase *primaryManualCase(const LKNote *note)
{
    return note ? note->primaryManualCase() : nullptr;
}

LKFacetPermutation *facetPermutationFor(const LKNote *note, const LKNoteFacet *prompt,
                                        const LKNoteFacet *response)
{
    return note ? note->facetPermutationForPromptNoteFacet(prompt, response) : nullptr;
}

bool isDueForStudy(const LKNote *note)
{
    return note && note->isDueForStudy();
}

QList<LKNote *> notesOfCase(const LKCase *aCase)
{
    if (!aCase)
        return {};
    QList<LKNote *> notes = aCase->notes();
    // Until smart cases answer their notes themselves, run their stored query here.
    if (notes.isEmpty() && dynamic_cast<const LKSmartCase *>(aCase)) {
        QSet<const LKNote *> seen;
        QSet<const LKCase *> visited;
        collectNotes(aCase, notes, seen, visited);
    }
    return notes;
}

qint64 countOfNotesDueForStudy(const LKCase *aCase)
{
    if (!aCase)
        return 0;
    if (dynamic_cast<const LKSmartCase *>(aCase) && aCase->notes().isEmpty()) {
        qint64 count = 0;
        for (LKNote *note : notesOfCase(aCase))
            count += isDueForStudy(note) ? 1 : 0;
        return count;
    }
    return qint64(aCase->countOfNotesDueForStudy());
}

qint64 totalNumberOfResponses(const LKCase *aCase)
{
    qint64 sum = 0;
    for (LKNote *note : notesOfCase(aCase))
        sum += note->numberOfResponses();
    return sum;
}

bool hasImage(const LKNoteFacet *facet)
{
    return facet && facet->hasImage();
}

bool hasVideo(const LKNoteFacet *facet)
{
    return facet && facet->hasVideo();
}

bool hasAudio(const LKNoteFacet *facet)
{
    return facet && facet->hasAudio();
}

bool hasVisualMedia(const LKNoteFacet *facet)
{
    return facet && facet->hasVisualMedia();
}

bool hasText(const LKNoteFacet *facet)
{
    return facet && facet->hasText();
}

bool isEmpty(const LKNoteFacet *facet)
{
    return !facet || facet->isEmpty();
}

QString htmlText(const LKNoteFacet *facet)
{
    LKScalableText *text = facet ? facet->scalableText() : nullptr;
    const QString html = text ? text->htmlString() : QString();
    return html.isNull() ? QStringLiteral("") : html;
}

QString imagePath(const LKNoteFacet *facet)
{
    return facet ? facet->imagePath() : QString();
}

QString videoPosterPath(const LKNoteFacet *facet)
{
    // Reading the path makes a missing poster frame first.
    return facet && facet->hasVideo() ? const_cast<LKNoteFacet *>(facet)->videoPosterPath() : QString();
}

QString roleTitle(const LKNoteFacetRole *role)
{
    if (!role)
        return {};
    // Capitalise the first letter of every word, the rest in lower case.
    QString title = role->lowercaseTitle().toLower();
    bool startOfWord = true;
    for (QChar &c : title) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return title;
}

QDateTime nextDueForStudySortingDate(const LKFacetPermutation *pair)
{
    LKScheduleProgress *progress = pair ? pair->scheduleProgress() : nullptr;
    // Cyclic progress has no stored due date, so the key is absent there.
    const QVariant due = progress ? progress->valueForKey(QStringLiteral("dueDate")) : QVariant();
    const QDateTime date = due.toDateTime();
    return date.isValid() ? date : Dates::distantFuture();
}

double probabilityOfRetentionAfterOneYear(const LKFacetPermutation *pair, const QDateTime &now)
{
    if (!pair)
        return 0;
    RetentionStudyEvents events;
    for (LKStudyEvent *event : pair->studyEvents()) {
        if (isLive(event))
            events.append({event->date(), event->answeredCorrectly()});
    }
    return LKMemoryRetentionEvaluator::retention(
        LKMemoryRetentionEvaluator::sortedByDate(std::move(events)),
        now.addSecs(qint64(LKMemoryRetentionEvaluator::oneYearInterval)));
}

} // namespace lk::SlideshowEntityAccess
