/*
 * Turns notes into sets of slides and gives each slide a page, row and column. The constructor
 * records the note ids, saves the library and opens a temporary context with a slideshow in it.
 * setPrintLayout() picks the grid, and layout() then makes the frames. The first layout() plans
 * the slides, keeps them as plain values and drops the context, so later calls with another grid
 * only place the same slides again.
 */
#include "importexport/print/LKSlidePrintLayoutManager.h"

#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "importexport/slides/LKSlideExporter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/predicate/Predicate.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"

namespace lk {

// An entry's position must equal its layout number, because setPrintLayout() and the print
// controller index the table by it. The last three values are rows, columns and sided mode.
const QList<LKSlidePrintLayoutManager::LayoutDescription> &LKSlidePrintLayoutManager::layouts()
{
    static const QList<LayoutDescription> table = {
        {0, QT_TRANSLATE_NOOP("LKPrintLayout", "1 Per Page"), "LKPrintLayout1x1", 1, 1, 0},
        {1, QT_TRANSLATE_NOOP("LKPrintLayout", "1 Per Page\nDouble Sided"), "LKPrintLayout1x1Duplex", 1, 1,
         1},
        {2, QT_TRANSLATE_NOOP("LKPrintLayout", "2 Rows"), "LKPrintLayout2x1", 2, 1, 0},
        {3, QT_TRANSLATE_NOOP("LKPrintLayout", "2 Rows\nFoldable"), "LKPrintLayout2x1HorizontalFold", 2, 1,
         2},
        {4, QT_TRANSLATE_NOOP("LKPrintLayout", "2 Rows\nDouble Sided"), "LKPrintLayout2x1Duplex", 2, 1, 1},
        {5, QT_TRANSLATE_NOOP("LKPrintLayout", "3 Rows"), "LKPrintLayout3x1", 3, 1, 0},
        {6, QT_TRANSLATE_NOOP("LKPrintLayout", "3 Rows\nDouble Sided"), "LKPrintLayout3x1Duplex", 3, 1, 1},
        {7, QT_TRANSLATE_NOOP("LKPrintLayout", "2 by 2"), "LKPrintLayout2x2", 2, 2, 3},
        {8, QT_TRANSLATE_NOOP("LKPrintLayout", "2 by 2\nDouble Sided"), "LKPrintLayout2x2Duplex", 2, 2, 1},
        {9, QT_TRANSLATE_NOOP("LKPrintLayout", "3 by 2"), "LKPrintLayout3x2", 3, 2, 3},
        {10, QT_TRANSLATE_NOOP("LKPrintLayout", "3 by 2\nDouble Sided"), "LKPrintLayout3x2Duplex", 3, 2, 1},
        {11, QT_TRANSLATE_NOOP("LKPrintLayout", "4 by 2"), "LKPrintLayout4x2", 4, 2, 3},
        {12, QT_TRANSLATE_NOOP("LKPrintLayout", "4 by 2\nDouble Sided"), "LKPrintLayout4x2Duplex", 4, 2, 1},
        {13, QT_TRANSLATE_NOOP("LKPrintLayout", "8 by 2"), "LKPrintLayout8x2", 8, 2, 0},
        {14, QT_TRANSLATE_NOOP("LKPrintLayout", "8 by 4"), "LKPrintLayout8x4", 8, 4, 0},
    };
    return table;
}

// Moves the location from one slide to the next. The mode branches may step one past the last
// column or row, and the common code below wraps that into a new row or page.
void LKSlidePrintLayoutManager::nextSlideLocation(Location &at, bool lastInSet, unsigned rows,
                                                  unsigned columns, int twoSidedMode)
{
    const bool s = at.secondSide;
    switch (twoSidedMode) {
    case 0:
    case 3:
        at.column += 1;
        // The next set starts on a fresh row, so slides of two sets do not share one.
        if (lastInSet) {
            at.column = 0;
            at.row += 1;
        }
        break;
    case 1:
        // Mode 1 puts second sides on the following page, mirrored left to right so that they land
        // behind their first sides. In two columns, four slides of a set go to page 1 column 0,
        // page 2 column 1, page 1 column 1 and page 2 column 0.
        if (lastInSet) {
            at.column = 0;
            at.row += 1;
            if (s)
                at.page -= 1;
        } else if (s) {
            at.page -= 1;
            // Undoes the mirroring and moves on by one: the back of column 0 sits in column 1 of
            // 2, and 2 - 1 = 1 is the next front column.
            at.column = columns - at.column;
        } else {
            at.page += 1;
            at.column = columns - 1 - at.column;
        }
        break;
    case 2:
        // Mode 2 uses rows in pairs, the second side below the first. A set that ends on a first
        // side leaves the row under it empty.
        if (lastInSet) {
            at.column = 0;
            at.row = (s ? at.row - 1 : at.row) + 2;
        } else if (s) {
            at.row -= 1;
            at.column += 1;
        } else {
            at.row += 1;
        }
        break;
    default:
        qCWarning(lcImportExport) << "Invalid two sided mode";
        break;
    }
    // After the last slide of a set the column is already 0, so the row does not advance twice.
    if (at.column == columns)
        at.row += twoSidedMode == 2 ? 2 : 1;
    // The test is for equality, so steps must land exactly on the row count; mode 2 steps by two
    // and needs an even count. Mode 1 skips the back page too: with one slide per page, a set of
    // one on page 1 is followed by page 3.
    if (at.row == rows)
        at.page += twoSidedMode == 1 ? 2 : 1;
    // max() avoids a division by zero for an empty grid.
    at.row %= std::max(rows, 1u);
    at.column %= std::max(columns, 1u);
    at.secondSide = lastInSet ? false : !s;
}

// The location carries on from set to set, so a short set does not force a new page. An empty set
// takes no space.
QList<LKSlidePrintFrame>
LKSlidePrintLayoutManager::layoutSlideSets(const QList<QList<QList<LKSlideFacet>>> &slideSets, unsigned rows,
                                           unsigned columns, int twoSidedMode)
{
    QList<LKSlidePrintFrame> frames;
    Location at;
    for (const QList<QList<LKSlideFacet>> &set : slideSets) {
        at.secondSide = false;
        for (qsizetype i = 0; i < set.size(); ++i) {
            LKSlidePrintFrame frame;
            frame.page = at.page;
            frame.row = at.row;
            frame.column = at.column;
            // Only the lower half of a foldable pair is turned, so that it reads upright once the
            // sheet is folded back.
            frame.flipped = twoSidedMode == 2 && at.secondSide;
            frame.slideFacets = set[i];
            frames.append(std::move(frame));
            nextSlideLocation(at, i == set.size() - 1, rows, columns, twoSidedMode);
        }
    }
    return frames;
}

// Null and deleted notes are skipped. If none is left, or no library is found through their
// context, no temporary context is made and layout() gives no frames.
LKSlidePrintLayoutManager::LKSlidePrintLayoutManager(const QList<LKNote *> &notes)
{
    LKManagedObjectContext *notesContext = nullptr;
    for (LKNote *note : notes) {
        if (!note || note->isDeleted())
            continue;
        m_notes.append(note->objectID());
        if (auto *c = dynamic_cast<LKManagedObjectContext *>(note->managedObjectContext()))
            notesContext = c;
    }
    LKLibrary *library = notesContext ? notesContext->library() : nullptr;
    if (m_notes.isEmpty() || !library)
        return;
    // The temporary context reads the store, so the store must hold every
    // edit made so far.
    library->saveAndSync(false);
    m_context = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                         library->persistentStoreCoordinator(),
                                                         library->environment());
    m_context->setLibrary(library);
    m_context->setUndoManager(nullptr);
    m_slideshow = m_context->insert<LKSlideshow>(LKSlideshow::EntityName);
    if (m_slideshow)
        LKSlideExporter::applyTemporarySlideshowSettings(m_slideshow);
}

