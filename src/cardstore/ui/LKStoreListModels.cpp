/*
 * Feeds the store browser's three lists and paints their rows. The models keep copies of the lists
 * they are given and answer roles from them; the delegates read those roles back and take texts,
 * icons and badge geometry from the browser rules. The card-set model can show one extra row at
 * its end while a page loads, and that row is recognised by having no card set. Model changes go
 * through reload or update, which must announce them to the views in step with the stored data.
 */
#include "cardstore/ui/LKStoreListModels.h"

#include "cardstore/ui/LKStoreBrowserRules.h"
#include "cardstore/ui/ORCountBadgeView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

namespace lk::cardstore {

namespace {

// Shared by the source and card-set rows; the downloading rows use the palette's highlight colour
// instead.
const QColor SelectionColour = QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);

QPixmap icon(const QString &path)
{
    QPixmap pixmap;
    // Painting asks for the same few icons again and again, so the loaded pixmap is kept in Qt's
    // application-wide cache under its path. An empty path or a failed load gives a null pixmap,
    // which callers test for before drawing.
    if (!path.isEmpty() && !QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

bool applicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// One line of plain text, elided to the rectangle. Control characters would
// draw as boxes or break the line: they become spaces.
void drawLine(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
              const QColor &colour)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    painter->setFont(font);
    painter->setPen(colour);
    // The metrics must come from the font that is drawn with, or a bold title would be shortened
    // to the wrong width.
    const QFontMetrics metrics(font);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(clean, Qt::ElideRight, rect.width()));
}

QString downloadingNotesText()
{
    // Both the model's display text and the card-set delegate use this, so the loading row reads
    // the same in either place.
    return QCoreApplication::translate("LKStoresViewController", "Downloading notes...");
}

} // namespace

// --- Sources -------------------------------------------------------------------------------------

void LKStoreSourcesModel::reload(const QList<ORCardSetCategory> &categories, bool supportsFavorites)
{
    // Both values decide how many rows there are and what each one means, so they change together
    // inside one reset.
    beginResetModel();
    m_categories = categories;
    m_supportsFavorites = supportsFavorites;
    endResetModel();
}

int LKStoreSourcesModel::rowCount(const QModelIndex &parent) const
{
    // The lists are flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : sourceRowCount(int(m_categories.size()), m_supportsFavorites);
}

QVariant LKStoreSourcesModel::data(const QModelIndex &index, int role) const
{
    // The row is worked out anew from the categories for each request, so no second table has to
    // be kept in step. A row outside the range gives an empty title and icon.
    const LKStoreSourceRow row = sourceRow(index.row(), m_categories, m_supportsFavorites);
    if (role == Qt::DisplayRole)
        return row.title;
    if (role == IconRole)
        return row.icon;
    return {};
}

// --- Card sets ------------------------------------------------------------------------------------

void LKStoreCardSetsModel::update(const std::vector<ORCardSetPtr> &cardSets, bool loading)
{
    // True when the old list is the beginning of the new one, which includes an unchanged list.
    // The size test must come first, because std::equal reads as many elements from the new list
    // as the old one has.
    const bool grew = cardSets.size() >= m_cardSets.size() &&
                      std::equal(m_cardSets.begin(), m_cardSets.end(), cardSets.begin());
    if (!grew && !m_cardSets.empty()) {
        // A different list, such as the result of another search, cannot be told as added rows.
        // The loading flag changes inside the same reset because it counts in rowCount().
        beginResetModel();
        m_cardSets = cardSets;
        m_loading = loading;
        endResetModel();
        return;
    }
    // The loading row sits just behind the card sets, so its row number is the old size and it has
    // to go before that size changes. With 20 sets and a finished page of 20 more, row 20 is
    // removed and then rows 20 to 39 are inserted.
    if (m_loading && !loading) {
        beginRemoveRows({}, int(m_cardSets.size()), int(m_cardSets.size()));
        m_loading = false;
        endRemoveRows();
    }
    if (cardSets.size() > m_cardSets.size()) {
        // The last row number is inclusive, hence the -1. If the loading row is still shown, the
        // new sets go in before it and it moves down with them.
        beginInsertRows({}, int(m_cardSets.size()), int(cardSets.size()) - 1);
        m_cardSets = cardSets;
        endInsertRows();
    }
    if (!m_loading && loading) {
        // The stored list already has its new size here, so the loading row lands at the very end.
        beginInsertRows({}, int(m_cardSets.size()), int(m_cardSets.size()));
        m_loading = true;
        endInsertRows();
    }
    // Equal pointers say nothing about changes within a card set, such as its download state, so
    // the set rows are repainted on each update that did not reset the model.
    if (!m_cardSets.empty())
        emit dataChanged(index(0), index(int(m_cardSets.size()) - 1));
}

ORCardSetPtr LKStoreCardSetsModel::cardSetAt(int row) const
{
    // The loading row's number equals the list's size, so it gives nullptr here; data() relies on
    // that to tell it from a card set.
    return row >= 0 && row < int(m_cardSets.size()) ? m_cardSets[size_t(row)] : nullptr;
}

int LKStoreCardSetsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cardSets.size()) + (m_loading ? 1 : 0);
}

QVariant LKStoreCardSetsModel::data(const QModelIndex &index, int role) const
{
    const ORCardSetPtr cardSet = cardSetAt(index.row());
    // Any row without a card set counts as the loading row, and the delegate picks its drawing and
    // its height by this role.
    if (role == IsLoadingRowRole)
        return !cardSet;
    if (role == CardSetRole)
        return cardSet ? QVariant::fromValue(cardSet) : QVariant();
    if (role == Qt::DisplayRole)
        return cardSet ? cardSetTitleText(cardSet->title()) : downloadingNotesText();
    return {};
}

// --- Downloads ------------------------------------------------------------------------------------

void LKStoreDownloadsModel::update(const std::vector<ORCardSetPtr> &cardSets)
{
    // Any difference in members or order resets the whole list; there is no row-by-row path as in
    // the card-set model.
    if (cardSets != m_cardSets) {
        beginResetModel();
        m_cardSets = cardSets;
        endResetModel();
        return;
    }
    // With the same downloads in the list, this is what makes the views redraw progress and
    // counts.
    if (!m_cardSets.empty())
        emit dataChanged(index(0), index(int(m_cardSets.size()) - 1));
}

ORCardSetPtr LKStoreDownloadsModel::cardSetAt(int row) const
{
    return row >= 0 && row < int(m_cardSets.size()) ? m_cardSets[size_t(row)] : nullptr;
}

int LKStoreDownloadsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cardSets.size());
}

QVariant LKStoreDownloadsModel::data(const QModelIndex &index, int role) const
{
    const ORCardSetPtr cardSet = cardSetAt(index.row());
    // A row outside the list gives an invalid variant, which the delegate reads back as a null
    // pointer.
    if (role == CardSetRole)
        return cardSet ? QVariant::fromValue(cardSet) : QVariant();
    if (role == Qt::DisplayRole)
        return cardSet ? cardSetTitleText(cardSet->title()) : QString();
    return {};
}

// --- Delegates ------------------------------------------------------------------------------------

void LKCategoryCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses one painter for many cells, so font, pen and render hints set here must not
    // leak into the next one.
    painter->save();
    painter->fillRect(option.rect, selected ? SelectionColour : QColor(Qt::white));
    // The icon is centred vertically: in a row 50 high it starts (50 - 32) / 2 = 9 points down.
    const QRect iconRect(option.rect.x() + 10, option.rect.y() + (option.rect.height() - 32) / 2, 32, 32);
    const QPixmap pixmap = icon(index.data(IconRole).toString());
    if (!pixmap.isNull())
        painter->drawPixmap(iconRect, pixmap);
    QFont font = option.font;
    font.setBold(true);
    // The text begins 52 points in: 10 of margin, 32 of icon and a gap of 10.
    drawLine(painter, option.rect.adjusted(52, 0, -8, 0), index.data(Qt::DisplayRole).toString(), font,
             selected ? Qt::white : Qt::black);
    painter->restore();
}

QSize LKCategoryCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {200, 50};
}

QRectF LKCardSetCellDelegate::badgeRect(const QRect &row, quint64 count)
{
    // The badge's right edge stays 10 points in from the row's; its bottom
    // sits 44 points above the row's bottom (the row lays out y-up).
    const QSizeF size = countBadgeSize(count);
    const QRectF old(row.right() - 10.0 - size.width(), 0, size.width(), size.height());
    const QRectF yUp = badgeFrame(old, size, 44.0);
    // Turns the y-up frame into widget coordinates. In a row 70 high, a badge 16 high starts 70 -
    // 44 - 16 = 10 points below the row's top, beside the title.
    return QRectF(yUp.x(), row.y() + row.height() - yUp.y() - yUp.height(), yUp.width(), yUp.height());
}

void LKCardSetCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // The loading row has no card set to read, so it is handled first, and it shows no selection
    // colour.
    if (index.data(IsLoadingRowRole).toBool()) {
        painter->fillRect(option.rect, Qt::white);
        drawLine(painter, option.rect.adjusted(44, 0, -8, 0), downloadingNotesText(), option.font,
                 Qt::darkGray);
        // A still spinner: eight spokes, the loading row being short-lived.
        painter->setRenderHint(QPainter::Antialiasing);
        const QPointF centre(option.rect.x() + 24, option.rect.center().y());
        for (int i = 0; i < 8; ++i) {
            // The opacity rises from 60 to 60 + 7 * 24 = 228 around the circle, which stays within
            // the limit of 255.
            painter->setPen(QPen(QColor(80, 80, 80, 60 + i * 24), 2));
            const double a = i * M_PI / 4;
            painter->drawLine(centre + QPointF(4 * std::cos(a), 4 * std::sin(a)),
                              centre + QPointF(8 * std::cos(a), 8 * std::sin(a)));
        }
        // Each early return needs its own restore() to match the save() at the top.
        painter->restore();
        return;
    }
    const ORCardSetPtr cardSet = index.data(CardSetRole).value<ORCardSetPtr>();
    painter->fillRect(option.rect, selected ? SelectionColour : QColor(Qt::white));
    if (!cardSet) {
        painter->restore();
        return;
    }
    // A negative count is raised to 0 before the cast; -1 would otherwise turn into a huge
    // unsigned number in the badge.
    const quint64 count = quint64(std::max<qint64>(cardSet->cardsCount(), 0));
    const QRectF badge = badgeRect(option.rect, count);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    // The title ends 8 points before the badge, so a longer count leaves it less room.
    const int textRight = int(badge.left()) - 8;
    drawLine(painter, QRect(option.rect.x() + 10, option.rect.y() + 8, textRight - option.rect.x() - 10, 22),
             cardSetTitleText(cardSet->title()), titleFont, selected ? Qt::white : Qt::black);
    // The description takes the full width below the badge but ends 34 points before the row's
    // right edge, which keeps it clear of the result icon in the corner.
    drawLine(painter, QRect(option.rect.x() + 10, option.rect.y() + 34, option.rect.width() - 44, 26),
             cardSet->descriptionText(), option.font, selected ? QColor(Qt::white) : QColor(Qt::darkGray));
    paintCountBadge(*painter, badge, count, applicationActive(), selected);
    // States without a result give an empty path and therefore a null pixmap, so nothing is drawn
    // for them.
    const QPixmap result = icon(downloadStateIcon(cardSet->downloadState()));
    if (!result.isNull())
        painter->drawPixmap(QRect(option.rect.right() - 26, option.rect.bottom() - 26, 20, 20), result);
    painter->restore();
}

QSize LKCardSetCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The heights match what paint() draws: the second line ends 34 + 26 = 60 points down in a row
    // of 70, while the loading row has a single line.
    return {300, index.data(IsLoadingRowRole).toBool() ? 50 : 70};
}

QRect LKDownloadingCellDelegate::cancelButtonRect(const QRect &row)
{
    // paint() and editorEvent() both take the button from here, so the place that reacts to a
    // click is the place that is drawn. For a row at x = 0 that is 300 wide, right() is 299 and
    // the button starts at 269.
    return QRect(row.right() - 30, row.y() + (row.height() - 22) / 2, 22, 22);
}

void LKDownloadingCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? option.palette.highlight().color() : QColor(Qt::white));
    const ORCardSetPtr cardSet = index.data(CardSetRole).value<ORCardSetPtr>();
    if (cardSet) {
        const quint64 count = quint64(std::max<qint64>(cardSet->cardsCount(), 0));
        const QSizeF size = countBadgeSize(count);
        const QRect cancel = cancelButtonRect(option.rect);
        // Laid out from the right: the button first, then a gap of 8, then the badge. These are
        // widget coordinates already, so nothing is flipped.
        const QRectF badge(cancel.left() - 8 - size.width(), option.rect.y() + 6, size.width(),
                           size.height());
        drawLine(
            painter,
            QRect(option.rect.x() + 10, option.rect.y() + 4, int(badge.left()) - option.rect.x() - 18, 20),
            cardSetTitleText(cardSet->title()), option.font, selected ? Qt::white : Qt::black);
        paintCountBadge(*painter, badge, count, applicationActive(), selected);
        QStyleOptionProgressBar bar;
        bar.rect =
            QRect(option.rect.x() + 10, option.rect.y() + 28, cancel.left() - option.rect.x() - 18, 14);
        bar.minimum = 0;
        bar.maximum = 1000;
        // The bar works in whole thousandths: 0.5 becomes 500, and a value above 1 is held at 1000
        // so that it stays within the bar's range.
        bar.progress = int(std::clamp(cardSet->downloadPercentage(), 0.0, 1.0) * 1000);
        // State_Horizontal tells the style which way the bar runs, as no progress bar widget is
        // there to supply it.
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        // The view's own style is preferred; without a widget in the option, the application's
        // style draws the bar.
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(150, 150, 150));
        painter->drawEllipse(cancel);
        painter->setPen(QPen(Qt::white, 2));
        painter->drawLine(cancel.center() + QPoint(-4, -4), cancel.center() + QPoint(4, 4));
        painter->drawLine(cancel.center() + QPoint(-4, 4), cancel.center() + QPoint(4, -4));
    }
    painter->restore();
}

QSize LKDownloadingCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {300, 50};
}

// The cancel button is only painted, not a widget, so its clicks are recognised here by position.
// A left release on it calls m_cancel with the row's card set; other events go on to the base
// class.
bool LKDownloadingCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                            const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            cancelButtonRect(option.rect).contains(mouse->position().toPoint())) {
            const ORCardSetPtr cardSet = index.data(CardSetRole).value<ORCardSetPtr>();
            if (cardSet && m_cancel)
                m_cancel(cardSet);
            // The release counts as handled even when there is no card set or callback, so the
            // base class does not act on it as well.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace lk::cardstore
