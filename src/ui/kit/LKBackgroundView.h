#pragma once

// The one configurable background: a stretched image with fixed caps, a
// tiled image (another one while the window is inactive), a plain colour,
// or a rounded, optionally dashed border, the first that applies.
//
//     auto *pane = new LKBackgroundView;
//     pane->setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
//     pane->setTileImage(true);
//     pane->setAlternateImage(dimmedTexture);   // while the window is inactive
//
// A plain press and release on it go no further (a click on a background
// reaches no parent), and every background repaints when the application
// becomes active or inactive and when the focus window changes, so that the
// alternate image follows the window's state. Setters do not repaint; a
// caller that changes a view on screen calls update().
//
// Coordinates are Qt's (y down): the top cap is measured from the top.
// Dash lengths are in points and are converted to pen widths when drawn.
//
// Threads: main thread only.

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace lk {

class LKBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit LKBackgroundView(QWidget *parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image) { m_image = image; }
    QPixmap alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QPixmap &image) { m_alternateImage = image; }
    bool tileImage() const { return m_tileImage; }
    void setTileImage(bool tile) { m_tileImage = tile; }
    double leftCap() const { return m_leftCap; }
    void setLeftCap(double cap) { m_leftCap = cap; }
    double topCap() const { return m_topCap; }
    void setTopCap(double cap) { m_topCap = cap; }
    std::optional<QColor> color() const { return m_color; }
    void setColor(std::optional<QColor> color) { m_color = color; }
    std::optional<QColor> borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<QColor> color) { m_borderColor = color; }
    double borderThickness() const { return m_borderThickness; }
    void setBorderThickness(double thickness) { m_borderThickness = thickness; }
    double borderCornerRadius() const { return m_borderCornerRadius; }
    void setBorderCornerRadius(double radius) { m_borderCornerRadius = radius; }
    // Dash and gap lengths alternately; empty: a solid line.
    QList<double> borderDashes() const { return m_borderDashes; }
    void setBorderDashes(const QList<double> &dashes) { m_borderDashes = dashes; }
    // The same as consecutive native doubles; a partial last value is ignored.
    void setBorderDashesData(const QByteArray &data);
    bool isOpaque() const { return m_opaque; }
    void setIsOpaque(bool opaque);

    // The inset of the border path for a thickness: half of it, raised to
    // the next whole number, so that the stroke's outer edge meets the bounds.
    static double borderInset(double thickness);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Whether the window counts as the main one (the alternate image shows
    // otherwise).
    virtual bool windowIsMain() const;

private:
    QPixmap m_image;
    QPixmap m_alternateImage;
    bool m_tileImage = false;
    double m_leftCap = 0;
    double m_topCap = 0;
    std::optional<QColor> m_color;
    std::optional<QColor> m_borderColor;
    double m_borderThickness = 1.0;
    double m_borderCornerRadius = 0;
    QList<double> m_borderDashes;
    bool m_opaque = false;
};

} // namespace lk
