#pragma once

// One slide of a study session, laid out and drawn off screen: the facets
// in their order (prompt first, then responses or choices), each in a row,
// its text shrunk until it fits, its pictures beside or below it, choice
// badges A to E, graded choices in green and red, and the role labels of
// the facet shown last and the one revealed next. The slide stack draws it
// into layer images, image export into files and printing onto pages: one
// layout for all three, in one of three appearances (0 the screen look, 1
// print with a light grey border, 2 print without border, pictures, badges
// or role labels).
//
//     LKSlideView view(QSizeF(800, 600));
//     view.setSlideFacets(LKSlideFacet::makeSlideFacetsForSlide(slide));
//     view.setNumberOfVisibleFacets(1);
//     view.layout();
//     const QImage picture = view.renderImage(2.0);
//
// Setters store and never lay out; layout() rebuilds everything from the
// stored values and may be called again at any time. draw() and
// renderImage() draw the last layout (laying out first if there was none).
//
// Facet HTML is read by SlideTextDocument, which runs nothing and reads no
// file; pictures are the facets' image paths and poster file URLs, read at
// the size they are drawn (SlideImages).
//
// Threads: a view belongs to the thread that uses it; any thread will do,
// as it draws with QPainter on QImage (or the caller's device) only.

#include "study/slideshow/LKSlideFacet.h"
#include "ui/kit/slides/SlideLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QStringList>

#include <map>
#include <memory>

class QPainter;

namespace lk {

class SlideTextDocument;

class LKSlideView
{
public:
    explicit LKSlideView(const QSizeF &size = QSizeF());
    ~LKSlideView();
    LKSlideView(const LKSlideView &) = delete;
    LKSlideView &operator=(const LKSlideView &) = delete;

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size) { m_size = size; }

    const QList<LKSlideFacet> &slideFacets() const { return m_facets; }
    // Another list than the one held resets the visible count to its size;
    // the same list again keeps it.
    void setSlideFacets(const QList<LKSlideFacet> &facets);
    qint64 numberOfVisibleFacets() const { return m_numberOfVisibleFacets; }
    void setNumberOfVisibleFacets(qint64 count) { m_numberOfVisibleFacets = count; }
    int slideAppearance() const { return m_appearance; }
    void setSlideAppearance(int appearance) { m_appearance = appearance; }
    bool hasBeenGraded() const { return m_hasBeenGraded; }
    void setHasBeenGraded(bool graded) { m_hasBeenGraded = graded; }
    const QString &firstRoleOfNextSlide() const { return m_firstRoleOfNextSlide; }
    void setFirstRoleOfNextSlide(const QString &role) { m_firstRoleOfNextSlide = role; }
    // Carried for the caller; the layout does not read it.
    bool isRepeat() const { return m_isRepeat; }
    void setIsRepeat(bool repeat) { m_isRepeat = repeat; }

    void layout();
    const SlideLayoutResult &currentLayout() const { return m_layout; }

    // The colour already under the slide where it is drawn (a page of
    // white paper), or invalid when that is not known: a background of
    // that colour is not painted again. Invalid at first.
    const QColor &underlyingColor() const { return m_underlyingColor; }
    void setUnderlyingColor(const QColor &color) { m_underlyingColor = color; }

    // Draws the slide in its own coordinates, (0, 0) to size(), on any
    // painter: an image, a printer, a widget. Pictures are read at the
    // device pixels they cover. The painter's state is as it was after.
    void draw(QPainter &painter);
    // The slide in a new image of size() x ratio pixels carrying the ratio:
    // RGB32 when an opaque background fills every pixel, else premultiplied
    // ARGB; null for a size under one pixel.
    QImage renderImage(double devicePixelRatio = 1);

    // The pictures' rectangles of the last layout as "{{x, y}, {w, h}}", in
    // slide pixels from the top-left corner.
    QStringList mediaRectStrings() const;

private:
    class Measure;
    void drawOver(QPainter &painter, const QColor &underlying);
    QImage picture(const SlidePicture &picture, const QSize &pixels);
    void drawRow(QPainter &painter, int index, const SlideRow &row);

    QSizeF m_size;
    QList<LKSlideFacet> m_facets;
    qint64 m_numberOfVisibleFacets = 0;
    int m_appearance = 0;
    bool m_hasBeenGraded = false;
    bool m_isRepeat = false;
    QString m_firstRoleOfNextSlide;
    QColor m_underlyingColor;

    bool m_laidOut = false;
    SlideLayoutResult m_layout;
    std::map<int, std::unique_ptr<SlideTextDocument>> m_documents; // by row
    QAbstractTextDocumentLayout::PaintContext m_textContext;
    QHash<QString, QImage> m_pictures; // by path and pixel size, for one layout
};

} // namespace lk
