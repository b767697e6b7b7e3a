/*
 * Checks how slides are laid out and drawn by rendering them to images in memory and then looking
 * at colours, pixel counts and sizes. The helpers make facets and picture files, and a test passes
 * the facets to a view, renders it, and uses the rectangles of the view's current layout to know
 * where to look. Those rectangles belong to the last layout, so they are read after rendering, or
 * after a direct call to layout(). Some tests skip the view and put the text document or the
 * picture reader to work directly. Pixel checks use tolerances and minimum counts where smoothing
 * of edges or JPEG coding can shift a colour.
 */
#include "support/HostilePictures.h"
#include "ui/kit/slides/LKSlideView.h"
#include "ui/kit/slides/SlideImages.h"
#include "ui/kit/slides/SlidePageStyle.h"
#include "ui/kit/slides/SlideTextDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lk {
namespace {

// Strong in one channel and zero in the others, so pixels of a test picture can't be mistaken for
// the text colour, the paper or the slide backgrounds used here.
const QColor Red(230, 0, 0);

// A folder of pictures made for the test.
struct Pictures
{
    // A constructor can't use the ASSERT macros, which return from the function, so a folder that
    // could not be made is reported but the test goes on.
    Pictures() { EXPECT_TRUE(folder.isValid()); }
    // The format is passed on to save() explicitly, so the name's suffix doesn't choose it: a
    // caller writing a JPEG has to say so, not just end the name in .jpg.
    QString solid(const QString &name, const QSize &size, const QColor &color, const char *format = "PNG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // Writes the data as it is, so the suffix may disagree with the content. The QFile closes when
    // the method returns, which puts the bytes on disk before the caller uses the path.
    QString bytes(const QString &name, const QByteArray &data)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    // Deletes the folder with its files when it is destroyed, so the returned paths are good only
    // while the Pictures object lives.
    QTemporaryDir folder;
};

// The font is fixed so that measurements don't hang on a default. The colour has 100 more blue
// than red, which lets tests tell this text from black or grey by comparing the two channels.
LKSlideFacet text(const QString &html, const QString &role = {})
{
    LKSlideFacet facet;
    facet.setHtmlText(html);
    facet.setRole(role);
    facet.setFontFamily(QStringLiteral("DejaVu Sans"));
    facet.setTextColor(QColor(20, 20, 120));
    return facet;
}

// The area is in image pixels, which equal slide units only when the picture was rendered at ratio
// 1. It is clipped to the image first, so callers may pass a rectangle that reaches beyond it; one
// wholly outside counts 0.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &match)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <=
    // here; an empty rectangle has bottom() below top() and the loop doesn't run.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Compares channel by channel and ignores alpha. With the default tolerance (220, 5, 5) is near
// (230, 0, 0), the differences being 10, 5 and 5, while (215, 0, 0) is not, being 15 away in red.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Lays out before drawing, so that after a change of facets or appearance both the image and the
// view's currentLayout() reflect it.
QImage render(LKSlideView &view, double ratio = 1)
{
    view.layout();
    return view.renderImage(ratio);
}

// The IHDR of a PNG that claims 30000 x 30000 pixels, its data cut short.
QByteArray hugePngHeader()
{
    // The CRC-32 that PNG chunks carry, worked out bit by bit. It has to be right, or a reader
    // could turn the picture down for a damaged header and its claimed size would never be put to
    // the test.
    const auto crc = [](const QByteArray &data) {
        quint32 c = 0xffffffffu;
        for (char byte : data) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores numbers with the highest byte first: the shifts are 24, 16, 8 and 0, so 30000,
    // which is 0x7530, becomes 00 00 75 30.
    const auto be = [](quint32 v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    // The length 5 is needed because the literal holds zero bytes, at the first of which a plain C
    // string would end. Two 4-byte sizes and these 5 make the 13 bytes announced as the chunk's
    // length.
    QByteArray ihdr = QByteArray("IHDR") + be(30000) + be(30000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The checksum covers the chunk's type and data but not its length. The IDAT chunk announces
    // 100 bytes and only 20 follow.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr)) + be(100) + QByteArray("IDAT") +
           QByteArray(20, '\x78');
}

TEST(SlideView, TheThreeAppearances)
{
    Pictures pictures;
    // Role, background and picture are all set on this one facet, so each appearance can be
    // checked for what it keeps and what it drops.
    LKSlideFacet prompt = text(QStringLiteral("<b>Capital</b> of France?"), QStringLiteral("Question"));
    prompt.setBackgroundColor(QColor(250, 240, 200));
    prompt.setImageSource(pictures.solid(QStringLiteral("red.png"), QSize(200, 150), Red));
    LKSlideFacet answer = text(QStringLiteral("Paris"), QStringLiteral("Answer"));
    LKSlideView view(QSizeF(800, 600));
    view.setSlideFacets({prompt, answer});
    view.setFirstRoleOfNextSlide(QStringLiteral("Question"));

    const QImage screen = render(view);
    ASSERT_EQ(screen.size(), QSize(800, 600));
    EXPECT_TRUE(near(screen.pixelColor(3, 3), QColor(250, 240, 200))) << "the first facet's background";
    // value(0) gives an empty rectangle when there is no picture, and the ASSERT then stops the
    // test before a meaningless point is sampled.
    const QRectF picture = view.currentLayout().mediaRects.value(0);
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(near(screen.pixelColor(picture.center().toPoint()), Red));
    const QRect promptText = view.currentLayout().rows[0].textRect.toAlignedRect();
    // The wide tolerance of 40 takes in pixels that smoothing has blended a little with the
    // background; asking for more than 20 of them leaves room for differences in glyph shapes.
    EXPECT_GT(countPixels(screen, promptText, [](QColor c) { return near(c, QColor(20, 20, 120), 40); }), 20)
        << "text in the facet's colour";
    EXPECT_EQ(view.mediaRectStrings(), QStringList{SlideLayout::rectString(picture)});

    // The picture and text rectangles measured on screen are used again for this image, so the
    // checks also rely on both staying in place when the appearance goes from 0 to 1.
    view.setSlideAppearance(1);
    const QImage bordered = render(view);
    EXPECT_TRUE(near(bordered.pixelColor(0, 300), SlidePageStyle::printBorderColor()));
    EXPECT_TRUE(near(bordered.pixelColor(5, 300), Qt::white));
    EXPECT_TRUE(near(bordered.pixelColor(picture.center().toPoint()), Red)) << "pictures stay";
    // Text left in its own colour would have blue 100 above red and be counted; black text
    // smoothed onto white gives greys, whose channels are equal.
    EXPECT_EQ(countPixels(bordered, promptText, [](QColor c) { return c.blue() > c.red() + 30; }), 0)
        << "all text black";
    // Dark pixels must be there as well, since the count of zero above would also hold if no text
    // were drawn.
    EXPECT_GT(countPixels(bordered, promptText, [](QColor c) { return c.red() < 60; }), 20);

    view.setSlideAppearance(2);
    const QImage plain = render(view);
    EXPECT_TRUE(near(plain.pixelColor(0, 300), Qt::white));
    EXPECT_EQ(countPixels(plain, plain.rect(), [](QColor c) { return near(c, Red, 30); }), 0)
        << "no pictures";
    EXPECT_TRUE(view.mediaRectStrings().isEmpty());
    // The area must be exactly white, without tolerance. The same area of the screen image is
    // checked next, to show that the label does appear there when it isn't hidden.
    EXPECT_EQ(countPixels(plain, SlidePageStyle::nextRoleRect(QSizeF(800, 600)).toAlignedRect(),
                          [](QColor c) { return c != QColor(Qt::white); }),
              0)
        << "role labels hidden";
    EXPECT_GT(countPixels(screen, SlidePageStyle::nextRoleRect(QSizeF(800, 600)).toAlignedRect(),
                          [](QColor c) { return c.red() < 200; }),
              10)
        << "role label shown on screen";
}

TEST(SlideView, AFacetNotYetRevealedDrawsNothing)
{
    LKSlideView view(QSizeF(600, 400));
    const QList<LKSlideFacet> facets{text(QStringLiteral("Prompt")), text(QStringLiteral("ANSWER ANSWER"))};
    view.setSlideFacets(facets);
    EXPECT_EQ(view.numberOfVisibleFacets(), 2);
    // The count is lowered and then an equal list is set, because setting facets is what could
    // bring the count back to 2.
    view.setNumberOfVisibleFacets(1);
    view.setSlideFacets(facets);
    EXPECT_EQ(view.numberOfVisibleFacets(), 1) << "the same list keeps the count";
    const QImage hidden = render(view);
    // The hidden facet still has a row in the layout, which is what makes it possible to look at
    // its place. The inset of 2 pixels keeps the row's edges out of the count.
    const QRect answerRow = view.currentLayout().rows[1].rect.toAlignedRect().adjusted(2, 2, -2, -2);
    // Taken while the answer is hidden, so it is the bare background; the same colour then serves
    // to find the ink once the answer is shown.
    const QColor background = hidden.pixelColor(answerRow.center());
    EXPECT_EQ(countPixels(hidden, answerRow, [&](QColor c) { return c != background; }), 0);
    view.setNumberOfVisibleFacets(2);
    const QImage shown = render(view);
    EXPECT_GT(countPixels(shown, answerRow, [&](QColor c) { return c != background; }), 20);
    QList<LKSlideFacet> other = facets;
    other.append(text(QStringLiteral("x")));
    view.setSlideFacets(other);
    EXPECT_EQ(view.numberOfVisibleFacets(), 3) << "another list resets the count";
}

TEST(SlideView, GradedChoicesAndBadges)
{
    QList<LKSlideFacet> facets{text(QStringLiteral("Pick one"))};
    // Row 0 is the prompt, so choice i sits in row i + 1: row 1 is correct, row 3 is the user's
    // wrong pick and row 2 is neither.
    for (int i = 0; i < 3; ++i) {
        LKSlideFacet choice = text(QStringLiteral("Option"));
        choice.setChoiceIndex(i);
        choice.setIsCorrectChoice(i == 0);
        choice.setIsUsersChoice(i == 2);
        facets.append(choice);
    }
    LKSlideView view(QSizeF(800, 600));
    view.setSlideFacets(facets);
    view.setHasBeenGraded(true);
    const QImage image = render(view);
    const auto &rows = view.currentLayout().rows;
    // The point, 10 pixels in from the top right corner, has to fall on the row's fill and not on
    // ink, because two rows are compared below for exactly equal colours.
    const auto inside = [&](int row) {
        const QRectF r = rows[row].rect;
        return QPoint(int(r.right() - 10), int(r.top() + 10));
    };
    EXPECT_GT(image.pixelColor(inside(1)).green(), image.pixelColor(inside(1)).red() + 20)
        << "correct: green";
    EXPECT_GT(image.pixelColor(inside(3)).red(), image.pixelColor(inside(3)).green() + 20) << "wrong: red";
    EXPECT_EQ(image.pixelColor(inside(2)), image.pixelColor(inside(0))) << "others unchanged";
    // Badge A: its blue disc in the first choice's row.
    const QRect badge = rows[1].choiceBadgeRect.toAlignedRect();
    EXPECT_GT(countPixels(image, badge, [](QColor c) { return c.blue() > 120 && c.red() < 90; }), 100);
    // Indexes start at 0, so 4 is the fifth choice and still has a badge; 5 is past the end and
    // gives a null picture.
    EXPECT_FALSE(SlideImages::choiceBadge(4).isNull());
    EXPECT_TRUE(SlideImages::choiceBadge(5).isNull());
}

TEST(SlideView, HostileHtmlRunsNothingAndReadsNoFile)
{
    Pictures pictures;
    // A real, readable picture in a colour that is easy to find: if it doesn't show up, it was
    // refused, not merely absent.
    const QString local = pictures.solid(QStringLiteral("secret.png"), QSize(300, 300), Red);
    // arg() replaces each %1, so the same picture is offered as a bare path, as a file URL and as
    // a table background.
    const QString html = QStringLiteral("<script>document.write('x')</script><p onclick=\"alert(1)\">Safe "
                                        "<a href=\"javascript:alert(2)\">link</a></p>"
                                        "<img src=\"%1\"><img src=\"file://%1\"><img src=\"/etc/passwd\">"
                                        "<img src=\"http://127.0.0.1:9/x.png\">"
                                        "<table background=\"%1\"><tr><td>cell</td></tr></table>")
                             .arg(local);
    SlideTextDocument document;
    document.setFacetText(html, 18, QStringLiteral("DejaVu Sans"), Qt::AlignLeft);
    EXPECT_FALSE(document.toPlainText().contains(QStringLiteral("document.write")));
    EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("Safe link")));
    // A picture in a text document is a character with an image format, so this walk would find an
    // img element that was kept even if its pixels had failed to load.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
        }
    }
    // Asks the document for the picture by its URL, the lookup that drawing an image would go
    // through, so a loader that still reads local files is caught even with no image in the text.
    EXPECT_TRUE(
        test::noPixelsLoaded(document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(local))));

