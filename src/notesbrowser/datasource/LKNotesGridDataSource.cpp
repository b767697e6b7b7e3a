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
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/SqliteStore.h"

#include <QCoreApplication>
#include <QSet>

#include <sqlite3.h>

namespace lk {

namespace {

constexpr int BusyTimeoutMs = 5000;

Error storeError(sqlite3 *db, const QString &path)
{
    return Error::withDescription(
        QStringLiteral("LKNotesGridDataSourceErrorDomain"),
        db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN,
        QStringLiteral("The facet counts of \"%1\" cannot be read: %2")
            .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

// The notes whose facet count the store does not know yet: those changed
// since the last save, themselves or through a facet.
QSet<const ManagedObject *> notesWithUnsavedFacets(ManagedObjectContext *context)
{
    QSet<const ManagedObject *> notes;
    if (!context || !context->hasChanges())
        return notes;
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
    if (m_forgetScheduledIn)
        m_forgetScheduledIn->scheduler().removeEndOfPassHooks(this);
}

void LKNotesGridDataSource::setCasesController(LKCasesController *casesController)
{
    m_casesController = casesController;
    m_storeCounts.clear();
    m_caseCounter.reset();
}

LKCaseCounter *LKNotesGridDataSource::caseCounter()
{
    if (!m_caseCounter && m_casesController) {
        m_caseCounter = std::make_unique<LKCaseCounter>(m_casesController->library());
        QObject::connect(m_caseCounter.get(), &LKCaseCounter::countsDidArrive, m_caseCounter.get(),
                         [this](const QList<LKCase *> &cases) { countsDidArrive(cases); });
    }
    return m_caseCounter.get();
}

void LKNotesGridDataSource::countsDidArrive(const QList<LKCase *> &cases)
{
    if (!m_view || !m_casesController)
        return;
    const QList<LKCase *> leaves = m_casesController->leafCases();
    for (LKCase *aCase : cases) {
        const qsizetype box = leaves.indexOf(aCase);
        if (box >= 0)
            m_view->reloadHeaderForBox(std::size_t(box));
    }
}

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
    return m_casesController ? std::size_t(m_casesController->filteredNotesInLeafCaseAtIndex(box).size()) : 0;
}

std::size_t LKNotesGridDataSource::numberOfFacetsAtNoteIndexPath(LKNoteCollectionView &,
                                                                 const IndexPath &notePath)
{
    if (!m_casesController)
        return 0;
    const LKNote *note =
        m_casesController->filteredNoteAtIndex(notePath.indexAtPosition(1), notePath.indexAtPosition(0));
    if (!note)
        return 0;
    // A note not read yet (one a merge or a batch brought) is counted in
    // the store: reading it would read the hundred notes of its batch, with
    // all their cards show, for one number. A fault has no unsaved facets.
    if (const ObjectID &id = note->objectID(); note->isFault() && !id.isTemporary()) {
        if (const auto *store = dynamic_cast<SqliteStore *>(id.persistentStore()))
            if (const std::optional<quint64> count = facetCountOfNoteInStoreFile(store->path(), id.key()))
                return std::size_t(*count);
    }
    return std::size_t(note->noteFacets().size());
}

std::optional<std::vector<std::size_t>> LKNotesGridDataSource::facetCountsInBox(LKNoteCollectionView &,
                                                                                std::size_t box)
{
    if (!m_casesController)
        return std::nullopt;
    const QList<LKNote *> notes = m_casesController->filteredNotesInLeafCaseAtIndex(box);
    if (std::size_t(notes.size()) < GroupedCountMinimumNotes)
        return std::nullopt;
    const QSet<const ManagedObject *> unsaved = notesWithUnsavedFacets(m_casesController->context());
    std::vector<std::size_t> counts;
    counts.reserve(std::size_t(notes.size()));
    const QHash<qint64, quint64> *known = nullptr;
    PersistentStore *knownStore = nullptr;
    for (LKNote *note : notes) {
        const ObjectID &id = note->objectID();
        if (!id.isTemporary() && !unsaved.contains(note) && id.persistentStore() != knownStore) {
            knownStore = id.persistentStore();
            const auto *store = dynamic_cast<SqliteStore *>(knownStore);
            known = store ? storeCounts(store->path()) : nullptr;
        }
        if (id.isTemporary() || unsaved.contains(note) || !known)
            counts.push_back(std::size_t(note->noteFacets().size()));
        else
            counts.push_back(std::size_t(known->value(id.key(), 0)));
    }
    return counts;
}

const QHash<qint64, quint64> *LKNotesGridDataSource::storeCounts(const QString &path)
{
    auto found = m_storeCounts.find(path);
    if (found == m_storeCounts.end()) {
        Error error;
        std::optional<QHash<qint64, quint64>> counts = facetCountsInStoreFile(path, &error);
        ++m_groupedQueries;
        if (!counts)
            qCWarning(lcUi).noquote() << error.localizedDescription();
        found = m_storeCounts.insert(path, std::move(counts));
        // Good for this pass only: later changes are not seen by it.
        if (m_casesController && !m_forgetScheduledIn) {
            m_forgetScheduledIn = &m_casesController->library().environment();
            m_forgetScheduledIn->scheduler().atEndOfPass(this, QStringLiteral("forgetFacetCounts"),
                                                         [this] { forgetStoreCounts(); });
        }
    }
    return found->has_value() ? &**found : nullptr;
}

void LKNotesGridDataSource::forgetStoreCounts()
{
    m_storeCounts.clear();
    m_forgetScheduledIn = nullptr;
}

std::optional<quint64> LKNotesGridDataSource::facetCountOfNoteInStoreFile(const QString &path, qint64 note)
{
    static const char *const Sql = "SELECT COUNT(*) FROM LKNoteFacet WHERE note = ?";
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_stmt *statement = nullptr;
    std::optional<quint64> count;
    if (sqlite3_prepare_v2(db, Sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(statement, 1, note) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = quint64(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

std::optional<QHash<qint64, quint64>> LKNotesGridDataSource::facetCountsInStoreFile(const QString &path,
                                                                                    Error *error)
{
    // One table per entity hierarchy named after its root, one column per
    // to-one relationship named after it (objectstore/SqliteStore.h).
    static const char *const Sql =
        "SELECT note, COUNT(*) FROM LKNoteFacet WHERE note IS NOT NULL GROUP BY note";
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        if (error)
            *error = storeError(db, path);
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_stmt *statement = nullptr;
    QHash<qint64, quint64> counts;
    int rc = sqlite3_prepare_v2(db, Sql, -1, &statement, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            counts.insert(sqlite3_column_int64(statement, 0), quint64(sqlite3_column_int64(statement, 1)));
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok && error)
        *error = storeError(db, path);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!ok)
        return std::nullopt;
    return counts;
}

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

std::optional<QString> LKNotesGridDataSource::infoStringForBox(LKNoteCollectionView &view, std::size_t box)
{
    LKCase *leaf = leafCaseAtBox(box);
    if (!leaf)
        return QString();
    if (const std::optional<std::pair<quint64, quint64>> counts = leaf->knownCounts())
        return infoStringForCounts(counts->first, counts->second);
    m_view = &view;
    if (LKCaseCounter *counter = caseCounter())
        counter->requestCounts(leaf);
    return QString();
}

bool LKNotesGridDataSource::canReorderNotesInBox(LKNoteCollectionView &, std::size_t box)
{
    const LKCase *leaf = leafCaseAtBox(box);
    return leaf && leaf->ownsContainedNotes() && !m_casesController->notesAreFiltered();
}

QString LKNotesGridDataSource::infoStringForCase(LKCase *aCase)
{
    if (!aCase)
        return QString();
    return infoStringForCounts(aCase->countOfNotes(), aCase->countOfNotesDueForStudy());
}

QString LKNotesGridDataSource::infoStringForCounts(quint64 notes, quint64 dueNotes)
{
    const QString word = notes == 1 ? QCoreApplication::translate("LKNotesGridDataSource", "Note")
                                    : QCoreApplication::translate("LKNotesGridDataSource", "Notes");
    return QCoreApplication::translate("LKNotesGridDataSource", "%1 %2 (%3 Due)")
        .arg(notes)
        .arg(word)
        .arg(dueNotes);
}

} // namespace lk
