/*
 * Checks the render descriptions made from stored slides: text, style, colours, role, image
 * sources and the numbering of multiple-choice answers. slideWith() assembles a slide by hand and
 * places it in the slideshow, because makeSlideFacetsForSlide() gets only the slide and yet its
 * result depends on the slideshow's quiz setting. The last test takes its slide from the real
 * builder instead, so that numbering is also checked on a slide with choices the builder put
 * there.
 */
#include "SlideshowFixture.h"

#include "model/entities/LKNoteFacetRole.h"
#include "model/transformers/LKColorRGBA.h"
#include "study/slideshow/LKSlideFacet.h"
#include "study/slideshow/LKSlideshowBuilder.h"

#include <QUrl>

namespace lk::slideshowtest {
namespace {

class LKSlideFacetTest : public SlideshowFixture
{
protected:
    // One slide with the facets, placed in the slideshow; the user's choice
    // and the correct one marked as given.
    LKSlide *slideWith(const QList<LKNoteFacet *> &facets, int correct = -1, int chosen = -1)
    {
        // The list must not be empty, as the set takes its note from the first facet.
        auto *set = context->insert<LKSlideSet>(LKSlideSet::EntityName);
        set->setNote(facets.first()->note());
        auto *slide = context->insert<LKSlide>(LKSlide::EntityName);
        slide->setSlideSet(set);
        // Inserted in reverse to show the list follows orderIndex.
        for (int i = int(facets.size()) - 1; i >= 0; --i) {
            auto *o = context->insert<LKSlideFacetOccurrence>(LKSlideFacetOccurrence::EntityName);
            o->setNoteFacet(facets.at(i));
            o->setOrderIndex(i);
            // The facet at index 0 is the prompt. The defaults of -1 for the correct and the
            // chosen facet match no index, so nothing is marked unless the caller asks for it.
            o->setIsPrompt(i == 0);
            o->setIsCorrectResponse(i == correct);
            o->setIsUsersResponse(i == chosen);
            o->setSlide(slide);
        }
        // This link is what lets a slide reach its slideshow, and through it the multiple-choice
        // setting.
        auto *place = context->insert<LKSlideSetOccurrence>(LKSlideSetOccurrence::EntityName);
        place->setSlideSet(set);
        place->setSlideshow(slideshow());
        return slide;
    }
};

TEST_F(LKSlideFacetTest, DefaultsOfAPlainDescription)
{
    const LKSlideFacet facet;
    EXPECT_TRUE(facet.htmlText().isNull());
    EXPECT_EQ(facet.fontFamily(), QStringLiteral("Helvetica"));
    EXPECT_EQ(facet.textScale(), 300);
    EXPECT_EQ(facet.choiceIndex(), -1);
    EXPECT_FALSE(facet.isPrompt() || facet.isCorrectChoice() || facet.isUsersChoice());
    // The description puts each value on its own line, with a false flag written as 0.
    EXPECT_TRUE(facet.description().contains(QStringLiteral("\nisPrompt:0\n")));
}

TEST_F(LKSlideFacetTest, ChoicesAreNumberedOnlyOnMultipleChoiceSlides)
{
    LKNote *note = makeTextNote(QStringLiteral("f"), 4);
    const QList<LKNoteFacet *> f = facetsOf(note);
    // Facet 2 is marked correct and facet 3 as the user's choice, so a mix-up of the two flags
    // would show.
    LKSlide *slide = slideWith(f, 2, 3);

    for (bool multipleChoice : {true, false}) {
        // Only the setting changes between the two rounds. The slide keeps its stored marks, so a
        // difference in the result comes from the slideshow.
        slideshow()->setMultipleChoiceQuiz(multipleChoice);
        const QList<LKSlideFacet> list = LKSlideFacet::makeSlideFacetsForSlide(slide);
        ASSERT_EQ(list.size(), 4);
        QList<qint64> indexes;
        for (const LKSlideFacet &s : list) {
            indexes.append(s.choiceIndex());
            EXPECT_FALSE(s.isPrompt()) << "never set from the slide";
        }
        EXPECT_EQ(list.at(0).htmlText(), QStringLiteral("f0"));
        EXPECT_EQ(list.at(3).htmlText(), QStringLiteral("f3"));
        if (multipleChoice) {
            // The prompt keeps -1 and the choices count from 0, so a facet at position 3 has
            // choice index 2.
            EXPECT_EQ(indexes, (QList<qint64>{-1, 0, 1, 2}));
            EXPECT_TRUE(list.at(2).isCorrectChoice());
            EXPECT_TRUE(list.at(3).isUsersChoice());
            EXPECT_FALSE(list.at(3).isCorrectChoice());
        } else {
            // Without the quiz the marks stored on the slide must not come through either.
            EXPECT_EQ(indexes, (QList<qint64>{-1, -1, -1, -1}));
            for (const LKSlideFacet &s : list)
                EXPECT_FALSE(s.isCorrectChoice() || s.isUsersChoice());
        }
    }
}

TEST_F(LKSlideFacetTest, TextStyleRoleAndBlankText)
{
    LKNote *note = makeTextNote(QStringLiteral("t"), 3);
    const QList<LKNoteFacet *> f = facetsOf(note);
    LKScalableText *styled = f[0]->scalableText();
    styled->setHtmlString(QStringLiteral("  <b>bold</b>\n"));
    styled->setFontFamily(QStringLiteral("Serif"));
    styled->setScale(400);
    styled->setAlignment(2);
    auto *role = context->insert<LKNoteFacetRole>(LKNoteFacetRole::EntityName);
    // The role is stored in lower case and shown with capitals, so "front side" is expected as
    // "Front Side".
    role->setLowercaseTitle(QStringLiteral("front side"));
    f[0]->setNoteFacetRole(role);
    // Only white space; reading it back would give "&nbsp;" for the run of spaces.
    f[1]->scalableText()->setHtmlString(QStringLiteral("   \n\t  "));
    // The pointer is kept before the facet lets go of its text, as the text could not be reached
    // through the facet afterwards.
    LKScalableText *dropped = f[2]->scalableText();
    f[2]->setScalableText(nullptr);
    context->deleteObject(dropped);

    const QList<LKSlideFacet> list = LKSlideFacet::makeSlideFacetsForSlide(slideWith(f));
    ASSERT_EQ(list.size(), 3);
    // The expectation uses the string as the text object returns it, since reading may rewrite
    // runs of spaces. The next check shows that the line break at the end survives.
    EXPECT_EQ(list[0].htmlText(), styled->htmlString()) << "the text as read, untrimmed";
    EXPECT_TRUE(list[0].htmlText().endsWith(QStringLiteral("<b>bold</b>\n")));
    EXPECT_EQ(list[0].fontFamily(), QStringLiteral("Serif"));
    EXPECT_EQ(list[0].textScale(), 400);
    EXPECT_EQ(list[0].textAlignment(), 2);
    EXPECT_EQ(list[0].role(), QStringLiteral("Front Side"));
    EXPECT_TRUE(list[1].htmlText().isNull()) << "blank HTML gives no text";
    EXPECT_TRUE(list[1].role().isNull());
    EXPECT_TRUE(list[2].htmlText().isNull());
    // A facet without a text object does not fall back to the defaults of a plain description: the
    // scale is 0 instead of 300, and the font family is null instead of Helvetica.
    EXPECT_EQ(list[2].textScale(), 0) << "no scalable text";
    EXPECT_TRUE(list[2].fontFamily().isNull());
    EXPECT_TRUE(list[2].imageSource().isNull());
    EXPECT_TRUE(list[2].videoPosterImageSource().isNull());
}

TEST_F(LKSlideFacetTest, ColoursReachTheSlideWhetherSetOrReadBackFromTheStore)
{
    LKNote *note = makeTextNote(QStringLiteral("c"), 2);
    const QList<LKNoteFacet *> f = facetsOf(note);
    const QColor green(0, 160, 0);
    // Set in memory: a QColor. Read back from the store: the transformer's
    // LKColorRGBA, which the slide must understand as well.
    f[0]->setBackgroundColor(QVariant::fromValue(green));
    f[1]->setBackgroundColor(QVariant::fromValue(LKColorRGBA::fromQColor(green)));
    f[1]->scalableText()->setTextColor(QVariant::fromValue(LKColorRGBA::fromQColor(Qt::blue)));
    const QList<LKSlideFacet> list = LKSlideFacet::makeSlideFacetsForSlide(slideWith(f));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].backgroundColor(), green);
    EXPECT_EQ(list[1].backgroundColor(), green);
    EXPECT_EQ(list[1].textColor(), QColor(Qt::blue));
}

