/*
 * Drives card cells through their setters and checks either the state they settle on or the pixels
 * they draw. The drawing tests go through shownFront() and sample the picture with at(), at
 * rectangles taken from the cell's own geometry(), so the expectations follow the layout rather
 * than fixed coordinates. Each test that needs cells builds its own CellGrid, which keeps pending
 * displays and highlight counts apart. The thumbnail test needs no cell: it writes files to a
 * temporary directory and hands them to decodeCardImage() and renderFront() directly.
 */
#include "CellTestSupport.h"

#include "notesbrowser/cell/CardFront.h"
#include "notesbrowser/cell/LKNoteCellRenderOperation.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

namespace lk {
namespace {

using test::CellGrid;

// The front drawn at once, as a cell on screen has it.
QImage shownFront(LKNoteCollectionViewCell *cell)
{
    // Must come before display(): an off-screen cell shows just its background at first and gets
    // the front in a later turn of the main thread, so contents() would come back without text or
    // badges.
    cell->setIsOnScreen(true);
    cell->display();
    return cell->contents();
}

QColor at(const QImage &image, QPointF p)
{
    // Rounds to the nearest whole pixel and treats one point as one pixel, so p has to lie inside
    // the picture.
    return image.pixelColor(p.toPoint());
}

// One row of the table below: the cell's flags and the background they must lead to.
struct BackgroundCase
{
    const char *name;
    // The rows fill these by position, and all are bool, so reordering them would change what the
    // rows mean without any compile error.
    bool popped, spread, multi, first, flipped, exposed, flapped;
    CardBackground expected;
};

// Several flags can be on at once, and the rows pin which one decides: popped, then spread, then
// flipped, then flapped up, then exposed, and the closed stack when none is set. The row "flipped
// and exposed" also has flapped set and still gets a back, while "flapped up" has exposed set and
// still gets the plain front.
TEST(CardCell, StateChoosesTheBackgroundFirstRuleWins)
{
    using B = CardBackground;
    // In spread mode the hidden-facet front needs both several facets and not being the first: the
    // row "spread beats flipped" is not first either, but with a single facet it gets the exposed
    // front.
    const BackgroundCase cases[] = {
        {"popped beats everything", true, true, true, false, true, true, false, B::PlainFront},
        {"spread, later facet of several", false, true, true, false, true, false, false, B::HiddenFacetSpreadFront},
        {"spread, first facet", false, true, true, true, false, false, false, B::ExposedFront},
        {"spread beats flipped", false, true, false, false, true, false, false, B::ExposedFront},
        {"flipped", false, false, false, false, true, false, false, B::Back},
        {"flipped and exposed", false, false, true, false, true, true, true, B::BackNoGradient},
        {"exposed", false, false, false, false, false, true, false, B::ExposedFront},
        {"exposed, several facets", false, false, true, false, false, true, false, B::ExposedFrontMulti},
        {"closed stack", false, false, false, false, false, false, false, B::StackedFront},
        {"closed stack, several facets", false, false, true, false, false, false, false, B::StackedFrontMulti},
        {"flapped up", false, false, true, false, false, true, true, B::PlainFront},
    };
    CellGrid g;
    for (const BackgroundCase &c : cases) {
        // A new cell for each row, so no flag carries over from the row before.
        LKNoteCollectionViewCell *cell = g.addCell();
        cell->setIsPoppedForDrag(c.popped);
        cell->setIsInSpreadMode(c.spread);
        cell->setNoteHasMultipleFacets(c.multi);
        cell->setIsFirstInNote(c.first);
        cell->setFlipped(c.flipped);
        cell->setIsExposed(c.exposed);
        cell->setFlappedUp(c.flapped);
        // The kind follows from the flags alone; no display is needed before asking for it.
        EXPECT_EQ(cell->backgroundKind(), c.expected) << c.name;
    }
}

TEST(CardCell, ChangesCoalesceIntoOneDisplayAndABackShowsItsBackground)
{
    CellGrid g;
    LKNoteCollectionViewCell *cell = g.addCell();
    // Uses up the display asked for by adding and sizing the cell, so that the count of 1 below
    // belongs to the three setters alone.
    g.runPending();
    cell->setFlipped(true);
    cell->setIsExposed(true);
    cell->setText(QStringLiteral("a"));
    EXPECT_TRUE(cell->needsCellDisplay());
    EXPECT_EQ(g.runPending(), 1);
    EXPECT_FALSE(cell->needsCellDisplay());
    // Equal cache keys mean the cell shares the artwork's own image; a redrawn copy with the same
    // pixels would have another key.
    EXPECT_EQ(cell->contents().cacheKey(), g.artwork().background(CardBackground::BackNoGradient).cacheKey());
    EXPECT_EQ(cell->drawingOperation(), nullptr) << "a back draws no front";
}

TEST(CardCell, DeselectingClearsThePopAndHighlightsAreMadeOncePerBackgroundAndState)
{
    CellGrid g;
    LKNoteCollectionViewCell *cell = g.addCell();
    cell->setIsPoppedForDrag(true);
    // A state other than 0 leaves the pop alone; going back to 0 is what clears it.
    cell->setSelectionState(1);
    EXPECT_TRUE(cell->isPoppedForDrag());
    cell->setSelectionState(0);
    EXPECT_FALSE(cell->isPoppedForDrag());

    // The counter belongs to the whole artwork, so the test compares against its value at this
    // point.
    const int before = g.artwork().highlightsMade();
    // Nine displays over one background: states 1 and 2 each make a highlight in the first round
    // and reuse it in the next two, and state 0 needs none. Without reuse the difference would be
    // 6, not 2.
    for (int round = 0; round < 3; ++round) {
        for (int state : {1, 2, 0}) {
            cell->setSelectionState(state);
            cell->display();
        }
    }
    EXPECT_EQ(g.artwork().highlightsMade() - before, 2);
    cell->setSelectionState(1);
    cell->display();
    // The cell is off screen and nothing has been pumped, so contents() is still the background
    // that display() put up, here in its highlighted form.
    EXPECT_NE(cell->contents().cacheKey(), g.artwork().background(CardBackground::StackedFront).cacheKey());
}

// The bottom places are filled in order without gaps, due before flagged. Due and flagged gives
// due at 0 and the flag at 1; flagged alone moves the flag to 0.
TEST(CardCell, BadgesGoWhereTheGeometryPutsThem)
{
    CellGrid g;
    struct Case
    {
        bool due, flagged;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        LKNoteCollectionViewCell *cell = g.addCell();
        cell->setIsDue(c.due);
        cell->setIsFlagged(c.flagged);
        // On in all three cases, which shows that the audio badge has a place of its own and does
        // not shift the bottom ones.
        cell->setHasAudio(true);
        const QImage front = shownFront(cell);
        const CardGeometry geometry = cell->geometry();
        const QColor first = at(front, geometry.bottomBadgeRectAtIndex(0).center());
        // Sampled near the top left corner, where the flag's cloth is, not at the centre as for
        // the due badge.
        const QColor second = at(front, geometry.bottomBadgeRectAtIndex(1).topLeft() + QPointF(5, 3));
        // The due badge is red; the flag's cloth is orange (strong red, some green).
        const auto isFlag = [](QColor col) { return col.red() > 180 && col.green() > 80 && col.green() < 180 && col.blue() < 80; };
        if (c.due) {
            EXPECT_TRUE(test::isReddish(first)) << qPrintable(first.name());
            // Covers both due cases: the flag must be at the second place when set and absent when
            // not.
            EXPECT_EQ(isFlag(second), c.flagged) << qPrintable(second.name());
        } else {
            // Flagged only: the flag takes the first place, the second stays empty.
            EXPECT_TRUE(isFlag(at(front, geometry.bottomBadgeRectAtIndex(0).topLeft() + QPointF(5, 3))))
                << qPrintable(at(front, geometry.bottomBadgeRectAtIndex(0).topLeft() + QPointF(5, 3)).name());
            EXPECT_GT(second.lightness(), 180) << "nothing at the second place";
        }
        EXPECT_LT(at(front, geometry.audioBadgeRect().topLeft() + QPointF(4, 16)).lightness(), 100) << "audio badge";
    }
}

// Solid colours keep their exact value when scaled, so the middle of each picture can be compared
// for equality.
TEST(CardCell, MediaGetBorderedAndBlankTextCountsAsNone)
{
    CellGrid g;
    QImage green(100, 60, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QImage blue(100, 60, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 220));

    LKNoteCollectionViewCell *cell = g.addCell();
    cell->setText(QStringLiteral("Capital"));
    cell->setImage(green);
    cell->setVideoPosterImage(blue);
    const QImage front = shownFront(cell);
    const CardGeometry geometry = cell->geometry();
    EXPECT_EQ(at(front, geometry.imageRect().center()), QColor(0, 200, 0));
    // Thirty points right of the centre, to miss the movie badge.
    const QColor poster = at(front, geometry.videoPosterImageRect().center() + QPointF(30, 0));
    EXPECT_EQ(poster, QColor(0, 0, 220));
    // The movie badge sits on the poster's centre (its play mark is white).
    EXPECT_GT(at(front, geometry.videoPosterImageRect().center()).lightness(), 200);
    // Some ink in the text area.
    const QRectF text = geometry.textRect();
    // Counts dark pixels, since the exact glyph shapes depend on the font; more than 20 is enough
    // to tell text from an empty area.
    int dark = 0;
    for (int y = int(text.top()); y < int(text.bottom()); ++y)
        for (int x = int(text.left()); x < int(text.right()); ++x)
            dark += front.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 20);

