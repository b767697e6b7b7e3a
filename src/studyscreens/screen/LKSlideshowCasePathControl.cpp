#include "studyscreens/screen/LKSlideshowCasePathControl.h"

#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"

#include <QPainter>
#include <QSet>

namespace lk {

LKSlideshowCasePathControl::LKSlideshowCasePathControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("casePathControl"));
    setAttribute(Qt::WA_TranslucentBackground);
}

QStringList LKSlideshowCasePathControl::pathForNote(const LKNote *note)
{
    QStringList path;
    if (!note || note->isDeleted())
        return path;
    const LKCase *aCase = note->primaryManualCase();
    QSet<const LKCase *> seen; // a damaged library must not loop
    while (aCase && !seen.contains(aCase)) {
        seen.insert(aCase);
        path.prepend(aCase->title());
        aCase = aCase->collection();
    }
    return path;
}

void LKSlideshowCasePathControl::setComponents(const QStringList &components)
{
    if (components == m_components)
        return;
    m_components = components;
    setToolTip(components.join(QStringLiteral(" \u25B8 ")));
    update();
}

void LKSlideshowCasePathControl::paintEvent(QPaintEvent *)
{
    if (m_components.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    const QString text = m_components.join(QStringLiteral("  \u25B8  "));
    const QString shown = fontMetrics().elidedText(text, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace lk