    // The same text once more through the whole view, where red pixels would betray the picture by
    // whatever route it came in.
    LKSlideView view(QSizeF(800, 600));
    view.setSlideFacets({text(html)});
    const QImage image = render(view);
    EXPECT_EQ(countPixels(image, image.rect(), [](QColor c) { return near(c, Red, 30); }), 0);
}

TEST(SlideView, BadPicturesAreLeftOutAndMemoryStaysBounded)
{
    Pictures pictures;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The pixels are left unset because only the first bytes of this file are used.
        QImage(400, 300, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // The order matters, as entries 1, 3 and 4 are picked out by index further down. The truncated
    // file keeps 60 bytes: signature and header chunk take 8 + 25 = 33, so the size can be read
    // but the picture is incomplete.
    const QStringList bad{
        pictures.folder.filePath(QStringLiteral("missing.png")),
        pictures.bytes(QStringLiteral("truncated.png"), png.left(60)),
        pictures.bytes(QStringLiteral("text.png"), "not a picture at all"),
        pictures.bytes(QStringLiteral("huge.png"), hugePngHeader()),
        pictures.bytes(QStringLiteral("vector.png"), "<svg xmlns='http://www.w3.org/2000/svg' width='40' "
                                                     "height='40'><rect width='40' height='40' fill='red'/></svg>"),
    };
    for (const QString &path : bad) {
        // Put this way round, the check accepts a null picture, whose width is 0, as well as a
        // partly decoded one, as long as it keeps within the width asked for.
        EXPECT_FALSE(SlideImages::readPicture(path, QSize(400, 300)).width() > 400) << path.toStdString();
        LKSlideFacet facet = text(QStringLiteral("Still drawn"));
        facet.setImageSource(path);
        LKSlideView view(QSizeF(640, 480));
        view.setSlideFacets({facet});
        const QImage image = render(view);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // A bad picture must not take the facet's text down with it.
        EXPECT_GT(countPixels(image, view.currentLayout().rows[0].textBox.toAlignedRect(),
                              [](QColor c) { return c.red() < 100; }),
                  10)
            << path.toStdString();
    }
    EXPECT_FALSE(SlideImages::pictureSize(bad[3]).isValid()) << "30000 x 30000 is refused before decoding";
    EXPECT_TRUE(SlideImages::readPicture(bad[3], QSize(100, 100)).isNull());
    EXPECT_TRUE(SlideImages::readPicture(bad[4], QSize(100, 100)).isNull()) << "no vector picture is drawn";
    // A decoder may refuse a cut file or return the part it has; both are accepted, but what comes
    // back must still keep to the size asked for.
    EXPECT_TRUE(SlideImages::readPicture(bad[1], QSize(100, 100)).isNull() ||
                SlideImages::readPicture(bad[1], QSize(100, 100)).width() <= 100);

    // A large JPEG is decoded at the size it is drawn.
    const QString photo = pictures.solid(QStringLiteral("photo.jpg"), QSize(1600, 1200), Red, "JPEG");
    // 1600 x 1200 fitted into 200 x 200 is scaled by 1/8, the smaller of 200/1600 and 200/1200,
    // giving 200 x 150 with the proportions kept.
    EXPECT_EQ(SlideImages::readPicture(photo, QSize(200, 200)).size(), QSize(200, 150));
}

TEST(SlideView, TextSizesFontsAndShrinking)
{
    // Percentages of the facet's size, 18 px for an unknown scale step.
    SlideTextDocument document;
    document.setFacetText(QStringLiteral("a<span style=\"font-size:150%\">b</span>"), 18,
                          QStringLiteral("No Such Family"), Qt::AlignLeft);
    EXPECT_EQ(document.defaultFont().family(), SlidePageStyle::defaultFontFamily());
    EXPECT_EQ(document.defaultFont().pixelSize(), 18);
    QList<int> sizes;
    // A fragment is a run of characters with one format, so "a" and "b" come out separately and
    // both sizes are listed.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        sizes.append(it.fragment().charFormat().font().pixelSize());
    EXPECT_TRUE(sizes.contains(27)) << "150% of 18";
    // QTextDocument starts with a margin of its own; at 0 the document's measured size is that of
    // the text alone.
    EXPECT_EQ(document.documentMargin(), 0);

    LKSlideFacet scaled = text(QStringLiteral("Word"));
    scaled.setTextScale(999);
    LKSlideView view(QSizeF(800, 600));
    view.setSlideFacets({scaled});
    view.layout();
    EXPECT_EQ(view.currentLayout().rows[0].fontSize, 18);

    // An unknown family draws as the default one.
    LKSlideFacet unknown = text(QStringLiteral("Same picture"));
    unknown.setFontFamily(QStringLiteral("No Such Family"));
    // Copied from the other facet so that the two differ in nothing but the family, which lets the
    // whole images be compared for equality.
    LKSlideFacet known = unknown;
    known.setFontFamily(SlidePageStyle::defaultFontFamily());
    LKSlideView a(QSizeF(400, 300)), b(QSizeF(400, 300));
    a.setSlideFacets({unknown});
    b.setSlideFacets({known});
    EXPECT_EQ(render(a), render(b));

    // 10,000 words end at 1 px, the tuck slits showing.
    QString words;
    // At 15 characters a word this makes 150,000 characters for a slide of 400 x 300 = 120,000
    // pixels, so no font size can make it fit.
    for (int i = 0; i < 10000; ++i)
        words += QStringLiteral("photosynthesis ");
    LKSlideView longText(QSizeF(400, 300));
    longText.setSlideFacets({text(words)});
    const QImage image = render(longText);
    EXPECT_EQ(longText.currentLayout().rows[0].fontSize, 1);
    EXPECT_TRUE(longText.currentLayout().textOverflows);
    // Text that still does not fit is cut at its box: none of it below.
    const QRectF box = longText.currentLayout().rows[0].textBox;
    // Starts a full pixel under the rounded-up edge, so a smoothed last row isn't counted: a box
    // ending at 250.3 gives 252. The height runs past the slide, which countPixels clips.
    const QRect below(0, int(std::ceil(box.bottom())) + 1, 400, 300);
    // (Only the text is bluish: the background, the slits and their edges
    // all have less blue than red.)
    const auto ink = [](QColor c) { return c.blue() > c.red(); };
    // Shows first that the colour test does find this text, which gives the zero count below the
    // box its meaning.
    EXPECT_GT(countPixels(image, box.toAlignedRect(), ink), 100);
    EXPECT_EQ(countPixels(image, below, ink), 0) << "overflowing text is clipped to its box";
    const QLineF slit = SlidePageStyle::tuckSlits(QSizeF(400, 300)).first();
    // The slit is a line whose ends may come in either order; normalized() makes width and height
    // non-negative, and the aligned rectangle grows to whole pixels.
    const QRect aroundSlit = QRectF(slit.p1(), slit.p2()).normalized().toAlignedRect();
    EXPECT_GT(countPixels(image, aroundSlit, [](QColor c) { return c.red() < 120; }), 3) << "a slit is drawn";
    // The counterpart on a slide of the same size, so the area measured for the slit above can be
    // used unchanged.
    LKSlideView fitting(QSizeF(400, 300));
    fitting.setSlideFacets({text(QStringLiteral("short"))});
    const QImage calm = render(fitting);
    EXPECT_FALSE(fitting.currentLayout().textOverflows);
    EXPECT_EQ(countPixels(calm, aroundSlit, [](QColor c) { return c.red() < 120; }), 0)
        << "no slits without overflow";
}

// Text without markup skips the HTML reader and must read and measure as
// the reader would make it: runs of the white space HTML folds become one
// space. A no-break space, an entity or a tag keeps the reader.
TEST(SlideView, PlainTextReadsAsItsHtmlWould)
{
    // Doubled spaces, line breaks and tabs alone don't call for the reader, since the plain path
    // folds them itself.
    EXPECT_TRUE(SlideTextDocument::isPlainText(u"Paris  is\n the\tcapital"));
    EXPECT_FALSE(SlideTextDocument::isPlainText(u"a\u00A0 b"));
    EXPECT_FALSE(SlideTextDocument::isPlainText(u"fish &amp; chips"));
    EXPECT_FALSE(SlideTextDocument::isPlainText(u"<b>bold</b>"));
    // The cases are white space at both ends and in the middle, a single character, and a text
    // long enough to wrap at the 200 given below.
    const QStringList texts = {QStringLiteral("  Paris  is\n the\tcapital  of France "), QStringLiteral("x"),
                               QStringLiteral("a long line that wraps at the width given to it, twice over "
                                              "and more, so that it takes several lines")};
    for (const QString &text : texts) {
        SlideTextDocument plain;
        plain.setFacetText(text, 18, QStringLiteral("DejaVu Sans"), Qt::AlignHCenter);
        SlideTextDocument html;
        // The same text through the reader: a span changes nothing else.
        html.setFacetText(QStringLiteral("<span>") + text + QStringLiteral("</span>"), 18,
                          QStringLiteral("DejaVu Sans"), Qt::AlignHCenter);
        EXPECT_EQ(plain.toPlainText(), html.toPlainText()) << text.toStdString();
        // Both are laid out at the same width before they are measured, because size and ideal
        // width depend on the layout.
        plain.layOutAtWidth(200);
        html.layOutAtWidth(200);
        EXPECT_EQ(plain.size(), html.size()) << text.toStdString();
        EXPECT_EQ(plain.idealWidth(), html.idealWidth()) << text.toStdString();
        // Alignment is an argument of its own and not part of the text, so the path without the
        // reader must apply it too.
        EXPECT_EQ(plain.defaultTextOption().alignment(), Qt::AlignHCenter);
    }
}

TEST(SlideView, RatiosPrintersAndDegenerateSlides)
{
    LKSlideView view(QSizeF(400, 300));
    view.setSlideFacets({text(QStringLiteral("Sharp"))});
    // The ratio multiplies the pixels and not the slide: 400 x 300 units at 2 give 800 x 600
    // pixels, and the image carries the ratio so that it still shows at its logical size.
    const QImage twice = render(view, 2);
    EXPECT_EQ(twice.size(), QSize(800, 600));
    EXPECT_EQ(twice.devicePixelRatio(), 2);

    // A paged device as printing uses it.
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("slide.pdf"));
    {
        // The painter is declared after the writer and so is destroyed first; both are gone at the
        // end of the block, which finishes the file before its size is read.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        // One factor, taken from the width, serves both axes, so the 400 units of the slide span
        // the page and its proportions are kept.
        painter.scale(writer.width() / 400.0, writer.width() / 400.0);
        view.draw(painter);
    }
    EXPECT_GT(QFileInfo(pdf).size(), 1000);

    // A view that was given no facets still draws its background, and nothing else.
    LKSlideView empty(QSizeF(300, 200));
    const QImage background = render(empty);
    EXPECT_EQ(countPixels(background, background.rect(),
                          [](QColor c) { return c != SlidePageStyle::defaultBackgroundColor(); }),
              0);
    // A slide without area has no pixels to draw on, so rendering gives a null image even though a
    // facet is set.
    LKSlideView none(QSizeF(0, 0));
    none.setSlideFacets({text(QStringLiteral("x"))});
    EXPECT_TRUE(render(none).isNull());
}

