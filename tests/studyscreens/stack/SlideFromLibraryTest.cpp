/*
 * Takes one note through the whole pipeline in a single test: stored facets go in, the builder
 * turns the note into slide sets, and a finished image comes out. Each stage feeds the next, so
 * the library is saved once before the builder runs and again before its occurrences are read. The
 * final check counts coloured pixels, which ties the stored text colour to what is drawn.
 */
#include "StackTestSupport.h"

#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "support/library/TestLibrary.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

// A slide built by the slideshow builder from a note in a real SQLite
// library, described by makeSlideFacetsForSlide and rendered as the stack
// renders it: the facet's text in its own colour.
TEST(SlideFromLibrary, ABuiltSlideRendersItsFacets)
{
    test::TestLibrary library;
    test::TestLibrary::OpenOptions options;
    options.stores = test::TestLibrary::Stores::Sqlite;
    // A fatal assertion inside a helper only returns from that helper; the wrapper makes this test
    // stop too.
    ASSERT_NO_FATAL_FAILURE(library.open(options));
    auto *note = library.insert<LKNote>();
    const char *texts[] = {"<b>Photosynthesis</b>", "Light into sugar"};
    for (int i = 0; i < 2; ++i) {
        auto *facet = library.insert<LKNoteFacet>();
        auto *text = library.insert<LKScalableText>();
        text->setAllTextWithHTMLText(QString::fromUtf8(texts[i]));
        text->setTextColor(QColor(200, 0, 0));
        facet->setScalableText(text);
        // Both facets get the same flags and differ only in text and order index, so neither is
        // singled out as the prompt.
        facet->setIsFactual(true);
        facet->setAppearsInSlideshows(true);
        facet->setCanBePrompt(true);
        facet->setOrderIndex(i);
        facet->setNote(note);
    }
    ASSERT_NO_FATAL_FAILURE(library.save());
    LKSlideshow *slideshow = LKSlideshow::sharedSlideshowInManagedObjectContext(library.context.get());
    slideshow->setOnlyDueNotes(false);
    slideshow->setNoteSource(2);
    LKSlideshowBuilder builder(slideshow);
    builder.setSelectedNotes({note});
    builder.build();
    ASSERT_NO_FATAL_FAILURE(library.save());
    // Calling first() on an empty list is invalid, so this has to stop the test, not just record a
    // failure.
    ASSERT_FALSE(slideshow->orderedSlideSetOccurrences().isEmpty());
    const LKSlide *slide = slideshow->orderedSlideSetOccurrences().first()->slideSet()->firstSlide();
    const QList<LKSlideFacet> facets = LKSlideFacet::makeSlideFacetsForSlide(slide);
    ASSERT_GE(facets.size(), 1);
    // Either text is accepted, since both facets may be prompts.
    EXPECT_TRUE(facets[0].htmlText().contains(QStringLiteral("Photosynthesis")) ||
                facets[0].htmlText().contains(QStringLiteral("Light into sugar")));

    SlideRenderRequest request;
    request.facets = facets;
    request.size = QSizeF(640, 480);
    request.numberOfVisibleFacets = 1;
    const SlideRendering rendering = SlideRenderQueue::renderNow(request);
    // The loops below read up to pixel (639, 479), so a null or smaller image must end the test
    // here.
    ASSERT_EQ(rendering.image.size(), QSize(640, 480));
    int red = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const QColor c = rendering.image.pixelColor(x, y);
            // The text colour (200, 0, 0) passes all three limits; white (255, 255, 255) fails on
            // green and blue, black on red. Edge pixels blended halfway to white, about (227, 127,
            // 127), are not counted either.
            red += (c.red() > 150 && c.green() < 90 && c.blue() < 90) ? 1 : 0;
        }
    EXPECT_GT(red, 30) << "the prompt in its own colour";
}

} // namespace
} // namespace lk