    // Only blanks: the image takes the whole content rectangle.
    LKNoteCollectionViewCell *blank = g.addCell();
    blank->setText(QStringLiteral("  \n\t "));
    QImage bigGreen(424, 300, QImage::Format_RGB32);
    bigGreen.fill(QColor(0, 200, 0));
    blank->setImage(bigGreen);
    const QImage blankFront = shownFront(blank);
    EXPECT_EQ(blank->geometry().imageRect(), blank->geometry().contentRect());
    EXPECT_EQ(at(blankFront, blank->geometry().contentRect().center() - QPointF(0, 50)), QColor(0, 200, 0))
        << "above where the text would end";
}

// Leftmost ink (dark pass) of each inked pixel row within rect.
std::vector<int> leftmostInk(const QImage &image, const QRectF &rect)
{
    // Holds one offset from the rectangle's left edge per inked row. Rows without ink add nothing,
    // so an index is not a row number and the result may be empty.
    std::vector<int> result;
    // Looks three pixels beyond the bottom and the left edge to catch overhanging glyphs, so an
    // offset can be as low as -3. The picture must extend that far around rect.
    for (int y = int(rect.top()); y < int(rect.bottom()) + 3; ++y) {
        for (int x = int(rect.left()) - 3; x < int(rect.right()); ++x) {
            if (image.pixelColor(x, y).lightness() < 120) {
                result.push_back(x - int(rect.left()));
                break;
            }
        }
    }
    return result;
}

// Sixteen times "lb " is 48 characters, and the last "lb" makes 50; one more letter crosses the
// limit. Both letters have an upright stem on their left, so the inked rows of a line start at
// nearly the same offset.
TEST(CardCell, FiftyCharactersAreCentredFiftyOneLeftAligned)
{
    CellGrid g;
    QString fifty;
    for (int i = 0; i < 16; ++i)
        fifty += QStringLiteral("lb ");
    fifty += QStringLiteral("lb");
    ASSERT_EQ(fifty.size(), 50);
    const QString fiftyOne = fifty + QStringLiteral("l");

    LKNoteCollectionViewCell *centred = g.addCell();
    centred->setText(fifty);
    const std::vector<int> c = leftmostInk(shownFront(centred), centred->geometry().textRect());
    // max_element on an empty vector returns end(), which must not be dereferenced.
    ASSERT_FALSE(c.empty());
    // The largest offset is what tells the two apart: full lines start near the left edge either
    // way, but a short centred last line starts well inside.
    EXPECT_GT(*std::max_element(c.begin(), c.end()), 20) << "a short last line stands in the middle";

    LKNoteCollectionViewCell *left = g.addCell();
    left->setText(fiftyOne);
    const std::vector<int> l = leftmostInk(shownFront(left), left->geometry().textRect());
    ASSERT_FALSE(l.empty());
    EXPECT_LE(*std::max_element(l.begin(), l.end()), 6) << "every line starts at the left edge";
}

TEST(CardCell, HugeTextIsClippedToTheTextArea)
{
    CellGrid g;
    LKNoteCollectionViewCell *cell = g.addCell();
    // More than a million letters without a break, then a right-to-left word, so the layout meets
    // both an unbreakable run and mixed direction.
    cell->setText(QString(1 << 20, QLatin1Char('w')) + QStringLiteral(" \u05e9\u05dc\u05d5\u05dd"));
    QImage green(10, 10, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    cell->setImage(green);
    const QImage front = shownFront(cell);
    const QRectF media = cell->geometry().mediaRect();
    EXPECT_EQ(at(front, media.center()), QColor(0, 200, 0)) << "the text stays out of the media";
}

// A PNG whose header claims width x height, with no pixel data to speak of.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // Starts with the chunk type because the checksum covers type and data but not the length,
    // which is put in front later.
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    // The explicit length is needed because the bytes include zeros, where a plain C string would
    // end.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    // CRC-32 of the chunk type and data.
    quint32 crc = 0xffffffffu;
    for (char ch : ihdr) {
        crc ^= quint8(ch);
        // One bit at a time: 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise,
        // so the polynomial is mixed in just for set bits.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    char len[4];
    // Two sizes of 4 bytes and the 5 bytes after them make 13.
    qToBigEndian(quint32(13), len);
    png.append(len, 4).append(ihdr);
    char crcBytes[4];
    qToBigEndian(crc, crcBytes);
    // With a correct checksum the header is well formed, so a refusal is not owed to a damaged
    // chunk.
    png.append(crcBytes, 4);
    return png;
}

TEST(CardCell, UnreadableThumbnailsLeaveTheCardWithoutThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        // EXPECT, because ASSERT returns without a value and cannot be used in a lambda that
        // returns one. The file is closed when the lambda ends, before its path is used.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    QImage good(2000, 500, QImage::Format_RGB32);
    good.fill(QColor(0, 200, 0));
    QByteArray goodPng;
    {
        QBuffer buffer(&goodPng);
        buffer.open(QIODevice::WriteOnly);
        good.save(&buffer, "PNG");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    // The start of the file is intact but the pixel data breaks off.
    const QString truncated = write(QStringLiteral("truncated.png"), goodPng.left(goodPng.size() / 3));
    const QString notImage = write(QStringLiteral("text.png"), QByteArray("just some words\n"));
    const QString huge = write(QStringLiteral("huge.png"), pngHeaderClaiming(30000, 30000));
    const QString fine = write(QStringLiteral("fine.png"), goodPng);
    // A vector picture under a raster name is never drawn, whatever it holds.
    const QString vector = write(QStringLiteral("vector.png"),
                                 "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                                 "<rect width='40' height='40' fill='red'/></svg>");

    EXPECT_TRUE(decodeCardImage(missing, CardImageMaximumPixels).isNull());
    EXPECT_TRUE(decodeCardImage(notImage, CardImageMaximumPixels).isNull());
    EXPECT_TRUE(decodeCardImage(huge, CardImageMaximumPixels).isNull());
    EXPECT_TRUE(decodeCardImage(vector, CardImageMaximumPixels).isNull());
    const QImage decoded = decodeCardImage(fine, CardImageMaximumPixels);
    // 2000 x 500 keeps its 4:1 shape: the long side comes down to 1024 and the short one to 500 x
    // 0.512 = 256.
    EXPECT_EQ(decoded.size(), QSize(1024, 256)) << "scaled down while decoding";

    CellGrid g;
    CardFrontSnapshot plain;
    plain.bounds = QRectF(0, 0, 300, 420);
    plain.text = QStringLiteral("Word");
    plain.background = g.artwork().background(CardBackground::ExposedFront);
    // The picture of the same card with no media, as the reference for the comparisons below.
    const QImage withoutImage = LKNoteCellRenderOperation::renderFront(plain);
    for (const QString &path : {missing, truncated, notImage, huge}) {
        CardFrontSnapshot s = plain;
        s.imagePath = path;
        s.videoPosterPath = path;
        // QImage compares pixels here, so an unreadable file may not leave even a frame or a gap
        // in either media slot.
        EXPECT_EQ(LKNoteCellRenderOperation::renderFront(s), withoutImage) << qPrintable(path);
    }
    CardFrontSnapshot s = plain;
    s.imagePath = fine;
    // The counter-check: if renderFront() ignored paths altogether, the loop above would pass as
    // well.
    EXPECT_NE(LKNoteCellRenderOperation::renderFront(s), withoutImage);
}

} // namespace
} // namespace lk
