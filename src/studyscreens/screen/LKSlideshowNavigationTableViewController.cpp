#include "studyscreens/screen/LKSlideshowNavigationTableViewController.h"

#include "foundation/ImageIntake.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/KeyValueCoding.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/screen/SlideshowImages.h"
#include "studyscreens/screen/SlideshowValueTransformers.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmapCache>
#include <QTableView>

namespace lk {

LKSlideshowNavigationTableViewController::LKSlideshowNavigationTableViewController(Environment &environment,
                                                                                   QObject *parent)
    : QObject(parent), m_environment(environment)
{
}

LKSlideshowNavigationTableViewController::~LKSlideshowNavigationTableViewController()
{
    if (m_table)
        m_table->setModel(nullptr);
    delete m_table.data();
}

void LKSlideshowNavigationTableViewController::setSlideshow(LKSlideshow *slideshow)
{
    m_slideshow = slideshow;
    m_slideshowId = slideshow ? slideshow->objectID() : ObjectID();
    ManagedObjectContext *context = slideshow ? slideshow->managedObjectContext() : nullptr;
    if (!m_model) {
        m_model = std::make_unique<LKObjectItemModel>(*this, context, m_environment);
    } else {
        m_model->setContext(context);
        m_model->refresh();
    }
    if (m_table)
        m_table->setModel(m_model.get());
}

QList<RowKey> LKSlideshowNavigationTableViewController::childKeys(ManagedObjectContext &context,
                                                                  const RowKey *parent)
{
    QList<RowKey> keys;
    if (parent || m_slideshowId.isNull())
        return keys;
    auto *show = dynamic_cast<LKSlideshow *>(context.existingObjectWithID(m_slideshowId));
    if (!show || show->isDeleted())
        return keys;
    for (LKSlideSetOccurrence *occurrence : show->orderedSlideSetOccurrences())
        keys.append(RowKey::object(occurrence->objectID()));
    return keys;
}

namespace {

// The picture a row shows beside its prompt: the named placeholder, or the
// facet's picture read at the row's size (kept in the pixmap cache, as rows
// are painted again and again while the table scrolls).
QPixmap navigatorPicture(const QString &nameOrPath)
{
    if (nameOrPath.isEmpty())
        return {};
    const QPixmap named = slideshowImage(nameOrPath);
    if (!named.isNull())
        return named;
    const QString key = QStringLiteral("slideshowNavigator|") + nameOrPath;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Through the image intake: raster formats only, whatever was stored.
    const QSize box = NavigatorPictureSize * 2;
    QImage image = ImageIntake::decodeFileFitted(nameOrPath, box).image;
    // A small picture still fills the row's picture, as it always did.
    if (!image.isNull() && image.width() < box.width() && image.height() < box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A picture that cannot be read shows as a facet without one.
    pixmap = image.isNull() ? slideshowImage(QStringLiteral("SSNoFacetImagePlaceholder"))
                            : QPixmap::fromImage(image);
    if (!image.isNull())
        pixmap.setDevicePixelRatio(2);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QVariant LKSlideshowNavigationTableViewController::data(ManagedObjectContext &context, const RowKey &row,
                                                        int column, int role)
{
    auto *occurrence = dynamic_cast<LKSlideSetOccurrence *>(context.existingObjectWithID(row.id));
    LKSlideSet *set = occurrence && !occurrence->isDeleted() ? occurrence->slideSet() : nullptr;
    if (!set)
        return {};
    const auto promptFacet = [set]() -> LKNoteFacet * {
        const LKSlide *slide = set->firstSlide();
        const QList<LKNoteFacet *> facets = slide ? slide->orderedNoteFacets() : QList<LKNoteFacet *>();
        return facets.isEmpty() ? nullptr : facets.first();
    };
    const QString badge = column == GradeColumn
                              ? LKGradeBadgeValueTransformer().transformedValue(set->grade()).toString()
                              : QString();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case NumberColumn:
            return occurrence->orderIndex() + 1;
        case PromptColumn: {
            LKNoteFacet *facet = promptFacet();
            LKScalableText *text = facet ? facet->scalableText() : nullptr;
            return text ? text->plainString().simplified() : QString();
        }
        default:
            break;
        }
        break;
    case Qt::DecorationRole:
        if (column == PromptColumn) {
            return navigatorPicture(LKNoteFacetRepresentativeImageValueTransformer()
                                        .transformedValue(objectVariant(promptFacet()))
                                        .toString());
        }
        if (column == GradeColumn && !badge.isEmpty())
            return slideshowImage(badge);
        break;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        // The badge is a picture; its meaning in words for screen readers.
        if (badge == QLatin1String("SSCorrectGradeBadge"))
            return tr("Correct");
        if (badge == QLatin1String("SSIncorrectGradeBadge"))
            return tr("Incorrect");
        break;
    default:
        break;
    }
    return {};
}

QWidget *LKSlideshowNavigationTableViewController::view()
{
    if (!m_table) {
        m_table = new QTableView;
        m_table->setObjectName(QStringLiteral("slideshowNavigationTable"));
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->horizontalHeader()->hide();
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(false);
        m_table->setShowGrid(false);
        m_table->setIconSize(NavigatorPictureSize);
        m_table->resize(320, 420);
        if (!m_model)
            setSlideshow(m_slideshow);
        m_table->setModel(m_model.get());
        m_table->horizontalHeader()->setSectionResizeMode(PromptColumn, QHeaderView::Stretch);
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (!m_settingSelection && m_delegate)
                m_delegate->slideshowNavigationTableViewControllerSelectionDidChange(this);
        });
    }
    return m_table;
}

int LKSlideshowNavigationTableViewController::selectionIndex() const
{
    if (!m_table || !m_table->selectionModel())
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void LKSlideshowNavigationTableViewController::setSelectionIndex(int index)
{
    view();
    if (!m_model || index < 0 || index >= m_model->rowCount())
        return;
    m_settingSelection = true;
    const QModelIndex row = m_model->index(index, 0);
    m_table->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(row);
    m_settingSelection = false;
}

} // namespace lk