TEST(SlideView, DrawingLeavesThePainterAsItWasAndSkipsAKnownUnderlyingColour)
{
    // What the image really holds before drawing, whatever colour the view is told is there. Since
    // no case names this green, finding it in the corner proves that the background was skipped.
    const QColor underneath(0, 200, 0);
    struct Case
    {
        const char *what;
        int appearance;
        QColor underlying;
        QColor corner; // what the slide's corner shows after drawing
    };
    const QList<Case> cases = {
        {"nothing known underneath: the background is painted", 2, QColor(), Qt::white},
        {"white paper under a white print slide: not painted again", 2, Qt::white, underneath},
        {"another colour underneath: painted", 2, Qt::black, Qt::white},
        {"white paper under a screen slide: its own colour painted", 0, Qt::white,
         SlidePageStyle::defaultBackgroundColor()},
    };
    for (const Case &c : cases) {
        LKSlideView view(QSizeF(400, 300));
        view.setSlideAppearance(c.appearance);
        view.setUnderlyingColor(c.underlying);
        view.setSlideFacets({text(QStringLiteral("Sharp"), QStringLiteral("Role"))});
        view.layout();
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(underneath);
        QPainter painter(&image);
        // Pen, brush and font all differ from those of a new painter, so a view that resets them
        // to defaults is caught just like one that leaves its own behind.
        painter.setPen(QPen(Qt::red, 3));
        painter.setBrush(Qt::blue);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(31);
        painter.setFont(font);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        // Read back after both hints are switched off, so the later comparison covers the full set
        // and not just these two.
        const QPainter::RenderHints hints = painter.renderHints();
        view.draw(painter);
        EXPECT_EQ(painter.pen(), QPen(Qt::red, 3)) << c.what;
        EXPECT_EQ(painter.brush(), QBrush(Qt::blue)) << c.what;
        EXPECT_EQ(painter.font(), font) << c.what;
        EXPECT_EQ(painter.renderHints(), hints) << c.what;
        EXPECT_TRUE(painter.transform().isIdentity()) << c.what;
        // Ends painting before the image's pixels are read.
        painter.end();
        EXPECT_EQ(image.pixelColor(2, 2), c.corner) << c.what;
        const QRect textRect = view.currentLayout().rows[0].textRect.toAlignedRect();
        // Only red and green are tested, so black text and the facet's own (20, 20, 120) both
        // count, while the green underneath, at 200, does not.
        EXPECT_GT(countPixels(image, textRect, [](QColor p) { return p.red() < 80 && p.green() < 80; }), 20)
            << c.what << ": the text is drawn";
    }
}

