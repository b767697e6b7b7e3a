/*
 * Answers the card grid's questions from the cases controller: a box number is a place in
 * leafCases(), a note number a place in that leaf's filtered notes. Facet counts come by one of
 * three routes: from the note's own facets, from a store count for a single unread note, or from
 * the grouped counts that storeCounts() reads and forgetStoreCounts() drops. When a case does not
 * know its counts, infoStringForBox() remembers the view and asks the case counter, and
 * countsDidArrive() later has that header reloaded. Without a controller, counts are zero,
 * captions empty and cells blank.
 */
#include "notesbrowser/datasource/LKNotesGridDataSource.h"

#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "notesbrowser/cell/LKNoteCollectionViewCell.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QSet>

namespace lk {

namespace {

// The notes whose facet count the store does not know yet: those changed
// since the last save, themselves or through a facet.
QSet<const ManagedObject *> notesWithUnsavedFacets(ManagedObjectContext *context)
{
    QSet<const ManagedObject *> notes;
    if (!context || !context->hasChanges())
        return notes;
    // Deleted objects matter as much as new ones: the store still counts a facet deleted since the
    // last save. A facet counts toward its note only while note() still answers one.
    for (const QList<ManagedObject *> &objects :
         {context->insertedObjects(), context->updatedObjects(), context->deletedObjects()}) {
        for (const ManagedObject *object : objects) {
            if (const auto *note = dynamic_cast<const LKNote *>(object))
                notes.insert(note);
            else if (const auto *facet = dynamic_cast<const LKNoteFacet *>(object); facet && facet->note())
                notes.insert(facet->note());
        }
    }
    return notes;
}

} // namespace

LKNotesGridDataSource::LKNotesGridDataSource(LKCasesController *casesController)
    : m_casesController(casesController)
{
}

LKNotesGridDataSource::~LKNotesGridDataSource()
{
    // The hook captures this, so one still pending must go before the object does.
    // m_forgetScheduledIn is set only while a hook is pending.
    if (m_forgetScheduledIn)
        m_forgetScheduledIn->scheduler().removeEndOfPassHooks(this);
}

// Drops what was derived from the former controller: the grouped counts and the counter built on
// its library. Pointers got from storeCounts() or caseCounter() are invalid afterwards. A pending
// end-of-pass hook stays, and also clears counts read for the new controller in the meantime.
void LKNotesGridDataSource::setCasesController(LKCasesController *casesController)
{
    m_casesController = casesController;
    m_storeCounts.reset();
    m_caseCounter.reset();
}

LKCaseCounter *LKNotesGridDataSource::caseCounter()
{
    if (!m_caseCounter && m_casesController) {
        m_caseCounter = std::make_unique<LKCaseCounter>(m_casesController->library());
        // The counter is also the connection's context object, so the connection ends with the
        // counter and the lambda is not called for one that was replaced.
        QObject::connect(m_caseCounter.get(), &LKCaseCounter::countsDidArrive, m_caseCounter.get(),
                         [this](const QList<LKCase *> &cases) { countsDidArrive(cases); });
    }
    return m_caseCounter.get();
}

void LKNotesGridDataSource::countsDidArrive(const QList<LKCase *> &cases)
{
    if (!m_view || !m_casesController)
        return;
    // Boxes are looked up on arrival, not remembered from the request, because the leaves may have
    // changed in between. A case that is no longer a leaf gives -1 and is passed over.
    const QList<LKCase *> leaves = m_casesController->leafCases();
    for (LKCase *aCase : cases) {
        const qsizetype box = leaves.indexOf(aCase);
        if (box >= 0)
            m_view->reloadHeaderForBox(std::size_t(box));
    }
}

// Null without a controller or for a box past the last leaf, so callers need no range check of
// their own.
LKCase *LKNotesGridDataSource::leafCaseAtBox(std::size_t box) const
{
    if (!m_casesController)
        return nullptr;
    const QList<LKCase *> leaves = m_casesController->leafCases();
    return box < std::size_t(leaves.size()) ? leaves.at(qsizetype(box)) : nullptr;
}

std::optional<std::size_t> LKNotesGridDataSource::numberOfBoxesInNoteCollectionView(LKNoteCollectionView &)
{
    return m_casesController ? std::size_t(m_casesController->leafCases().size()) : 0;
}

std::size_t LKNotesGridDataSource::numberOfNotesInBox(LKNoteCollectionView &, std::size_t box)
{
    return m_casesController ? m_casesController->countOfFilteredNotesInLeafCaseAtIndex(box) : 0;
}

std::size_t LKNotesGridDataSource::numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &,
                                                                 const IndexPath &notePath)
{
    if (!m_casesController)
        return 0;
    // Index paths run box, note, facet, while filteredNoteAtIndex() takes the note first and the
    // box second; hence position 1 before position 0.
    const LKNote *note =
        m_casesController->filteredNoteAtIndex(notePath.indexAtPosition(1), notePath.indexAtPosition(0));
    if (!note)
        return 0;
    // A note not read yet (one a merge or a batch brought) is counted by
    // the store: reading it would read the hundred notes of its batch, with
    // all their cards show, for one number. A fault has no unsaved facets.
    if (note->isFault() && !note->objectID().isTemporary()) {
        FetchRequest request(LKNoteFacet::EntityName,
                             Predicate::withFormat(QStringLiteral("note = %@"), {objectVariant(note)}));
        Error error;
        // A negative count means the store could not count. The error is then dropped and the
        // facets are read through the note below, slower but still an answer.
        if (const qint64 count = m_casesController->context()->countForFetchRequest(request, &error);
            count >= 0)
            return std::size_t(count);
    }
    return std::size_t(note->noteFacets().size());
}

