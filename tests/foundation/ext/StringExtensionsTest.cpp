/*
 * Checks text conversions between plain text, HTML and delimited fields, along with trimming,
 * relative paths and centred drawing. Most tests loop over a table of inputs and exact expected
 * strings. Escaping, space normalising and HTML-to-text conversion belong together: escaped output
 * must already have normalised spaces, and converting it back must return the original text apart
 * from its line endings.
 */
#include "foundation/ext/StringExtensions.h"

#include "foundation/Error.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>

// Readable failure messages for strings (found by argument-dependent lookup).
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace Ext = lk::StringExtensions;

namespace {

// One table row; the name goes into the failure trace, so it should say which rule the row covers.
struct TextCase
{
    const char *name;
    QString input;
    QString expected;
};

} // namespace

TEST(StringExtensions, EscapingForHtml)
{
    // A tab counts as three spaces and then follows the normalising rules: after a word it gives
    // space, entity, space, while at the start or after a tag it gives entity, space, entity. CR
    // LF and LF CR pairs are one break, but two equal characters are two. Typed "&nbsp;" must keep
    // its literal meaning, so its ampersand is escaped and it never counts as a space.
    const TextCase cases[] = {
        {"ampersand", QStringLiteral("a & b"), QStringLiteral("a &amp; b")},
        {"an existing entity is escaped again", QStringLiteral("&lt;"), QStringLiteral("&amp;lt;")},
        {"special characters", QStringLiteral("<i>\"it's\"</i>"),
         QStringLiteral("&lt;i&gt;&quot;it&apos;s&quot;&lt;/i&gt;")},
        {"CR LF line endings give one break each", QStringLiteral("one\r\ntwo\r\n"),
         QStringLiteral("one<br />two<br />")},
        {"LF CR counts as one ending too", QStringLiteral("one\n\rtwo"), QStringLiteral("one<br />two")},
        {"lone LF and CR", QStringLiteral("a\nb\rc"), QStringLiteral("a<br />b<br />c")},
        {"two LFs are two breaks", QStringLiteral("a\n\nb"), QStringLiteral("a<br /><br />b")},
        {"tab after a word", QStringLiteral("word\tx"), QStringLiteral("word &nbsp; x")},
        {"tab at the start", QStringLiteral("\tx"), QStringLiteral("&nbsp; &nbsp;x")},
        {"tab after a line break (a tag)", QStringLiteral("a\n\tb"), QStringLiteral("a<br />&nbsp; &nbsp;b")},
        {"entity-like text is not taken for a space", QStringLiteral("&nbsp;"), QStringLiteral("&amp;nbsp;")},
        {"empty", QString(), QString()},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ext::stringByEscapingForEmbeddingInHTML(c.input), c.expected);
    }
}

TEST(StringExtensions, NormalisingSpacesInHtml)
{
    // Plain spaces and &nbsp; alternate within a run. After a word the run begins with a plain
    // space, so "a   b" gives space, entity, space. At the start of the text or after a tag it
    // begins with the entity, because a plain space there would not be rendered. Existing entities
    // count as spaces of the run, which is why "a&nbsp;&nbsp;b" becomes "a &nbsp;b".
    const TextCase cases[] = {
        {"one space between words stays", QStringLiteral("a b"), QStringLiteral("a b")},
        {"two spaces between words", QStringLiteral("a  b"), QStringLiteral("a &nbsp;b")},
        {"three spaces between words", QStringLiteral("a   b"), QStringLiteral("a &nbsp; b")},
        {"one space after a tag", QStringLiteral("<b> x"), QStringLiteral("<b>&nbsp;x")},
        {"two spaces after a tag", QStringLiteral("<b>  x"), QStringLiteral("<b>&nbsp; x")},
        {"spaces at the start", QStringLiteral("   x"), QStringLiteral("&nbsp; &nbsp;x")},
        {"trailing spaces", QStringLiteral("x  "), QStringLiteral("x &nbsp;")},
        {"two existing entities between words", QStringLiteral("a&nbsp;&nbsp;b"),
         QStringLiteral("a &nbsp;b")},
        {"entity next to a space", QStringLiteral("a &nbsp;b"), QStringLiteral("a &nbsp;b")},
        {"only spaces", QStringLiteral("  "), QStringLiteral("&nbsp; ")},
        {"no spaces", QStringLiteral("abc"), QStringLiteral("abc")},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString normalised = Ext::stringByNormalizingSpacesInHTML(c.input);
        EXPECT_EQ(normalised, c.expected);
        // HTML renders adjacent plain spaces as one, so none may remain side by side.
        EXPECT_FALSE(normalised.contains(QLatin1String("  ")));
        // Normalising twice changes nothing more.
        EXPECT_EQ(Ext::stringByNormalizingSpacesInHTML(normalised), normalised);
    }
}

