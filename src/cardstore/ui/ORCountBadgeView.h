#pragma once

#include <QWidget>

namespace lk::cardstore {

// The rounded count badge of the card-set and downloading rows. The lists
// paint it through paintCountBadge(); ORCountBadgeView is the same badge as
// a widget, whose "selected" state is its row's.
QFont countBadgeFont();
// The badge's size for a count: text width + 12 by the text's height.
QSizeF countBadgeSize(quint64 count);
// Draws nothing for 0; otherwise the rounded fill (radii 7) and the count
// at (6, 0), in the colours of badgeColours(active, selected).
void paintCountBadge(QPainter &painter, const QRectF &rect, quint64 count, bool applicationActive,
                     bool rowSelected);

class ORCountBadgeView : public QWidget
{
    Q_OBJECT

public:
    explicit ORCountBadgeView(QWidget *parent = nullptr);

    quint64 count() const { return m_count; }
    // Stores the count and resizes to its text, keeping the origin.
    void setCount(quint64 count);
    bool isRowSelected() const { return m_rowSelected; }
    void setRowSelected(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    quint64 m_count = 0;
    bool m_rowSelected = false;
};

} // namespace lk::cardstore