// Gives one count per filtered note, in box order, or nothing for a box below the minimum: 255
// notes give nullopt, 256 give a vector of 256 counts.
std::optional<std::vector<std::size_t>> LKNotesGridDataSource::facetCountsInBox(LKNoteCollectionView &,
                                                                                std::size_t box)
{
    if (!m_casesController)
        return std::nullopt;
    const QList<LKNote *> notes = m_casesController->filteredNotesInLeafCaseAtIndex(box);
    if (std::size_t(notes.size()) < GroupedCountMinimumNotes)
        return std::nullopt;
    // Gathered once before the loop, so that each note costs a set lookup instead of a walk
    // through the context's changes.
    const QSet<const ManagedObject *> unsaved = notesWithUnsavedFacets(m_casesController->context());
    std::vector<std::size_t> counts;
    counts.reserve(std::size_t(notes.size()));
    const GroupedCounts *known = storeCounts();
    for (LKNote *note : notes) {
        const ObjectID &id = note->objectID();
        // The counts are nested: first by persistent store, then by the note's key in it. Without
        // known counts the iterator is only a placeholder; the test of !known below comes before
        // any comparison with it, and that order must stay.
        const auto ofStore = known ? known->constFind(id.persistentStore()) : GroupedCounts::const_iterator();
        if (id.isTemporary() || unsaved.contains(note) || !known)
            counts.push_back(std::size_t(note->noteFacets().size()));
        else if (ofStore == known->constEnd())
            counts.push_back(0);
        else
            counts.push_back(std::size_t(ofStore->value(id.key(), 0)));
    }
    return counts;
}

// The outer optional tells whether a read was tried in this pass, the inner one whether it
// succeeded. A failure is therefore remembered too: a reload of 100 boxes tries once and warns at
// most once, then counts note by note. The pointer returned holds until forgetStoreCounts() or
// setCasesController().
const GroupedCounts *LKNotesGridDataSource::storeCounts()
{
    if (!m_storeCounts) {
        Error error;
        std::optional<GroupedCounts> counts;
        if (ManagedObjectContext *context = m_casesController ? m_casesController->context() : nullptr)
            counts = storedCountsGroupedByToOne(*context, FetchRequest(LKNoteFacet::EntityName),
                                                LKNoteFacet::NoteKey, &error);
        ++m_groupedQueries;
        if (!counts && !error.isNull())
            qCWarning(lcUi).noquote() << "The facet counts cannot be read:" << error.localizedDescription();
        m_storeCounts = std::move(counts);
        // Good for this pass only: later changes are not seen by it.
        if (m_casesController && !m_forgetScheduledIn) {
            // Remembering the environment serves two ends: no second hook is added while one is
            // pending, and the destructor knows which scheduler to take it from.
            m_forgetScheduledIn = &m_casesController->library().environment();
            m_forgetScheduledIn->scheduler().atEndOfPass(this, QStringLiteral("forgetFacetCounts"),
                                                         [this] { forgetStoreCounts(); });
        }
    }
    return m_storeCounts->has_value() ? &**m_storeCounts : nullptr;
}

