/*
 * Draws and edits the rows of the source list as an item delegate: a selection fill, an icon, a
 * title and up to two number badges. Everything shown is read from the model index by role on each
 * call, and the delegate keeps no state between calls. Painting and placing the title editor both
 * get the badge frames from badgesForIndex and hand them to the shared cell geometry functions, so
 * a change to the badge layout reaches both. An edit runs from creating the field, through filling
 * it once, to writing its text back to the model.
 */
#include "mainwindow/LKImageAndTextCell.h"

#include "mainwindow/LKCasesSourceListModel.h"
#include "mainwindow/sourcelist/SourceListCellGeometry.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace lk {

using namespace sourcelist;

namespace {

bool applicationIsActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Measures with the same font that paint sets for the badge numbers; if the two differed, the
// frames would no longer fit their text. The height is that of the font, not of the glyphs, so it
// is the same for every number.
QSizeF textSize(const QString &text)
{
    const QFontMetricsF metrics(LKImageAndTextCell::badgeFont());
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// A rounded rectangle whose corners on one side may be square.
QPainterPath badgePath(const QRectF &rect, bool squareLeft, bool squareRight)
{
    // The radius is held to half of the shorter side, so the corner arcs cannot overlap: a rect 10
    // wide and 14 high gets at most 5.
    const double radius = std::min({BadgeRadius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    // Uniting the path with a plain rect over one half fills in that half's two corners and leaves
    // the other half round. For a rect from x 0 to 20, the left square covers 0 to 10 and the
    // right one 10 to 20.
    if (squareLeft) {
        QPainterPath square;
        square.addRect(QRectF(rect.left(), rect.top(), rect.width() / 2, rect.height()));
        path = path.united(square);
    }
    if (squareRight) {
        QPainterPath square;
        square.addRect(QRectF(rect.center().x(), rect.top(), rect.width() / 2, rect.height()));
        path = path.united(square);
    }
    return path;
}

// Reads the value as an unsigned 64-bit number; one that cannot be converted shows as 0.
QString countText(const QVariant &value)
{
    return QString::number(value.toULongLong());
}

} // namespace

LKImageAndTextCell::LKImageAndTextCell(QObject *parent) : QStyledItemDelegate(parent) {}

QFont LKImageAndTextCell::badgeFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    // The fraction is cut off before the one is added, so a size of 10.5 would give 11 pixels.
    font.setPixelSize(int(BadgeFontSize) + 1);
    return font;
}

// The count decides whether there are badges at all: without a valid count the result is empty,
// even if a due count exists. The due frame is worked out from the count frame, so the count has
// to be placed first. A valid count of 0 still gets a badge.
std::optional<LKImageAndTextCell::Badges> LKImageAndTextCell::badgesForIndex(const QRectF &cell,
                                                                             const QModelIndex &index)
{
    const QVariant count = index.data(LKCasesSourceListModel::CountRole);
    if (!count.isValid())
        return std::nullopt;
    Badges badges;
    badges.count = countFrame(cell, textSize(countText(count)));
    const QVariant due = index.data(LKCasesSourceListModel::DueCountRole);
    if (due.isValid())
        badges.due = dueCountFrame(badges.count, textSize(countText(due)));
    return badges;
}

// Works from back to front: selection fill, icon, badges, then the title in the space they leave.
// Rows with neither icon nor badges take an early way out. Both ways must restore the painter,
// since the save comes before the split.
void LKImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QRectF cell = option.rect;
    const bool highlighted = option.state & QStyle::State_Selected;
    const bool active = applicationIsActive();
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    const QString title = index.data(Qt::DisplayRole).toString();
    const std::optional<Badges> badges = badgesForIndex(cell, index);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (highlighted) {
        const QColor fill = active ? QColor(74, 124, 200) : QColor(150, 160, 178);
        // The fill starts at x 0 instead of the cell's left edge, so it also covers the indent.
        // For a cell at x 20 that is 180 wide, it runs from 0 to 201.
        painter->fillRect(QRectF(0, cell.top(), cell.right() + 1, cell.height()), fill);
    }

    // A row with an empty title draws nothing here beyond the selection fill.
    if (icon.isNull() && !badges) {
        if (!title.isEmpty() && index.data(LKCasesSourceListModel::IsGroupRole).toBool()) {
            QFont font = option.font;
            font.setBold(true);
            font.setPixelSize(11);
            painter->setFont(font);
            painter->setPen(QColor(110, 120, 135));
            const QRectF heading = groupTitleRect(cell, QFontMetricsF(font).height());
            painter->drawText(heading.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
        } else if (!title.isEmpty()) {
            // A device without its image: the title alone.
            painter->setPen(highlighted ? Qt::white : Qt::black);
            // The icon's width is passed although there is no image, so the title is laid out as
            // if an icon stood before it.
            painter->drawText(titleRect(cell, IconSize, std::nullopt), Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(title, Qt::ElideRight, int(cell.width())));
        }
        painter->restore();
        return;
    }

    // Stays empty for a row that has badges but no icon, which tells titleRect to reserve no room
    // for one.
    std::optional<double> iconWidth;
    if (!icon.isNull()) {
        iconWidth = IconSize;
        painter->drawImage(QRectF(iconOrigin(cell), QSizeF(IconSize, IconSize)), icon);
    }
    if (badges) {
        const BadgeColors colors = badgeColors(active, highlighted);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.countFill);
        // With a due badge present, the count is square on its left and the due badge square on
        // its right, so the pair keeps round corners only at its outer ends.
        painter->drawPath(badgePath(badges->count, badges->due.has_value(), false));
        painter->setFont(badgeFont());
        painter->setPen(colors.text);
        // The number is drawn one unit above the centre of its frame, while the fill stays in
        // place; the due number is shifted the same way.
        painter->drawText(badges->count.translated(0, -1), Qt::AlignCenter,
                          countText(index.data(LKCasesSourceListModel::CountRole)));
        if (badges->due) {
            // The pen was set for the count's text and must be cleared again, or the due badge
            // would get an outline.
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.dueFill);
            painter->drawPath(badgePath(*badges->due, false, true));
            painter->setPen(colors.text);
            painter->drawText(badges->due->translated(0, -1), Qt::AlignCenter,
                              countText(index.data(LKCasesSourceListModel::DueCountRole)));
        }
    }
    std::optional<QRectF> badgeArea;
    if (badges)
        badgeArea = allCountsFrame(badges->count, badges->due);
    const QRectF titleArea = titleRect(cell, iconWidth, badgeArea);
    // The badge font may still be set on the painter, so the row's own font is put back before the
    // title is drawn.
    painter->setFont(option.font);
    painter->setPen(highlighted ? Qt::white : Qt::black);
    painter->drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, int(titleArea.width())));
    painter->restore();
}

