#pragma once

// The front of a card as a value: what a cell shows, taken at display time,
// and the drawing of it. The render operation draws from this snapshot on a
// worker, never from the cell, so that the main thread may change the cell
// meanwhile.
//
// Threads: any. QImage copies are implicitly shared and safe to read
// concurrently.

#include "notesbrowser/cell/CardArtwork.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace lk {

struct CardFrontSnapshot
{
    QRectF bounds;
    QImage background;
    // A null text is no text at all; an empty or blank one lays out as no
    // text but keeps the thinner media border.
    QString text;
    // The facet's image and video poster, either decoded already or as a
    // file to decode while drawing.
    QImage image;
    QString imagePath;
    QImage videoPosterImage;
    QString videoPosterPath;
    bool hasAudio = false;
    bool isDue = false;
    bool isFlagged = false;
    CardBadgeImages badges;
};

// Decodes an image file for a card, never more than maximumPixels on its
// longer side (scaled down while decoding) and within the reader's
// allocation limit. A missing, truncated or unreadable file, or one larger
// than the limit, answers a null image.
QImage decodeCardImage(const QString &path, int maximumPixels);

// The largest side a card image is decoded at, in pixels.
constexpr int CardImageMaximumPixels = 1024;

// Decodes the snapshot's image files into its images (a file that does not
// decode leaves the card without that picture).
void decodeCardMedia(CardFrontSnapshot &snapshot);

// Draws the background over the bounds, then the text, the bordered image
// and poster, and the badges, in the snapshot's bounds coordinates (y down).
void drawCardFront(QPainter &painter, const CardFrontSnapshot &snapshot);

// Texts of at least this many characters are left-aligned; shorter ones are
// centred.
constexpr int CardTextLeftAlignedLength = 51;

} // namespace lk
