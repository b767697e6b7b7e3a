#pragma once

// One entry of a toolbar: a control and an optional title shown under it;
// an item without a control is a flexible space.
//
//     controller->setToolbarItems({LKToolbarItem::withViewAndTitle(addButton, tr("Add")),
//                                  LKToolbarItem::withViewAndTitle(nullptr, {}),   // space
//                                  LKToolbarItem::withViewAndTitle(shareButton, {})});
//
// Items are shared (std::shared_ptr) so that one list can pass from bar to
// bar. The item owns its control while no bar shows it; the bar that shows
// it takes the control as a child widget and gives it back (unparented)
// when it drops the item. The label is made by the bar at each layout.
//
// Threads: main thread only.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace lk {

class LKToolbarItem
{
public:
    static std::shared_ptr<LKToolbarItem> withViewAndTitle(QWidget *view, const QString &title);
    ~LKToolbarItem();

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QWidget *view() const { return m_view; }
    void setView(QWidget *view);
    QLabel *textField() const { return m_textField; }
    void setTextField(QLabel *label) { m_textField = label; }

private:
    QString m_title;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_textField;
};

using LKToolbarItems = QList<std::shared_ptr<LKToolbarItem>>;

} // namespace lk
