/*
 * Gives the slideshow code null-tolerant reads of notes, cases, facets, roles and pairs. Most
 * functions check the pointer and then ask the entity's own member. For a missing facet or pair,
 * isEmpty answers true and nextDueForStudySortingDate the distant future, where the others give
 * false, zero, null or an empty value. A few do work of their own: totalNumberOfResponses adds up
 * over notesOfCase, roleTitle recases a title, and probabilityOfRetentionAfterOneYear prepares
 * study events for the retention evaluator. Nothing is kept between calls.
 */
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

bool isLive(const ManagedObject *object)
{
    return object && !object->isDeleted();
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
    return aCase->notes();
}

qint64 countOfNotesDueForStudy(const LKCase *aCase)
{
    if (!aCase)
        return 0;
    return qint64(aCase->countOfNotesDueForStudy());
}

// A null case needs no test here, because notesOfCase then gives an empty list and the sum stays
// 0. Notes with 3, 0 and 4 responses give 7.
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

// A null facet counts as empty, so this answers true where hasText and the media tests answer
// false.
bool isEmpty(const LKNoteFacet *facet)
{
    return !facet || facet->isEmpty();
}

QString htmlText(const LKNoteFacet *facet)
{
    LKScalableText *text = facet ? facet->scalableText() : nullptr;
    const QString html = text ? text->htmlString() : QString();
    // A null string becomes an empty one that is not null, so callers never have to tell the two
    // apart.
    return html.isNull() ? QStringLiteral("") : html;
}

QString imagePath(const LKNoteFacet *facet)
{
    return facet ? facet->imagePath() : QString();
}

// The member called here is not const, hence the cast. hasVideo is asked first, so a facet without
// a video gives a null path and never starts the making of a poster frame.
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
    // Only white space starts a new word: "e-mail address" becomes "E-mail Address". A leading
    // sign uses up the word's start, so "(note)" stays as it is.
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
    return pair ? pair->nextDueForStudySortingDate() : Dates::distantFuture();
}

// A null pair gives 0, while a pair without live events still goes to the evaluator with an empty
// list. The events are sorted by date first, so the order in which the pair lists them does not
// matter.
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
