/*
 * Checks the HTML that FacetHtmlWriter produces, mostly by loading a fragment into a fresh
 * QTextDocument and writing it back at the same container size. One table of fragments serves two
 * tests: the first compares the output with the expected text at 16 px, the second feeds the
 * output back in at several sizes and wants it unchanged. The other two tests cover number
 * formatting under another default locale, and formats set through a QTextCursor instead of parsed
 * from HTML.
 */
#include "editor/FacetHtmlWriter.h"

#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using lk::FacetHtmlWriter;

namespace {

// The same container size goes to load and write, so the percentages read and the percentages
// written refer to one base.
QString readAndWrite(const QString &html, double container)
{
    QTextDocument document;
    QFont font;
    font.setPixelSize(int(container));
    document.setDefaultFont(font);
    FacetHtmlWriter::load(document, html, container);
    return FacetHtmlWriter::write(document, container);
}

// Sizes resolve to pixels before they are written: 50% of 16 is 8 px, 300% of that is 24 px, and
// 24 / 16 gives 150%. Pixels are whole, so 133% is 21.28 px, kept as 21, and 21 / 16 is written as
// 131%.
struct Case
{
    const char *what;
    const char *html;
    const char *written; // at a 16 px container
};

// Fragments as the other editions and older libraries store them.
const Case Fragments[] = {
    {"nothing", "", ""},
    {"bare text", "plain text", "plain text"},
    {"escaped text", "a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
    {"lines", "first<div>second</div>", "first<div>second</div>"},
    {"an empty line", "first<div><br></div><div>third</div>", "first<div><br></div><div>third</div>"},
    {"an empty first line", "<div><br></div><div>second</div>", "<div><br></div><div>second</div>"},
    {"a lone div", "<div>only</div>", "only"},
    {"paragraphs", "<p>para</p><p>two</p>", "para<div>two</div>"},
    {"style tags", "<b>bold</b> and <i>it</i> <u>u</u>", "<b>bold</b> and <i>it</i> <u>u</u>"},
    {"nested style tags", "<b>bo<i>th</i></b>", "<b>bo<i>th</i></b>"},
    {"150 percent", R"x(<span style="font-size: 150%">big</span>)x",
     R"x(<span style="font-size: 150%">big</span>)x"},
    {"pixels", R"x(<span style="font-size: 24px">px</span>)x",
     R"x(<span style="font-size: 150%">px</span>)x"},
    {"300 percent of 50 percent",
     R"x(<span style="font-size: 50%">s<span style="font-size: 300%">n</span></span>)x",
     R"x(<span style="font-size: 50%">s</span><span style="font-size: 150%">n</span>)x"},
    {"a percentage off the pixel grid", R"x(<span style="font-size: 133%">odd</span>)x",
     R"x(<span style="font-size: 131%">odd</span>)x"},
    {"colour", R"x(<span style="color: rgb(255, 0, 0)">red</span>)x",
     R"x(<span style="color: rgb(255, 0, 0)">red</span>)x"},
    {"colour and size", R"x(<span style="font-size: 200%; color: #010203">cs</span>)x",
     R"x(<span style="color: rgb(1, 2, 3); font-size: 200%">cs</span>)x"},
    {"a colour out of range, clamped", R"x(<span style="color: rgb(300,-1,x)">c</span>)x",
     R"x(<span style="color: rgb(255, 0, 0)">c</span>)x"},
    {"a named colour", R"x(<span style="color: red">r</span>)x",
     R"x(<span style="color: rgb(255, 0, 0)">r</span>)x"},
    {"an unreadable colour is none", R"x(<span style="color: nonsense(1)">n</span>)x", "n"},
    {"a font tag's colour", R"x(<font color="#00ff00">green</font>)x",
     R"x(<span style="color: rgb(0, 255, 0)">green</span>)x"},
    {"a bullet list", "x<ul><li>a</li><li>b</li></ul><div>y</div>",
     "x<ul><li>a</li><li>b</li></ul><div>y</div>"},
    {"a numbered list with an empty item", "<ol><li>one</li><li><br></li></ol>",
     "<ol><li>one</li><li><br></li></ol>"},
    {"a link", R"x(<a href="http://example.com/?a=1&amp;b=2">link</a> after)x",
     R"x(<a href="http://example.com/?a=1&amp;b=2">link</a> after)x"},
    {"a bold link", R"x(<a href="https://e.org/"><b>l</b>k</a>)x",
     R"x(<a href="https://e.org/"><b>l</b>k</a>)x"},
    {"spaces HTML would fold", "a &nbsp;b&nbsp;", "a &nbsp;b&nbsp;"},
    {"a line break", "line<br>break", "line<br>break"},
    {"a line break at the end", "end<br><br><div>next</div>", "end<br><br><div>next</div>"},
    {"an image is not text", R"x(a<img src="x.png">b)x", "ab"},
};

TEST(FacetHtmlWriter, WritesTheFragmentGrammar)
{
    // EXPECT_EQ does not stop the loop, so one run reports each failing row, named by its what
    // text.
    for (const Case &c : Fragments)
        EXPECT_EQ(readAndWrite(QString::fromUtf8(c.html), 16), QString::fromUtf8(c.written)) << c.what;
}

// write(read(write(x))) == write(x), for every fragment and container size
// (80 px is step 500 of 16; 7 and 13 put sizes off the percent grid).
TEST(FacetHtmlWriter, WrittenHtmlIsAFixedPoint)
{
    // These have no expected text of their own, only the demand that a second pass changes
    // nothing. At 16 px, 103% is 16.48 px and 97% is 15.52 px, both less than a pixel away from
    // the container size.
    QStringList extra = {
        QStringLiteral("tab\tand  two  spaces "),
        QStringLiteral(" leading space"),
        QStringLiteral("<span style=\"font-size: 103%\">a</span><span style=\"font-size: 97%\">b</span>"),
        QStringLiteral("<span style=\"font-size: 83px\">a</span><span style=\"font-size: 7px\">b</span>"),
        QStringLiteral("<ul><li><b>x</b></li></ul><ol><li>y</li></ol>"),
    };
    for (const Case &c : Fragments)
        extra.append(QString::fromUtf8(c.html));
    for (const double container : {16.0, 80.0, 7.0, 13.0, 32.0}) {
        for (const QString &html : extra) {
            // The first output is the reference, not html, because the input may be spelled
            // differently from what the writer produces.
            const QString once = readAndWrite(html, container);
            EXPECT_EQ(readAndWrite(once, container), once)
                << html.toStdString() << " in " << container << " px";
        }
    }
}

// Sizes and colours are numbers in the C locale whatever the person's.
TEST(FacetHtmlWriter, NumbersIgnoreTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 600 / 16 is 3750%, a number of four digits, which German formatting could write with a group
    // separator.
    const QString written = readAndWrite(
        QStringLiteral("<span style=\"font-size: 600px; color: rgb(200, 100, 50)\">g</span>"), 16);
    // The default locale is shared by the whole process, so it is put back before later tests run.
    QLocale::setDefault(previous);
    EXPECT_EQ(written, QStringLiteral("<span style=\"color: rgb(200, 100, 50); font-size: 3750%\">g</span>"));
}

// What the person types in: formats set on the document, not read from HTML.
TEST(FacetHtmlWriter, WritesEditedFormats)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat big;
    big.setProperty(QTextFormat::FontPixelSize, 40);
    big.setForeground(QColor(12, 34, 56));
    cursor.insertText(QStringLiteral("a<b"), big);
    QTextCharFormat plain;
    // The format is passed explicitly because insertText without one would carry on with the big,
    // coloured format before the cursor.
    cursor.insertText(QStringLiteral(" & "), plain);
    cursor.insertBlock();
    // The second break leaves an empty block between the two texts, which must come out as a div
    // holding only a br.
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("third"), plain);
    EXPECT_EQ(
        FacetHtmlWriter::write(document, 16),
        QStringLiteral("<span style=\"color: rgb(12, 34, 56); font-size: 250%\">a&lt;b</span> &amp;&nbsp;"
                       "<div><br></div><div>third</div>"));
}

} // namespace