TEST(StringExtensions, QuotingDelimitedFields)
{
    const QChar comma(QLatin1Char(',')), tab(QLatin1Char('\t'));
    // A field is quoted only if it holds the delimiter in use, a quote or a line break, the
    // Unicode line separator included. A tab therefore matters only when tab is the delimiter.
    // Inner quotes are doubled, so a field of one quote becomes four: the opening one, the doubled
    // pair and the closing one.
    struct
    {
        const char *name;
        QString field;
        QChar delimiter;
        QString expected;
    } const cases[] = {
        {"plain field", QStringLiteral("plain text"), comma, QStringLiteral("plain text")},
        {"comma", QStringLiteral("a,b"), comma, QStringLiteral("\"a,b\"")},
        {"one quote", QStringLiteral("say \"hi"), comma, QStringLiteral("\"say \"\"hi\"")},
        {"line feed", QStringLiteral("a\nb"), comma, QStringLiteral("\"a\nb\"")},
        {"carriage return", QStringLiteral("a\rb"), comma, QStringLiteral("\"a\rb\"")},
        {"unicode line separator", QString::fromUtf16(u"a\u2028b"), comma,
         QString::fromUtf16(u"\"a\u2028b\"")},
        {"tab with comma delimiter", QStringLiteral("a\tb"), comma, QStringLiteral("a\tb")},
        {"tab with tab delimiter", QStringLiteral("a\tb"), tab, QStringLiteral("\"a\tb\"")},
        {"comma with tab delimiter", QStringLiteral("a,b"), tab, QStringLiteral("a,b")},
        {"only a quote", QStringLiteral("\""), tab, QStringLiteral("\"\"\"\"")},
        {"empty", QString(), comma, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ext::stringByQuotingDelimitedTextWithDelimiter(c.field, c.delimiter), c.expected);
    }
}

TEST(StringExtensions, IsEmptyMeansOnlyWhiteSpace)
{
    EXPECT_TRUE(Ext::isEmpty(QString()));
    EXPECT_TRUE(Ext::isEmpty(QStringLiteral("")));
    // The no-break space counts as white space as well.
    EXPECT_TRUE(Ext::isEmpty(QStringLiteral(" \t\r\n \u00a0")));
    EXPECT_FALSE(Ext::isEmpty(QStringLiteral("  x  ")));
    EXPECT_FALSE(Ext::isEmpty(QStringLiteral("\n.")));
}

TEST(StringExtensions, StrippingTags)
{
    // A closing bracket matters only after an opening one, so "2 > 1" is untouched. An unclosed
    // tag removes everything from its bracket on, but the space before it stays: nothing is
    // trimmed.
    const TextCase cases[] = {
        {"tags go, text stays", QStringLiteral("<p>a <b>bold</b> word</p>"), QStringLiteral("a bold word")},
        {"an unclosed tag drops the rest", QStringLiteral("keep <b unclosed"), QStringLiteral("keep ")},
        {"a lone closing bracket stays", QStringLiteral("2 > 1"), QStringLiteral("2 > 1")},
        {"empty tag", QStringLiteral("a<>b"), QStringLiteral("ab")},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ext::stringByStrippingTags(c.input), c.expected);
    }
}

TEST(StringExtensions, HtmlToPlainTextRendersBreaksAndEntities)
{
    // Paragraphs are separated by one line feed, with none after the last. White space in the
    // source, line feeds included, collapses to a single space, so only markup makes line breaks.
    const TextCase cases[] = {
        {"entities", QStringLiteral("a &amp; b &lt;c&gt;"), QStringLiteral("a & b <c>")},
        {"line breaks", QStringLiteral("one<br />two<br>three"), QStringLiteral("one\ntwo\nthree")},
        {"paragraphs", QStringLiteral("<p>first</p><p>second</p>"), QStringLiteral("first\nsecond")},
        {"markup and collapsed white space", QStringLiteral("<b>bold</b>\n  and   plain"),
         QStringLiteral("bold and plain")},
        {"non-UTF-16-BMP text survives", QString::fromUtf16(u"caf\u00e9 \U0001F600"),
         QString::fromUtf16(u"caf\u00e9 \U0001F600")},
        {"empty", QString(), QString()},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ext::stringByConvertingHTMLToPlainText(c.input), c.expected);
    }
}

TEST(StringExtensions, HtmlToPlainTextWorksOnAWorkerThread)
{
    // Exporters convert on their own queue, away from the main thread.
    QString converted;
    // The lambda writes to a local by reference, which is sound only because wait() below returns
    // before the local is read or goes away. The caller owns the thread object that create()
    // returns.
    QThread *worker = QThread::create(
        [&] { converted = Ext::stringByConvertingHTMLToPlainText(QStringLiteral("a&nbsp;&amp;<br>b")); });
    worker->start();
    // Needed before both the delete and the comparison: a running QThread must not be destroyed,
    // and the result is complete only once the thread has ended.
    worker->wait();
    delete worker;
    // The no-break space comes back as an ordinary space.
    EXPECT_EQ(converted, QStringLiteral("a &\nb"));
}

