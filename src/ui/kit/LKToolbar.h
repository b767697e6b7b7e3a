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
// Overflow: when the bar is too narrow for its views, the ones that do not
// fit (from the first that does not, to the end, so the order holds) are
// hidden and a "»" extension button at the right end lists them in a menu,
// each entry by its item's title (or its button's text) and clicking it
// as the user would. Widened again, the views come back and the extension
// goes.
//
// Threads: main thread only.

#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKToolbarItem.h"

#include <QFont>
#include <QPointer>

class QMenu;
class QToolButton;

namespace lk {

struct ToolbarLayout;
struct ToolbarLayoutInput;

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

    // The extension button; shown only while some view does not fit.
    QToolButton *extensionButton() const { return m_extension; }
    // The views in the extension's menu at the last layout, in bar order.
    QList<QWidget *> overflowViews() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeDownItems();
    void placeExtension(const QList<QWidget *> &views);
    void fillExtensionMenu();
    QLabel *makeLabel(LKToolbarItem &item);
    int firstOverflowingItem(const ToolbarLayoutInput &input, const ToolbarLayout &layout,
                             QRect *extensionFrame);

    LKToolbarItems m_items;
    std::optional<QColor> m_textColor;
    std::optional<QFont> m_font;
    double m_verticalOffset = 5.0;
    double m_barItemPadding = 30.0;
    double m_edgePaddingLeft = 0;
    double m_edgePaddingRight = 0;
    bool m_showsLabels = true;
    QToolButton *m_extension = nullptr;
    QMenu *m_extensionMenu = nullptr;
    QList<QPointer<QWidget>> m_overflow;
};

} // namespace lk