LKSlidePrintLayoutManager::~LKSlidePrintLayoutManager()
{
    // The slideshow belongs to the context, so the pointer is cleared before the reset.
    m_slideshow = nullptr;
    if (m_context)
        m_context->reset();
}

// Throws before changing anything, so a bad number leaves the earlier grid in place.
void LKSlidePrintLayoutManager::setPrintLayout(int layout)
{
    if (layout < 0 || layout >= NumberOfLayouts)
        throw LKException(QStringLiteral("Invalid layout in setPrintLayout:"));
    const LayoutDescription &d = layouts()[layout];
    m_printLayout = layout;
    setNumberOfRows(d.rows);
    setNumberOfColumns(d.columns);
    setTwoSidedMode(d.twoSidedMode);
}

// Gives one list per slide set, holding the facets of each slide, and works on copies of the notes
// in the temporary context.
QList<QList<QList<LKSlideFacet>>> LKSlidePrintLayoutManager::makeSlideSets()
{
    QList<QList<QList<LKSlideFacet>>> sets;
    if (m_notes.isEmpty() || !m_context || !m_slideshow)
        return sets;
    // One fetch brings the notes in with what the builder reads of them.
    QVariantList ids;
    for (const ObjectID &id : std::as_const(m_notes)) {
        ids.append(objectVariant(m_context->objectWithID(id)));
    }
    FetchRequest request(LKNote::EntityName,
                         Predicate::withFormat(QStringLiteral("SELF IN %@"), {QVariant(ids)}));
    request.relationshipKeyPathsForPrefetching = {
        QStringLiteral("noteOccurrences"),
        QStringLiteral("noteOccurrences.manualCase"),
        QStringLiteral("noteFacets"),
        QStringLiteral("noteFacets.scalableText"),
        QStringLiteral("noteFacets.noteFacetRole"),
    };
    Error error;
    // Neither the result nor the error is used. The loop below goes by m_notes, which keeps the
    // notes in the order they were given.
    m_context->executeFetchRequest(request, &error);

    QList<LKNote *> notes;
    for (const ObjectID &id : std::as_const(m_notes)) {
        auto *note = dynamic_cast<LKNote *>(m_context->existingObjectWithID(id));
        if (note && !note->isDeleted())
            notes.append(note);
    }
    if (notes.isEmpty())
        return sets;
    // The slides are only read, so they are planned and described, not
    // stored and read back: the same slides a build stores, without making,
    // linking and dropping their thousands of objects.
    LKSlideshowBuilder builder(m_slideshow);
    builder.setSelectedNotes(notes);
    const bool multipleChoice = m_slideshow->multipleChoiceQuiz();
    const QList<LKPlannedSlideSet> planned = builder.plannedSlideSets();
    sets.reserve(planned.size());
    for (const LKPlannedSlideSet &set : planned) {
        QList<QList<LKSlideFacet>> slides;
        slides.reserve(set.slides.size());
        for (const LKPlannedSlide &slide : set.slides)
            slides.append(LKSlideFacet::makeSlideFacetsForPlannedSlide(slide, multipleChoice));
        sets.append(std::move(slides));
    }
    return sets;
}

void LKSlidePrintLayoutManager::layout()
{
    // A flag is used rather than a test for an empty list, because having no slides is also a
    // final answer. Once the context is gone the sets cannot be made again, so a manager does not
    // see later edits.
    if (!m_slideSetsMade) {
        m_slideSets = makeSlideSets();
        m_slideSetsMade = true;
        // The slide sets are plain values: the temporary slideshow and its
        // context have done their work and go now, not with the manager, so
        // that printing does not carry a library's worth of objects.
        m_slideshow = nullptr;
        if (m_context) {
            m_context->reset();
            m_context.reset();
        }
    }
    // This part runs on each call and replaces the earlier frames.
    m_frames = layoutSlideSets(m_slideSets, m_rows, m_columns, m_twoSidedMode);
}

} // namespace lk
