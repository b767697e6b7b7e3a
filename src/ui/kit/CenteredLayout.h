#pragma once

// Where a centred view goes in its parent, as a pure function.
//
//     QPoint origin = centeredOrigin(QSizeF(300, 200), QSizeF(100, 100), true, true);  // (100, 50)
//
// The view is centred on both axes. Pinned left, its x is never below 0;
// pinned top, its top edge never lies above the parent's top (the rule
// keeps the maximum y edge of a y-up parent inside, which is the top).
// The rules and their rounding (nearest whole number, halves away from
// zero) work in y-up coordinates as designed; the result is converted
// once, here, to Qt's y-down origin in the parent.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace lk {

QPoint centeredOrigin(QSizeF parent, QSizeF size, bool pinLeft, bool pinTop);

// Calls back whenever a view must be placed again: it moved to another
// parent, or its parent changed size. Owned by the view it watches.
class ParentResizeWatcher : public QObject
{
public:
    ParentResizeWatcher(QWidget *view, std::function<void()> relayout);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchParent();

    QWidget *m_view;
    QPointer<QWidget> m_parent;
    std::function<void()> m_relayout;
};

} // namespace lk
