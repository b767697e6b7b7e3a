#include "support/library/LibraryFixture.h"

#include "library/LKNotesPasteboardData.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/transformers/LKColorRGBA.h"

#include <QColor>

#include <optional>

namespace lk::librarytest {
namespace {

using PasteboardColourTest = LibraryFixture;

// A facet copied to the clipboard, alone or with its note, and pasted back
// must look like its source, also to readers that ask for a QColor (the
// facet editor does). A facet without a colour shows white, and so does its
// copy, made as a new facet.
TEST_F(PasteboardColourTest, PastedFacetsKeepTheirBackgroundColour)
{
    openLibrary();
    ASSERT_FALSE(HasFatalFailure());
    struct Case
    {
        const char *name;
        std::optional<QVariant> colour; // nullopt: the colour given at insertion
        QColor shown;
    };
    const Case cases[] = {
        {"white at insertion", std::nullopt, QColor(Qt::white)},
        {"black", QVariant(QColor(Qt::black)), QColor(Qt::black)},
        {"translucent", QVariant::fromValue(LKColorRGBA{0.2f, 0.4f, 0.6f, 0.5f}),
         QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f)},
        {"none", QVariant(), QColor(Qt::white)},
    };
    const Paths &paths = environment->paths();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *note = insert<LKNote>();
        LKNoteFacet *source = note->addNoteFacet();
        ASSERT_NE(source, nullptr);
        if (c.colour)
            source->setBackgroundColor(*c.colour);

        LKNoteFacet *pasted = LKNotesPasteboardData::facetFromData(
            LKNotesPasteboardData::dataForFacet(source, paths), *context(), paths);
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->backgroundColor().value<QColor>(), c.shown);

        const auto notes = LKNotesPasteboardData::notesFromData(
            LKNotesPasteboardData::dataForNotes({note}, paths), *context(), paths);
        ASSERT_TRUE(notes.has_value());
        ASSERT_EQ(notes->size(), 1);
        ASSERT_EQ(notes->first()->orderedNoteFacets().size(), 1);
        EXPECT_EQ(notes->first()->orderedNoteFacets().first()->backgroundColor().value<QColor>(), c.shown);
        context()->rollback();
    }
}

} // namespace
} // namespace lk::librarytest
