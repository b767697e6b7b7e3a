/*
 * Arranges the items' controls in a row and moves those that do not fit into a menu. setBarItems()
 * and resizeEvent() lead to updateBar(), which makes the labels, has layoutToolbar() compute the
 * frames, asks firstOverflowingItem() where to cut, and hands the cut-off views to
 * placeExtension(). m_overflow carries that result to fillExtensionMenu(), which runs at each
 * layout and again whenever the menu opens.
 */
#include "ui/kit/LKToolbar.h"

#include "ui/kit/LKToolbarLayout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace lk {

LKToolbar::LKToolbar(QWidget *parent) : LKBackgroundView(parent) {}

LKToolbar::~LKToolbar()
{
    // Has to happen before the base destructor, which would delete the controls as child widgets
    // although their items may still be shared.
    takeDownItems();
}

void LKToolbar::takeDownItems()
{
    for (const std::shared_ptr<LKToolbarItem> &item : std::as_const(m_items)) {
        // A control that another bar has taken meanwhile has a different parent and is left alone.
        if (QWidget *view = item->view(); view && view->parentWidget() == this) {
            view->hide();
            view->setParent(nullptr);
        }
        if (QLabel *label = item->textField()) {
            item->setTextField(nullptr);
            delete label;
        }
    }
}

void LKToolbar::setBarItems(const LKToolbarItems &items)
{
    // Must precede the assignment, as it walks the old list. Controls are unparented by then, so
    // an old item with no other holder deletes its control as it goes.
    takeDownItems();
    m_items = items;
    updateBar();
}

void LKToolbar::resizeEvent(QResizeEvent *event)
{
    LKBackgroundView::resizeEvent(event);
    updateBar();
}

void LKToolbar::updateBar()
{
    ToolbarLayoutInput input;
    input.barSize = size();
    input.verticalOffset = m_verticalOffset;
    input.barItemPadding = m_barItemPadding;
    input.edgePaddingLeft = m_edgePaddingLeft;
    input.edgePaddingRight = m_edgePaddingRight;
    input.showsLabels = m_showsLabels;
    QList<QLabel *> labels;
    for (const std::shared_ptr<LKToolbarItem> &item : std::as_const(m_items)) {
        if (QLabel *old = item->textField()) {
            item->setTextField(nullptr);
            delete old;
        }
        QWidget *view = item->view();
        QLabel *label = view && m_showsLabels && !item->title().isEmpty() ? makeLabel(*item) : nullptr;
        // Spaces and untitled items add a null, which keeps labels, input.items and m_items on the
        // same index.
        labels.append(label);
        // The layout works from the control's present size, not its size hint, so a control needs
        // its size before it comes into the bar.
        input.items.append(
            view ? ToolbarLayoutItem::view(view->size(),
                                           label ? std::optional<QSizeF>(label->size()) : std::nullopt)
                 : ToolbarLayoutItem::space());
    }
    const ToolbarLayout layout = layoutToolbar(input);
    QRect extensionFrame;
    const int overflowFrom = firstOverflowingItem(input, layout, &extensionFrame);
    QList<QWidget *> overflow;
    for (int i = 0; i < m_items.size(); ++i) {
        const bool fits = i < overflowFrom;
        if (QWidget *view = m_items[i]->view()) {
            if (view->parentWidget() != this)
                view->setParent(this);
            // Relies on layoutToolbar() giving a frame to every item that has a view.
            view->setGeometry(*layout.viewFrames[i]);
            view->setVisible(fits);
            if (!fits)
                overflow.append(view);
        }
        if (labels[i] && layout.labelFrames[i]) {
            labels[i]->setGeometry(*layout.labelFrames[i]);
            labels[i]->setVisible(fits);
        }
    }
    // Called with an empty list too: that is what hides the button and clears the menu once the
    // bar is wide enough again.
    placeExtension(overflow);
    if (!overflow.isEmpty())
        m_extension->setGeometry(extensionFrame);
}

QLabel *LKToolbar::makeLabel(LKToolbarItem &item)
{
    auto *label = new QLabel(item.title(), this);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = m_font.value_or(QFont());
    // Without a font of its own the bar shrinks the default one: 13 points become 11.05.
    if (!m_font)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (m_textColor) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *m_textColor);
        label->setPalette(palette);
    }
    // Comes after the font is set, because updateBar() passes the resulting size to the layout.
    label->adjustSize();
    item.setTextField(label);
    return label;
}

