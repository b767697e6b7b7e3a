/*
 * Checks two number mappings used for text scaling, then the paired plain and HTML forms of one
 * scalable text. The scaling tests are plain tables run without a fixture. The others take their
 * object from text(), which builds a note with one facet on first use, and they go on changing
 * that same object, so the statements in a test depend on their order.
 */
#include "NotesFixture.h"

namespace lk::notestest {

TEST(LKScalableTextScale, FontSizesForTextScaleSteps)
{
    struct Case
    {
        int step;
        double size, expected;
    };
    // Steps 100, 200, 400 and 500 multiply the size by 0.5, 0.75, 2 and 5, and the product is
    // rounded to a whole number: 18 at step 200 gives 13.5, so 14.
    const QList<Case> cases = {
        {200, 13, 10},                                             // 9.75
        {100, 13, 7},                                              // 6.5: halves away from zero
        {300, 13, 13}, {250, 13, 13}, {0, 13, 13},                 // no factor of their own
        {400, 13, 26}, {500, 13, 65}, {100, 18, 9}, {200, 18, 14}, // 13.5
    };
    for (const Case &c : cases)
        EXPECT_EQ(fontSizeForTextScale(c.step, c.size), c.expected) << c.step << " " << c.size;
}

TEST(LKScalableTextScale, StepsForSizeRatios)
{
    struct Case
    {
        // The ratio is size over standard, so 13 and 26 give 2 and land on step 400.
        double standard, size;
        int expected;
    };
    const QList<Case> cases = {
        {1, 0.35, 200}, // 0.35 is not below 0.35 in single precision
        {1, 0.3499, 100}, {1, 0.74, 200}, {1, 1.0, 300}, {1, 1.5, 400}, {1, 3.5, 500}, // exactly 3.5
        {13, 26, 400},    {0, 1, 500},    {0, 0, 100}, // a zero standard size counts as 0.000001
    };
    for (const Case &c : cases)
        EXPECT_EQ(textScaleForSizeRatio(c.standard, c.size), c.expected) << c.standard << " " << c.size;
}

class LKScalableTextTest : public NotesFixture
{
protected:
    LKScalableText *text()
    {
        // Created once per test, as each TEST_F gets a new fixture. Later calls return the same
        // object, so a form cleared by one statement is still cleared for the next.
        if (!m_text)
            m_text = noteWithFacets({Flags{}})->orderedNoteFacets().first()->scalableText();
        return m_text;
    }
    LKScalableText *m_text = nullptr;
};

TEST_F(LKScalableTextTest, PlainTextSetsBothFormsAndTheSameTextOnlyFillsAMissingHtml)
{
    text()->setAllTextWithPlainText(QStringLiteral("a < b\nc"));
    EXPECT_EQ(text()->plainString(), QStringLiteral("a < b\nc"));
    EXPECT_EQ(text()->htmlString(), QStringLiteral("a &lt; b<br />c"));

    // With the HTML cleared, passing the unchanged plain text must build it again, escaping
    // included.
    text()->setHtmlString(QString());
    text()->setAllTextWithPlainText(QStringLiteral("a < b\nc"));
    EXPECT_EQ(text()->htmlString(), QStringLiteral("a &lt; b<br />c"));

    // Both forms stored: the same text again changes nothing.
    text()->setHtmlString(QStringLiteral("<b>a &lt; b</b><br />c"));
    // Saving clears the pending changes, so hasChanges() below reports just what the repeated call
    // did.
    save();
    text()->setAllTextWithPlainText(QStringLiteral("a < b\nc"));
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(text()->htmlString(), QStringLiteral("<b>a &lt; b</b><br />c"));
}

TEST_F(LKScalableTextTest, HtmlSetsBothFormsAndTheSameHtmlOnlyFillsAMissingPlainText)
{
    text()->setAllTextWithHTMLText(QStringLiteral("one &amp; <b>two</b>"));
    EXPECT_EQ(text()->plainString(), QStringLiteral("one & two"));
    EXPECT_EQ(text()->htmlString(), QStringLiteral("one &amp; <b>two</b>"));

    text()->setPlainString(QString());
    text()->setAllTextWithHTMLText(QStringLiteral("one &amp; <b>two</b>"));
    EXPECT_EQ(text()->plainString(), QStringLiteral("one & two"));

    // This plain text deliberately disagrees with the HTML. It survives because the HTML passed in
    // equals the stored one and a plain form exists; converting again would give "one & two".
    text()->setPlainString(QStringLiteral("kept"));
    text()->setAllTextWithHTMLText(QStringLiteral("one &amp; <b>two</b>"));
    EXPECT_EQ(text()->plainString(), QStringLiteral("kept"));
}

TEST_F(LKScalableTextTest, EmptinessAndCleanUp)
{
    EXPECT_TRUE(text()->isEmpty());
    // Whitespace and line breaks alone count as empty. The result is read through the key here, so
    // the keyed lookup is covered as well as the method.
    text()->setAllTextWithPlainText(QStringLiteral(" \n "));
    EXPECT_TRUE(text()->valueForKey(LKScalableText::IsEmptyKey).toBool());
    text()->setAllTextWithPlainText(QStringLiteral("x"));
    EXPECT_FALSE(text()->isEmpty());
    EXPECT_FALSE(text()->shouldDelete());
    // Inserted without a facet, unlike text(), which belongs to one and must be kept.
    auto *orphan = insert<LKScalableText>();
    EXPECT_TRUE(orphan->shouldDelete());
    EXPECT_TRUE(LKManagedObjectClass::forEntity(orphan->entity())->deletesInvalidObjectsAfterFailedSave());
}

} // namespace lk::notestest