TEST(StringExtensions, EscapedTextComesBackAsPlainText)
{
    // The runs of spaces are the demanding inputs: escaping turns some of them into entities, and
    // the way back has to make them plain spaces again.
    const QString texts[] = {
        QStringLiteral("a & b"),
        QStringLiteral("<not a tag> \"quoted\" it's"),
        QStringLiteral("two  spaces and   three"),
        QStringLiteral("line one\nline two\r\nline three"),
        QStringLiteral("  leading spaces"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString html = Ext::stringByEscapingForEmbeddingInHTML(text);
        QString expected = text;
        // Both kinds of line ending become the same break tag, so the way back can only give LF.
        expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        EXPECT_EQ(Ext::stringByConvertingHTMLToPlainText(html), expected);
    }
}

TEST(StringExtensions, AbbreviatingAndTrimming)
{
    // The length counts UTF-16 units and includes the three dots: "longer" at 5 keeps two letters.
    // Below 3 the dots still appear in full, so a limit of 1 gives a longer result. The emoji text
    // has 7 units; a limit of 6 leaves room for 3, which would split the pair, so only "ab" is
    // kept.
    struct
    {
        QString text;
        qsizetype length;
        QString expected;
    } const cases[] = {
        {QStringLiteral("short"), 5, QStringLiteral("short")},
        {QStringLiteral("longer"), 5, QStringLiteral("lo...")},
        {QStringLiteral("abcd"), 3, QStringLiteral("...")},
        {QStringLiteral("abcd"), 1, QStringLiteral("...")},
        {QString::fromUtf16(u"ab\U0001F600cde"), 6,
         QString::fromUtf16(u"ab...")}, // never half a surrogate pair
        {QString(), 3, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.length));
        EXPECT_EQ(Ext::abbreviatedStringWithMaximumLength(c.text, c.length), c.expected);
    }

    QString line = QStringLiteral("a,b,");
    // Changes the string in place, and leaves an empty one as it is.
    Ext::trimLastCharacter(line);
    EXPECT_EQ(line, QStringLiteral("a,b"));
    QString empty;
    Ext::trimLastCharacter(empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(StringExtensions, RelativePathFromDirectory)
{
    // One ".." is written for each component of the directory, and a leading slash counts as one:
    // "/a/b" gives three and "a/b" two, while a trailing slash adds none. The surplus step is
    // harmless for absolute directories, since ".." at the root stays at the root.
    struct
    {
        QString directory;
        QString path;
        QString expected;
    } const cases[] = {
        {QStringLiteral("/a/b"), QStringLiteral("/x/y"), QStringLiteral("../../../x/y")},
        {QStringLiteral("/a/b/"), QStringLiteral("/x"), QStringLiteral("../../../x")},
        {QStringLiteral("/"), QStringLiteral("/x"), QStringLiteral("../x")},
        {QStringLiteral("a/b"), QStringLiteral("/x"), QStringLiteral("../../x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        EXPECT_EQ(Ext::relativePathFromDirectoryToAbsolutePath(c.directory, c.path), c.expected);
    }
}

// The inset is taken from both sides, which is why the first result is larger than its text: 100 -
// 41 leaves 59, half is 29.5, floored to 29, and 100 - 2 * 29 gives a width of 42.
TEST(StringExtensions, CentredRectangle)
{
    // Insets are floored, then the rectangle is rounded outward.
    EXPECT_EQ(Ext::centeredTextRect(QRectF(0, 0, 100, 50), QSizeF(41, 11)), QRect(29, 19, 42, 12));
    // An inset of 5 gives 15.5 to 25.5 across; rounding outward makes that 15 to 26, a width of
    // 11. The height starts on whole numbers and stays 10.
    EXPECT_EQ(Ext::centeredTextRect(QRectF(10.5, 0, 20, 20), QSizeF(10, 10)), QRect(15, 5, 11, 10));
    // Text larger than the rectangle spills out on both sides.
    EXPECT_EQ(Ext::centeredTextRect(QRectF(0, 0, 10, 10), QSizeF(30, 10)), QRect(-10, 0, 30, 10));

    QImage image(120, 40, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before dark ones can be looked for.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        Ext::drawCenteredInRect(painter, QStringLiteral("Mmm"), QRectF(0, 0, 120, 40));
    }
    // Starting values outside the image on opposite sides: if no dark pixel is found, right stays
    // below left and the assertion after the loop fails.
    int left = image.width(), right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // Text edges may be smoothed to grey, so only pixels darker than the middle count as
            // ink.
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left) << "nothing was drawn";
    // The middle of the ink should lie near 60, half the width. The tolerance of 4 pixels leaves
    // room for glyph margins, which differ between fonts. Only the horizontal position is checked.
    EXPECT_NEAR((left + right) / 2.0, 60.0, 4.0);
}