// A picture says it has no alpha only when nothing of it can be seen
// through, and its pixels are those drawn on a transparent image.
TEST(SlideView, APictureIsOpaqueOnlyWhereItsBackgroundCoversIt)
{
    struct Case
    {
        const char *name;
        QColor background; // of the first facet; invalid: the page's own
        QSizeF size;
        double ratio;
        bool opaque;
    };
    // An alpha of 128 out of 255 lets about half of what lies behind through. A width of 200.5
    // doesn't end on a pixel's edge, so the background can't cover the last column fully and the
    // picture has to keep its alpha.
    const Case cases[] = {
        {"the page's own colour", QColor(), QSizeF(200, 150), 1, true},
        {"a facet's opaque colour, twice the pixels", QColor(30, 120, 60), QSizeF(200, 150), 2, true},
        {"a translucent colour", QColor(30, 120, 60, 128), QSizeF(200, 150), 1, false},
        {"a fraction of a pixel left uncovered", QColor(), QSizeF(200.5, 150), 1, false},
    };
    for (const Case &c : cases) {
        LKSlideFacet facet = text(QStringLiteral("Seen through?"));
        facet.setBackgroundColor(c.background);
        LKSlideView view(c.size);
        view.setSlideFacets({facet});
        const QImage picture = render(view, c.ratio);
        ASSERT_FALSE(picture.isNull()) << c.name;
        EXPECT_EQ(picture.hasAlphaChannel(), !c.opaque) << c.name;
        EXPECT_EQ(picture.devicePixelRatio(), c.ratio) << c.name;

        // Same size and ratio as the rendered picture, so that draw() places everything on the
        // same pixels.
        QImage drawn(picture.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(c.ratio);
        // A new QImage holds undefined pixels, so it has to be cleared before anything translucent
        // is drawn over it.
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            view.draw(painter);
        }
        // Images of different formats compare as unequal, and an opaque picture has a format
        // without alpha, so it is converted first.
        EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawn) << c.name;
    }
}

