#pragma once

// The browser's three-segment view-mode control: 0 stacked, 1 spread
// (shown as a grid), 2 list. Each segment is one image, "LKStackedSegment",
// "LK2DGriDSegment" or "LKListSegment", with "Pressed" appended for the
// selected one, drawn at the start of its segment, the segments 3 points
// apart. A click selects a segment and emits segmentClicked; what the mode
// then becomes is the browser's command.
//
// Threads: main thread only.

#include <QWidget>

namespace lk {

class LKBarSegmentedControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SegmentCount = 3;
    static constexpr int SegmentWidth = 30;
    static constexpr int SegmentHeight = 22;
    static constexpr int Gap = 3;

    explicit LKBarSegmentedControl(QWidget *parent = nullptr);

    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);

    // The image name of a segment, selected or not.
    static QString imageName(int segment, bool pressed);
    // The segment images, drawn in code.
    static QPixmap segmentImage(const QString &name);
    // The left edge of a segment.
    static int segmentX(int segment) { return segment * (SegmentWidth + Gap); }
    int segmentAt(const QPoint &point) const;

    QSize sizeHint() const override;

signals:
    void segmentClicked(int segment);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static QPixmap drawSegment(const QString &name);
    int m_selected = 0;
};

} // namespace lk