TEST_F(LKSlideFacetTest, PosterFrameSourceIsAProperFileURL)
{
    // The second path holds characters with a meaning of their own in a URL: an unescaped # would
    // start the fragment and ? the query, cutting the file name short. The third covers letters
    // outside ASCII.
    const QStringList paths{QStringLiteral("/tmp/Larkspan/Media/_LKMediaFile_p12.png"),
                            QStringLiteral("/tmp/my media/poster #1 at 100% ?.png"),
                            QStringLiteral("/tmp/caf\u00e9/\u00fcber.png")};
    for (const QString &path : paths) {
        const QString source = LKSlideFacet::fileURLStringForPath(path);
        EXPECT_TRUE(source.startsWith(QStringLiteral("file:///"))) << source.toStdString();
        for (QChar bad : {QChar(' '), QChar('#'), QChar('?')})
            EXPECT_FALSE(source.contains(bad)) << source.toStdString();
        // Strict mode refuses malformed input where the tolerant default would repair it, so a
        // missing escape is not hidden. Turning the URL back into a path then proves that nothing
        // was lost.
        const QUrl url(source, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << source.toStdString();
        EXPECT_EQ(url.toLocalFile(), path);
    }
    // The percent sign itself must become %25; otherwise text after it could be read as an escape.
    EXPECT_EQ(LKSlideFacet::fileURLStringForPath(QStringLiteral("/a b/c%d.png")),
              QStringLiteral("file:///a%20b/c%25d.png"));
    // A null path gives a null string, which can be told apart from a URL.
    EXPECT_TRUE(LKSlideFacet::fileURLStringForPath(QString()).isNull());
}

TEST_F(LKSlideFacetTest, BuiltMultipleChoiceSlideNumbersItsChoices)
{
    slideshow()->setOnlyDueNotes(false);
    slideshow()->setNoteSource(2);
    slideshow()->setResponseSelectionMode(-1);
    slideshow()->setMultipleChoiceQuiz(true);
    // One prompt, one right answer and two wrong ones make the four facets expected below.
    LKNote *note = makeNote({{"Q"}, {"A", true, true, false}, {"W1", false}, {"W2", false}});
    LKSlideshowBuilder builder(slideshow());
    builder.setSelectedNotes({note});
    builder.build();
    ASSERT_EQ(slideshow()->slideSets().size(), 1);
    const QList<LKSlideFacet> list =
        LKSlideFacet::makeSlideFacetsForSlide(slideshow()->slideSets().first()->firstSlide());
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].htmlText(), QStringLiteral("Q"));
    int correct = 0;
    // The order of the choices is not assumed. Each position must carry the index one below it,
    // and whichever choice is marked correct must read "A".
    for (qsizetype i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].choiceIndex(), i - 1);
        if (list[i].isCorrectChoice()) {
            ++correct;
            EXPECT_EQ(list[i].htmlText(), QStringLiteral("A"));
        }
    }
    // Counting catches both a slide with no correct choice and one with several, which the check
    // inside the loop would let pass.
    EXPECT_EQ(correct, 1);
}

} // namespace
} // namespace lk::slideshowtest
