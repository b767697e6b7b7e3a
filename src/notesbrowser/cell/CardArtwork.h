#pragma once

// The pictures every card is made of, drawn once per environment: the card
// backgrounds (front recipes derived from one front drawing), the selection
// overlays, the badges; plus the shared queue that draws fronts of cells off
// screen. A display then costs a lookup and a contents swap.
//
// Threads: made and used on the main thread; the images it hands out are
// implicitly shared QImages, safe to read on any thread.

#include "foundation/Environment.h"

#include <QColor>
#include <QHash>
#include <QImage>

#include <memory>

namespace lk {

class OperationQueue;

// The backing scale factor of the main screen, read afresh at every call;
// 1 without a screen.
double MainScreenScaleFactor();

// The grey of the card-grid drawing.
QColor colorWithWhite(double white, double alpha);

enum class CardBackground
{
    Back,               // back of a card
    BackNoGradient,     // back of an exposed card
    PlainFront,         // lifted card: popped for drag or flapped up
    ExposedFront,       // exposed single card; spread mode
    ExposedFrontMulti,  // exposed card of a note with several facets
    StackedFront,       // card in a closed stack
    StackedFrontMulti,  // closed stack of a note with several facets
    HiddenFacetSpreadFront, // spread mode, every facet of a note after its first
};

// The badges, by value so that a snapshot can carry them to a worker.
struct CardBadgeImages
{
    QImage audio;
    QImage due;
    QImage flagged;
    QImage movie;
};

class CardArtwork : public Environment::Part
{
public:
    // The size of the drawings in points; a cell stretches its background
    // over its bounds.
    static constexpr double CardWidth = 300;
    static constexpr double CardHeight = 420;

    explicit CardArtwork(Environment &environment);
    ~CardArtwork() override;

    QImage background(CardBackground kind) const;
    // The background under the selection overlay of state 1 or 2, made once
    // per (kind, state); state 0 answers the background itself.
    QImage highlightedBackground(CardBackground kind, int selectionState);
    // How many highlighted backgrounds were made so far.
    int highlightsMade() const { return m_highlightsMade; }
    const CardBadgeImages &badges() const { return m_badges; }

    // The front darkened by a shadow that fades across it, only where the
    // card is opaque (gradient alpha a, width scale ws, vertical scale vs).
    static QImage cellBackgroundImage(const QImage &image, float gradientAlpha, float widthScale,
                                      float verticalComponentScale, double scale);
    // The front with a hidden card peeking out 3.5 pixels to its right.
    static QImage multipleFacetsBackgroundImage(const QImage &image, const QImage &hiddenFacet, double scale);

    // The bounded pool that draws the fronts of cells off screen.
    OperationQueue &renderQueue() { return *m_renderQueue; }
    static constexpr int RenderThreads = 2;

private:
    double m_scale = 1;
    QHash<int, QImage> m_backgrounds;
    QHash<int, QImage> m_highlighted;
    QImage m_highlight;
    QImage m_highlightInactive;
    CardBadgeImages m_badges;
    int m_highlightsMade = 0;
    std::unique_ptr<OperationQueue> m_renderQueue;
};

} // namespace lk