QSize LKImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only the width of the base hint is kept; the fixed height makes rows equally tall whatever
    // their content.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RowHeight);
    return size;
}

QWidget *LKImageAndTextCell::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &) const
{
    // A field of its own, opaque and framed, so that the title under it
    // never shows through and an edit is seen to have begun, also on a
    // selected (blue) row.
    auto *editor = new QLineEdit(parent);
    // The style sheet below selects the field by this name, so the two must change together.
    editor->setObjectName(QStringLiteral("sourceListTitleEditor"));
    editor->setFrame(false);
    editor->setAutoFillBackground(true);
    editor->setStyleSheet(QStringLiteral("QLineEdit#sourceListTitleEditor { background: white; color: black;"
                                         " border: 1px solid rgb(94, 129, 188); padding: 0px 1px;"
                                         " selection-background-color: rgb(56, 117, 215);"
                                         " selection-color: white; }"));
    return editor;
}

void LKImageAndTextCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The view asks again whenever the row is drawn anew (a badge's count
    // landing, a save elsewhere); by then the field holds what is being
    // typed, and that is what Return must commit. The title fills it once.
    static const char *const filled = "lkTitleFilled";
    // The mark is a property of the field itself, so each new editor starts unfilled and takes the
    // current title.
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (!field || field->property(filled).toBool())
        return;
    field->setText(index.data(Qt::DisplayRole).toString());
    field->setProperty(filled, true);
}

// Passes on the text exactly as typed, also when it is empty or unchanged; accepting or refusing
// it is left to the model's setData.
void LKImageAndTextCell::setModelData(QWidget *editor, QAbstractItemModel *model,
                                      const QModelIndex &index) const
{
    auto *field = qobject_cast<QLineEdit *>(editor);
    if (field && model)
        model->setData(index, field->text(), Qt::EditRole);
}

// Uses the same icon and badge measurements as paint, so the field keeps clear of what is drawn in
// the row.
void LKImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const QRectF cell = option.rect;
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    std::optional<QRectF> badgeArea;
    if (const std::optional<Badges> badges = badgesForIndex(cell, index))
        badgeArea = allCountsFrame(badges->count, badges->due);
    const QRectF rect =
        editingRect(cell, icon.isNull() ? std::nullopt : std::optional<double>(IconSize), badgeArea);
    // Rounds outwards to whole pixels, so no part of the computed rect is cut off: x 20.5 to 120.5
    // becomes 20 to 121.
    editor->setGeometry(rect.toAlignedRect());
}

} // namespace lk