// Runs as the end-of-pass hook. Clearing m_forgetScheduledIn lets the next read schedule a new
// hook; without that, its counts would outlive their pass.
void LKNotesGridDataSource::forgetStoreCounts()
{
    m_storeCounts.reset();
    m_forgetScheduledIn = nullptr;
}

// Builds a new cell owned by the caller. A path that finds no note gives a blank cell, not null; a
// facet number past the note's facets gives a cell without text, image or audio.
std::unique_ptr<LKNoteCollectionViewCell> LKNotesGridDataSource::cellAtIndexPath(LKNoteCollectionView &view,
                                                                                 const IndexPath &cellPath)
{
    auto cell = std::make_unique<LKNoteCollectionViewCell>(view.environment());
    LKNote *note = m_casesController ? m_casesController->filteredNoteAtIndex(cellPath.indexAtPosition(1),
                                                                              cellPath.indexAtPosition(0))
                                     : nullptr;
    if (!note)
        return cell;
    const quint64 f = cellPath.indexAtPosition(2);
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    LKNoteFacet *facet = f < quint64(facets.size()) ? facets.at(qsizetype(f)) : nullptr;
    if (facet) {
        if (const LKScalableText *text = facet->scalableText())
            cell->setText(text->plainString());
        // Decoded by the render operation, off the main thread.
        if (const QString thumbnail = facet->imageThumbnailPath(); !thumbnail.isEmpty())
            cell->setImagePath(thumbnail);
        if (const QString poster = facet->videoPosterPath(); !poster.isEmpty())
            cell->setVideoPosterPath(poster);
        cell->setHasAudio(facet->hasAudio());
    }
    // Due and flagged belong to the note, not to a facet, so only its first cell carries them: of
    // three facets, cells 1 and 2 keep both off.
    if (f == 0) {
        cell->setIsDue(note->isDueForStudy());
        cell->setIsFlagged(note->isFlagged());
    }
    return cell;
}

std::optional<QString> LKNotesGridDataSource::titleForBox(LKNoteCollectionView &, std::size_t box)
{
    const LKCase *leaf = leafCaseAtBox(box);
    return leaf ? leaf->title() : QString();
}

// Never counts on the spot. Known counts give the caption at once; otherwise an empty one is
// returned and the counter is asked.
std::optional<QString> LKNotesGridDataSource::infoStringForBox(LKNoteCollectionView &view, std::size_t box)
{
    LKCase *leaf = leafCaseAtBox(box);
    if (!leaf)
        return QString();
    if (const std::optional<std::pair<quint64, quint64>> counts = leaf->knownCounts())
        return infoStringForCounts(counts->first, counts->second);
    // Set before the request, since countsDidArrive() does nothing without a view.
    m_view = &view;
    if (LKCaseCounter *counter = caseCounter())
        counter->requestCounts(leaf);
    return QString();
}

bool LKNotesGridDataSource::canReorderNotesInBox(LKNoteCollectionView &, std::size_t box)
{
    // A leaf is found only through a controller, so the test of leaf also guards the use of
    // m_casesController after it. Under a filter, a place among the visible notes does not tell
    // the place among all of them, so reordering is refused.
    const LKCase *leaf = leafCaseAtBox(box);
    return leaf && leaf->ownsContainedNotes() && !m_casesController->notesAreFiltered();
}

QString LKNotesGridDataSource::infoStringForCase(LKCase *aCase)
{
    if (!aCase)
        return QString();
    return infoStringForCounts(aCase->countOfNotes(), aCase->countOfNotesDueForStudy());
}

// Only exactly 1 takes the singular, so zero reads "0 Notes (0 Due)".
QString LKNotesGridDataSource::infoStringForCounts(quint64 notes, quint64 dueNotes)
{
    const QString word = notes == 1 ? QCoreApplication::translate("LKNotesGridDataSource", "Note")
                                    : QCoreApplication::translate("LKNotesGridDataSource", "Notes");
    // Each arg() fills the lowest marker left: for 1 and 0, "%1 %2 (%3 Due)" becomes "1 %2 (%3
    // Due)", then "1 Note (%3 Due)", then "1 Note (0 Due)". Since the markers are numbered, a
    // translation may reorder them.
    return QCoreApplication::translate("LKNotesGridDataSource", "%1 %2 (%3 Due)")
        .arg(notes)
        .arg(word)
        .arg(dueNotes);
}

} // namespace lk
