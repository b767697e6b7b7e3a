#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace lk {

class LKCase;
class LKFacetPermutation;
class LKManualCase;
class LKMediaFile;
class LKNote;
class LKNoteFacet;
class LKNoteFacetRole;
class LKNoteOccurrence;
class ManagedObjectContext;

// What the slideshow code reads of notes, facets, cases and pairs, written
// over their stored attributes and relationships only. The entity classes
// of those owners grow the same values as members; until then the builder
// and the render description read them through here, in one place, so that
// switching to the members later is a change of this file alone.
namespace SlideshowEntityAccess {

// --- Notes -------------------------------------------------------------------
// Every note not in the trash.
QList<LKNote *> allNotes(ManagedObjectContext *context);
// The facets by "orderIndex" ascending (ties keep a fixed order within a run).
QList<LKNoteFacet *> orderedNoteFacets(const LKNote *note);
// The first occurrence marked primary, or null.
LKNoteOccurrence *primaryNoteOccurrence(const LKNote *note);
LKManualCase *primaryManualCase(const LKNote *note);
// The pair with exactly this prompt and response (a null side matches only a
// null side), or null.
LKFacetPermutation *facetPermutationFor(const LKNote *note, const LKNoteFacet *prompt,
                                        const LKNoteFacet *response);
// Some pair of the note has a schedule progress that is due.
bool isDueForStudy(const LKNote *note);

// --- Cases -------------------------------------------------------------------
// The notes a case gathers, each once: a manual case's own notes, a
// collection's children's notes, a smart case's matches.
QList<LKNote *> notesOfCase(const LKCase *aCase);
// Notes of the case (as notesOfCase, collections summing their children)
// that are due.
qint64 countOfNotesDueForStudy(const LKCase *aCase);
// The sum of the "numberOfResponses" of the case's notes.
qint64 totalNumberOfResponses(const LKCase *aCase);

// --- Facets ------------------------------------------------------------------
bool hasImage(const LKNoteFacet *facet);
bool hasVideo(const LKNoteFacet *facet);
bool hasAudio(const LKNoteFacet *facet);
bool hasVisualMedia(const LKNoteFacet *facet);
// The plain text, trimmed of white space and line ends, is not empty.
bool hasText(const LKNoteFacet *facet);
// No image, no audio, no video and no text.
bool isEmpty(const LKNoteFacet *facet);
// The HTML text; the empty string without a scalable text or a text.
QString htmlText(const LKNoteFacet *facet);
// File paths of the facet's image and of its video's poster frame; null
// when the facet has none or the path cannot be had.
QString imagePath(const LKNoteFacet *facet);
QString videoPosterPath(const LKNoteFacet *facet);
// The role's lower-case title with each word's first letter capitalised;
// null without a role.
QString roleTitle(const LKNoteFacetRole *role);

// --- Pairs -------------------------------------------------------------------
// The progress's due date, or the distant future when there is none.
QDateTime nextDueForStudySortingDate(const LKFacetPermutation *pair);
// The retention one year from `now` after the pair's study events.
double probabilityOfRetentionAfterOneYear(const LKFacetPermutation *pair, const QDateTime &now);

} // namespace SlideshowEntityAccess
} // namespace lk