// The first item whose view goes into the extension (the item count when
// none does); when some do, the extension's frame.
int LKToolbar::firstOverflowingItem(const ToolbarLayoutInput &input, const ToolbarLayout &layout,
                                    QRect *extensionFrame)
{
    // Past the right edge padding a view cannot be reached: from the first
    // such view on, the views go into the extension, which takes the end
    // of the bar (so the view before it must leave it room too).
    auto firstBeyond = [&](double limit) {
        for (int i = 0; i < m_items.size(); ++i) {
            const std::optional<QRect> &frame = layout.viewFrames[i];
            // A view ending exactly at the limit still fits.
            if (m_items[i]->view() && frame && frame->x() + frame->width() > limit)
                return i;
        }
        return int(m_items.size());
    };
    // Only a bar too narrow for what its views need: a bar that begins with
    // a flexible space pushes its first view one padding further than that
    // measure, by design, and keeps it there.
    double needed = m_edgePaddingLeft + m_edgePaddingRight;
    int viewCount = 0;
    for (const ToolbarLayoutItem &item : std::as_const(input.items)) {
        if (item.hasView) {
            needed += item.viewSize.width();
            ++viewCount;
        }
    }
    // Each gap between neighbours counts the padding twice, once for either side. Three views 80
    // wide with padding 30 and no edge padding need 240 + 2 * 30 * 2 = 360, so a bar of 360 keeps
    // them all and one of 359 goes on to look for overflow.
    if (viewCount > 1)
        needed += 2 * m_barItemPadding * (viewCount - 1);
    int overflowFrom = needed > width() ? firstBeyond(width() - m_edgePaddingRight) : int(m_items.size());
    if (overflowFrom < m_items.size()) {
        // Makes sure the button exists and has the current font before its size hint is read;
        // updateBar() fills in the real views later.
        placeExtension({});
        const QSize hint = m_extension->sizeHint();
        const int x = std::max(0, int(width() - m_edgePaddingRight) - hint.width());
        *extensionFrame = QRect(QPoint(x, (height() - hint.height()) / 2), hint);
        // Cuts again with room for the button and a gap of 4. In a bar 300 wide with right padding
        // 10 and a button 24 wide, x is 266 and the limit 262, so a view ending at 270 now moves
        // to the menu too.
        overflowFrom = firstBeyond(x - 4);
    }
    return overflowFrom;
}

QList<QWidget *> LKToolbar::overflowViews() const
{
    QList<QWidget *> views;
    for (const QPointer<QWidget> &view : m_overflow) {
        if (view)
            views.append(view);
    }
    return views;
}

void LKToolbar::placeExtension(const QList<QWidget *> &views)
{
    if (!m_extension) {
        m_extension = new QToolButton(this);
        m_extension->setObjectName(QStringLiteral("toolbarExtensionButton"));
        m_extension->setText(QStringLiteral("\u00BB"));
        m_extension->setToolTip(tr("More"));
        m_extension->setAutoRaise(true);
        m_extension->setPopupMode(QToolButton::InstantPopup);
        m_extension->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        // QToolButton::setMenu() takes no ownership; as a child of the button the menu is freed
        // with it.
        m_extensionMenu = new QMenu(m_extension);
        m_extension->setMenu(m_extensionMenu);
        // Made again as it opens: the buttons' enabled states are the
        // ones of that moment.
        connect(m_extensionMenu, &QMenu::aboutToShow, this, [this] { fillExtensionMenu(); });
        m_extension->hide();
    }
    if (m_font)
        m_extension->setFont(*m_font);
    if (m_textColor) {
        QPalette palette = m_extension->palette();
        palette.setColor(QPalette::ButtonText, *m_textColor);
        m_extension->setPalette(palette);
    }
    // m_overflow must be current before fillExtensionMenu() runs, which picks its entries by it.
    m_overflow.clear();
    for (QWidget *view : views)
        m_overflow.append(view);
    fillExtensionMenu();
    m_extension->setVisible(!views.isEmpty());
    // Controls parented to the bar later would otherwise lie above the button.
    if (!views.isEmpty())
        m_extension->raise();
}

void LKToolbar::fillExtensionMenu()
{
    if (!m_extensionMenu)
        return;
    m_extensionMenu->clear();
    for (const std::shared_ptr<LKToolbarItem> &item : std::as_const(m_items)) {
        // Only buttons get an entry, since an entry acts through click().
        auto *button = qobject_cast<QAbstractButton *>(item->view());
        if (!button || !m_overflow.contains(QPointer<QWidget>(button)))
            continue;
        // The entry's text falls back from the item's title to the button's text and then to its
        // tool tip, which serves icon-only buttons.
        QString title = item->title();
        if (title.isEmpty())
            title = button->text();
        if (title.isEmpty())
            title = button->toolTip();
        QAction *action = m_extensionMenu->addAction(title);
        action->setEnabled(button->isEnabled());
        QPointer<QAbstractButton> target(button);
        // With the button as context object, Qt drops the connection when the button is destroyed.
        // click() works on a hidden button, but does nothing on a disabled one.
        connect(action, &QAction::triggered, button, [target] {
            if (target)
                target->click();
        });
    }
}

} // namespace lk
