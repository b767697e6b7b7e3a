#pragma once

// A custom-drawn bar that lays out a row of controls, each optionally with
// a small label under it; items without a control are flexible spaces.
//
//     auto *bar = new LKToolbar;
//     bar->setBarItemPadding(20);
//     bar->setBarItems({LKToolbarItem::withViewAndTitle(button, tr("New")),
//                       LKToolbarItem::withViewAndTitle(nullptr, {})});
//
// The layout is layoutToolbar() (LKToolbarLayout.h): redone on
// setBarItems() and on every resize, never on a change of the layout
// properties alone. Labels are made anew at each layout.
//
// Threads: main thread only.

#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKToolbarItem.h"

#include <QFont>

namespace lk {

class LKToolbar : public LKBackgroundView
{
    Q_OBJECT

public:
    explicit LKToolbar(QWidget *parent = nullptr);
    ~LKToolbar() override;

    const LKToolbarItems &barItems() const { return m_items; }
    void setBarItems(const LKToolbarItems &items);
    void updateBar();

    std::optional<QColor> textColor() const { return m_textColor; }
    void setTextColor(std::optional<QColor> color) { m_textColor = color; }
    std::optional<QFont> font() const { return m_font; }
    void setFont(std::optional<QFont> font) { m_font = font; }
    double verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(double offset) { m_verticalOffset = offset; }
    double barItemPadding() const { return m_barItemPadding; }
    void setBarItemPadding(double padding) { m_barItemPadding = padding; }
    double edgePaddingLeft() const { return m_edgePaddingLeft; }
    void setEdgePaddingLeft(double padding) { m_edgePaddingLeft = padding; }
    double edgePaddingRight() const { return m_edgePaddingRight; }
    void setEdgePaddingRight(double padding) { m_edgePaddingRight = padding; }
    bool showsLabels() const { return m_showsLabels; }
    void setShowsLabels(bool shows) { m_showsLabels = shows; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeDownItems();

    LKToolbarItems m_items;
    std::optional<QColor> m_textColor;
    std::optional<QFont> m_font;
    double m_verticalOffset = 5.0;
    double m_barItemPadding = 30.0;
    double m_edgePaddingLeft = 0;
    double m_edgePaddingRight = 0;
    bool m_showsLabels = true;
};

} // namespace lk