// A small landscape for the sample slide.
QImage landscape(const QSize &size, const QColor &sky, const QColor &land)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, sky.lighter(140));
    gradient.setColorAt(1, sky);
    // Covers the whole image, which matters because its pixels are undefined until something is
    // painted on them.
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 214, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.3), size.height() * 0.12,
                        size.height() * 0.12);
    painter.setBrush(land);
    QPolygonF hills;
    // The outline begins and ends in the bottom corners, so closing it runs along the lower edge
    // and fills everything under the ridge.
    hills << QPointF(0, size.height()) << QPointF(0, size.height() * 0.7)
          << QPointF(size.width() * 0.3, size.height() * 0.5)
          << QPointF(size.width() * 0.6, size.height() * 0.72) << QPointF(size.width(), size.height() * 0.55)
          << QPointF(size.width(), size.height());
    painter.drawPolygon(hills);
    return image;
}

// One graded multiple-choice slide with a picture and a movie poster, in
// each appearance. With LARKSPAN_SLIDE_IMAGES naming a folder, the three
// pictures are written there (the README shows them).
TEST(SlideView, ASampleSlideInEachAppearance)
{
    Pictures pictures;
    const QString photo = pictures.folder.filePath(QStringLiteral("valley.jpg"));
    ASSERT_TRUE(landscape(QSize(640, 420), QColor(90, 150, 220), QColor(70, 140, 60)).save(photo, "JPEG"));
    const QString poster = pictures.folder.filePath(QStringLiteral("poster.png"));
    ASSERT_TRUE(landscape(QSize(480, 300), QColor(230, 140, 80), QColor(90, 70, 60)).save(poster, "PNG"));

    LKSlideFacet prompt =
        text(QStringLiteral("Which river carved this <b>valley</b>? "
                            "<span style=\"font-size: 80%\">(the film shows its source)</span>"),
             QStringLiteral("Question"));
    // The picture is given as a plain path and the poster as a file URL string, so both ways of
    // naming a file are used on one slide.
    prompt.setImageSource(photo);
    prompt.setVideoPosterImageSource(LKSlideFacet::fileURLStringForPath(poster));
    prompt.setBackgroundColor(QColor(252, 248, 236));
    QList<LKSlideFacet> facets{prompt};
    // One option contains a letter outside ASCII, which is why the strings are read with fromUtf8
    // below.
    const char *options[] = {"The <i>Rhine</i>", "The <i>Rhône</i>", "The <i>Inn</i>"};
    for (int i = 0; i < 3; ++i) {
        LKSlideFacet choice = text(QString::fromUtf8(options[i]), QStringLiteral("Answer"));
        choice.setChoiceIndex(i);
        choice.setIsCorrectChoice(i == 1);
        choice.setIsUsersChoice(i == 2);
        facets.append(choice);
    }
    LKSlideView view(QSizeF(800, 600));
    view.setSlideFacets(facets);
    view.setHasBeenGraded(true);
    // Empty when the variable isn't set; the slides are then still rendered and checked, but no
    // file is written.
    const QString folder = qEnvironmentVariable("LARKSPAN_SLIDE_IMAGES");
    // Indexed by the appearance number, so the order must follow 0, 1, 2.
    const char *names[] = {"slide-screen.png", "slide-print-border.png", "slide-print-plain.png"};
    for (int appearance = 0; appearance < 3; ++appearance) {
        view.setSlideAppearance(appearance);
        const QImage image = render(view);
        ASSERT_FALSE(image.isNull());
        // The picture and the movie poster take one rectangle each; appearance 2 shows no media
        // and lays out none.
        EXPECT_EQ(view.currentLayout().mediaRects.size(), appearance == 2 ? 0 : 2) << appearance;
        if (!folder.isEmpty()) {
            // save() doesn't create folders, so a variable naming one that doesn't exist makes the
            // test fail here.
            EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(names[appearance]))));
        }
    }
}

} // namespace
} // namespace lk
