#pragma once

// A splitter whose handles show the "LKSplitViewDivider" grip at its own
// size, centred on whole-number edges; the handle keeps the splitter's
// own thickness.
//
//     auto *split = new LKSplitView(Qt::Horizontal);
//     split->addWidget(sourceList);
//     split->addWidget(detail);

#include <QSplitter>

namespace lk {

class LKSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit LKSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Where the grip of a divider rectangle goes.
    static QRect dividerImageRect(const QRect &divider, const QSize &imageSize);

protected:
    QSplitterHandle *createHandle() override;
};

} // namespace lk
