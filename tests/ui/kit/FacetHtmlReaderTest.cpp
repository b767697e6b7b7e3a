/*
 * Compares rewritten HTML with exact expected strings. resolveFontSizes turns percentages and
 * fractional pixels into whole pixels, measuring from the container size that is passed in, while
 * cleanPastedHtml keeps tags and the inline colour but drops other styling. Both must drop
 * scripts, frames, handlers and script links in the same way. wholePixelSize is tested by itself,
 * because its choice of pixel has to survive being written as a percentage and read again. The
 * last test feeds in very deep and very long markup.
 */
#include "ui/kit/FacetHtmlReader.h"

#include <gtest/gtest.h>

#include <cmath>

using lk::FacetHtmlReader;

namespace {

struct Case
{
    // Streamed into the failure message, since the loops go on after a mismatch and the row would
    // otherwise be hard to find.
    const char *what;
    const char *html;
    // Size in pixels from which the outermost percentage is measured; the paste cases put 0 here
    // because cleanPastedHtml takes no container.
    double container;
    const char *expected;
};

// The expected strings also fix the output form: property names in lower case, attributes in
// double quotes, one space after each colon and semicolon. The x delimiter of the raw strings is
// needed because text such as rgb(1, 2, 255)" contains the sequence that would end a plain raw
// string. Nested sizes work from the outside in: 50% of 16 is 8, and 300% of that 8 is 24. In the
// colour row 300 becomes 255, while -1 and the unreadable x become 0.
const Case ResolveCases[] = {
    {"a percentage of the container", R"x(<span style="font-size: 150%">a</span>)x", 16,
     R"x(<span style="font-size: 24px">a</span>)x"},
    {"nested percentages multiply",
     R"x(<span style="font-size: 50%"><span style="font-size: 300%">a</span></span>)x", 16,
     R"x(<span style="font-size: 8px"><span style="font-size: 24px">a</span></span>)x"},
    {"a pixel ancestor stops the walk",
     R"x(<span style="font-size: 50%"><span style="font-size: 20px"><span style="font-size: 150%">a</span></span></span>)x",
     16,
     R"x(<span style="font-size: 8px"><span style="font-size: 20px"><span style="font-size: 30px">a</span></span></span>)x"},
    {"a closed element no longer counts",
     R"x(<span style="font-size: 200%">a</span><span style="font-size: 50%">b</span>)x", 16,
     R"x(<span style="font-size: 32px">a</span><span style="font-size: 8px">b</span>)x"},
    {"void elements do not open",
     R"x(<b style="font-size: 200%">a<br>b<img src="x"><i style="font-size: 50%">c</i></b>)x", 16,
     R"x(<b style="font-size: 32px">a<br>b<img src="x"><i style="font-size: 16px">c</i></b>)x"},
    {"fractional pixels round to the nearest", R"x(<span style="font-size:24.6px">a</span>)x", 16,
     R"x(<span style="font-size: 25px">a</span>)x"},
    {"a percentage rounds to the nearest", R"x(<span style="font-size: 133%">a</span>)x", 16,
     R"x(<span style="font-size: 21px">a</span>)x"},
    {"other declarations stay", R"x(<span style="COLOR: red;font-size:150%; font-weight: bold">a</span>)x",
     16, R"x(<span style="color: red; font-size: 24px; font-weight: bold">a</span>)x"},
    {"stray end tags pass", R"x(a</b><span style="font-size: 200%">b</i>c</span>)x", 10,
     R"x(a</b><span style="font-size: 20px">b</i>c</span>)x"},
    {"single-quoted and bare attributes", R"x(<span style='font-size: 200%' title=x>a</span>)x", 10,
     R"x(<span style="font-size: 20px" title="x">a</span>)x"},
    {"a stray < is text", "a < b <3", 16, "a &lt; b &lt;3"},
    {"rgb components clamp",
     R"x(<span style="color: rgb(300,-1,x)">a</span><i style="color: RGB(1.5, 2, 256)">b</i>)x", 16,
     R"x(<span style="color: rgb(255, 0, 0)">a</span><i style="color: rgb(1, 2, 255)">b</i>)x"},
    {"named colours stay", R"x(<span style="color: red">a</span>)x", 16,
     R"x(<span style="color: red">a</span>)x"},
    {"comments and doctypes go", "<!DOCTYPE html><!-- note -->a<!--StartFragment-->b", 16, "ab"},
};

TEST(FacetHtmlReader, ResolvesNestedSizesToWholePixels)
{
    for (const Case &c : ResolveCases) {
        EXPECT_EQ(FacetHtmlReader::resolveFontSizes(QString::fromUtf8(c.html), c.container),
                  QString::fromUtf8(c.expected))
            << c.what;
    }
}

// Each size that is not a plain px number or a positive percentage, or that
// comes out outside 1-1000 px, is dropped, and what is below it counts from
// the parent's size.
TEST(FacetHtmlReader, DropsBadSizesAndMeasuresFromTheParent)
{
    // 0.5px would round up to 1 but must still go, so the lower limit applies before rounding.
    // 10000% is well formed and fails by its result, 1600 px from a container of 16.
    const char *bad[] = {"abcpx", "px",     "-5px",   "1e9px", "em", "2em",   "12pt",
                         "0px",   "1001px", "0.5px",  "-50%",  "0%", "%",     "abc%",
                         "NaNpx", "infpx",  "0x10px", "large", "",   "10000%"};
    for (const char *size : bad) {
        // The inner 200% tells what the bad size left behind: 32px means it was measured from the
        // container's 16. The percent sign in 200% is not followed by a digit, so arg() replaces
        // nothing but %1.
        const QString html =
            QStringLiteral("<span style=\"font-size: %1\"><span style=\"font-size: 200%\">a</span></span>")
                .arg(QString::fromUtf8(size));
        EXPECT_EQ(FacetHtmlReader::resolveFontSizes(html, 16),
                  QStringLiteral("<span><span style=\"font-size: 32px\">a</span></span>"))
            << size;
    }
    // A percentage that comes out too large is dropped like a bad one.
    EXPECT_EQ(
        FacetHtmlReader::resolveFontSizes(QStringLiteral("<span style=\"font-size: 900px\">"
                                                         "<span style=\"font-size: 200%\">a</span></span>"),
                                          16),
        QStringLiteral("<span style=\"font-size: 900px\"><span>a</span></span>"));
}

TEST(FacetHtmlReader, DropsScriptsFramesHandlersAndScriptLinks)
{
    // The links cover a leading space, mixed case and a colon written as a character reference, so
    // the scheme has to be compared after trimming, case folding and decoding. The <b> inside the
    // last script must not come out as a tag, and the text inside the frame goes with it. The
    // image stays as an element but loses its data: source.
    const QString html = QStringLiteral(
        "<b onclick=\"steal()\" OnMouseOver='x()'>a</b><script>alert(1)</script>"
        "<iframe src=\"http://example.com/\">frame text</iframe><style>b { font-size: 90px }</style>"
        "<a href=\" JavaScript:alert(2)\">l</a><a href=\"javascript&#58;alert(3)\">m</a>"
        "<object data=\"x.swf\"><embed src=\"x.swf\"></object><img src=\"data:image/png;base64,AAAA\">"
        "<SCRIPT type=text/javascript>document.write('<b>')</SCRIPT>z");
    // One expected string can serve both functions because the input has no inline style; its one
    // font size is in the style sheet, which is removed.
    for (const QString &out :
         {FacetHtmlReader::resolveFontSizes(html, 16), FacetHtmlReader::cleanPastedHtml(html)}) {
        EXPECT_EQ(out, QStringLiteral("<b>a</b><a>l</a><a>m</a><img>z"));
    }
}

TEST(FacetHtmlReader, PasteKeepsTagsAndOnlyTheInlineColour)
{
    // Bold is lost when it comes from a style and kept when it comes from a tag. A style attribute
    // with no colour left disappears entirely, and a double quote inside a single-quoted title has
    // to be escaped once the output uses double quotes.
    const Case cases[] = {
        {"bold by style goes, bold by tag stays",
         R"x(<span style="font-weight: bold; color: rgb(1, 2, 3); font-family: Times">x</span><b>y</b>)x", 0,
         R"x(<span style="color: rgb(1, 2, 3)">x</span><b>y</b>)x"},
        {"sizes, backgrounds and margins go",
         R"x(<p style="background: red; margin: 4px; font-size: 30px">t</p>)x", 0, "<p>t</p>"},
        {"attributes other than style stay",
         R"x(<a href="http://x/?a=1&amp;b=2" title='t "q"' style="font-size: 9px">l</a>)x", 0,
         R"x(<a href="http://x/?a=1&amp;b=2" title="t &quot;q&quot;">l</a>)x"},
        {"lists and their items",
         R"x(<ul style="margin-left: 9px"><li style="color: #00ff00; font-size: 20px">a</li></ul>)x", 0,
         R"x(<ul><li style="color: #00ff00">a</li></ul>)x"},
        {"style sheets go with their rules", "<style>p { font-size: 40px }</style><p>a</p>", 0, "<p>a</p>"},
        {"the last colour wins", R"x(<i style="color: red; color: blue">c</i>)x", 0,
         R"x(<i style="color: blue">c</i>)x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FacetHtmlReader::cleanPastedHtml(QString::fromUtf8(c.html)), QString::fromUtf8(c.expected))
            << c.what;
}

// The size read back is the one the writer's truncated percentage came
// from, so that writing a document read from written HTML changes nothing.
TEST(FacetHtmlReader, WholePixelsGiveBackTheWrittenPercentage)
{
    for (const double container : {7.0, 8.0, 12.0, 16.0, 32.0, 70.0, 80.0, 160.0}) {
        for (int pixels = 1; pixels <= 1000; ++pixels) {
            // The small addend keeps a quotient that lands just below a whole percentage through
            // floating-point error from being truncated to the one beneath.
            const double percent = std::trunc(pixels / container * 100.0 + 1e-9);
            // Rounding to the nearest pixel is not enough here. 2 px in 70 is written as 2%, which
            // reads as 1.4 px; the nearest pixel, 1, would be written back as 1%, so the answer
            // has to be 2.
            const int read = FacetHtmlReader::wholePixelSize(percent * container / 100.0, container);
            // Compares percentages rather than pixels because in a container above 100 px several
            // sizes share one: 8 and 9 px in 160 are both written as 5%.
            ASSERT_EQ(std::trunc(read / container * 100.0 + 1e-9), percent)
                << pixels << " px in " << container << " px";
        }
    }
    // Away from written percentages it is the nearest pixel.
    EXPECT_EQ(FacetHtmlReader::wholePixelSize(24.32, 16), 24);
    // An exact half goes up.
    EXPECT_EQ(FacetHtmlReader::wholePixelSize(24.5, 16), 25);
}

TEST(FacetHtmlReader, DeepAndLargeMarkupNeedsNoStack)
{
    // Ten thousand open elements would need as many nested calls in a reader that recursed for
    // each one. Every level is 100% of the one above, so all of them must come out as 16px.
    QString nested;
    for (int k = 0; k < 10000; ++k)
        nested += QStringLiteral("<span style=\"font-size: 100%\">");
    nested += QStringLiteral("x");
    for (int k = 0; k < 10000; ++k)
        nested += QStringLiteral("</span>");
    const QString out = FacetHtmlReader::resolveFontSizes(nested, 16);
    EXPECT_EQ(out.count(QStringLiteral("font-size: 16px")), 10000);

    QString large;
    while (large.size() < 1024 * 1024)
        large += QStringLiteral("<div><b style=\"font-size: 150%\">word</b> &amp; more <i>text</i></div>");
    // Cleaning strips the size and with it the whole style attribute, so each "<b " of the input
    // must return as a bare "<b>".
    EXPECT_EQ(FacetHtmlReader::cleanPastedHtml(large).count(QStringLiteral("<b>")),
              large.count(QStringLiteral("<b ")));
}

} // namespace
