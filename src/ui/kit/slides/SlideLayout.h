#pragma once

// Where everything of one slide goes, computed from plain values: the rows
// of its facets, their text and picture boxes, the font size each text is
// shrunk to, whether any text still overflows, the choice badges and the
// colours of graded choices, the two role labels and the media rectangles.
// The page look comes from SlidePageStyle; LKSlideView draws the result.
//
// Text is measured through SlideTextMeasure, so that the layout can be
// tested from tables with a measure of known sizes; pictures are known by
// their natural pixel size (an invalid size: the picture cannot be read,
// and the slide is drawn without it).
//
// Rows are made for every facet, so that revealing a facet never moves the
// others; a row at or past the visible count keeps its place but shows
// nothing of its facet (no text, picture, badge or colour, and no media
// rectangle). Export and print pass the full count.
//
// Pure; any thread.

#include "study/slideshow/LKSlideFacet.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace lk {

// The size a facet's text takes at a font size when laid out in a width:
// its widest line and its height.
class SlideTextMeasure
{
public:
    virtual ~SlideTextMeasure() = default;
    virtual QSizeF measure(int row, const LKSlideFacet &facet, double fontSize, double width) = 0;
};

enum class SlideAppearance
{
    Screen = 0,
    PrintWithBorder = 1,
    PrintWithoutBorder = 2,
};

struct SlidePicture
{
    QString path;
    bool isPoster = false;
    QRectF rect;       // the picture, aspect kept, never enlarged
    QRectF movieBadge; // posters only
};

struct SlideRow
{
    enum class Grade
    {
        None,
        Correct,
        Wrong,
    };

    QRectF rect;
    bool isVisible = true;

    bool hasText = false;
    QRectF textBox;
    QRectF textRect; // where the text is drawn (laid out at its width)
    double fontSize = 0;
    bool overflows = false;
    bool columnLayout = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    QColor textColor;
    QString fontFamily;

    QRectF imageBox; // empty when hidden
    QList<SlidePicture> pictures;

    int choiceBadge = -1; // 0-4 for A-E, else none
    QRectF choiceBadgeRect;
    Grade grade = Grade::None;
};

struct SlideLayoutInput
{
    QList<LKSlideFacet> facets;
    QSizeF size;
    int appearance = 0;
    qint64 numberOfVisibleFacets = 0;
    bool hasBeenGraded = false;
    QString firstRoleOfNextSlide;
};

struct SlideLayoutResult
{
    QSizeF size;
    SlideAppearance appearance = SlideAppearance::Screen;
    QColor background;
    bool drawsBorder = false;
    QList<SlideRow> rows;
    bool textOverflows = false; // the tuck slits show
    bool isMultipleChoice = false;
    bool showsRoles = true;
    QString currentRole;
    QString nextRole;
    // One per shown picture, in facet order, the image before the poster,
    // in slide pixels from the top-left corner.
    QList<QRectF> mediaRects;
};

class SlideLayout
{
public:
    using PictureSize = std::function<QSize(const QString &path)>;

    static SlideLayoutResult compute(const SlideLayoutInput &input, SlideTextMeasure &measure,
                                     const PictureSize &pictureSize);

    // 0 and 2 stand; any other value draws as 1.
    static SlideAppearance appearanceFor(int value);
    // The largest size from start down to 1 at which fits() holds, as
    // stepping down 1 px at a time would find it when fitting is monotonic;
    // 1 when nothing fits. At most about log2(start) + 1 calls.
    static double shrinkToFit(double start, const std::function<bool(double)> &fits);
    // A rectangle as "{{x, y}, {w, h}}".
    static QString rectString(const QRectF &rect);
    // The path of a picture source: a plain path as it stands, a file URL
    // as its local path; anything else (http, data ...) null.
    static QString pathForSource(const QString &source);
    // "right" for 3, "center" for 2, "left" for any other code.
    static Qt::Alignment alignmentFor(qint64 code);
};

} // namespace lk
