#include "SlideshowScreenFixture.h"

#include "model/entities/LKNoteFacet.h"
#include "objectstore/KeyValueCoding.h"
#include "studyscreens/screen/LKSlideshowNavigationTableViewController.h"
#include "studyscreens/screen/SlideshowValueTransformers.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace lk {
namespace {

class SlideshowNavigator : public screentest::ScreenFixture,
                           public LKSlideshowNavigationTableViewControllerDelegate
{
protected:
    void slideshowNavigationTableViewControllerSelectionDidChange(
        LKSlideshowNavigationTableViewController *navigator) override
    {
        told.append(navigator->selectionIndex());
    }
    QList<int> told;
};

TEST_F(SlideshowNavigator, RowsAreTheSessionsSetsInOrderAndAChoiceIsTold)
{
    makeStack(6);
    start();
    LKSlideshow *show = controller()->slideshow();
    LKSlideshowNavigationTableViewController navigator(*environment);
    navigator.setDelegate(this);
    navigator.setSlideshow(show);
    navigator.view()->resize(300, 70); // a few rows: the rest need scrolling
    navigator.view()->show();
    LKObjectItemModel *model = navigator.model();
    ASSERT_EQ(model->rowCount(), 6);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(model->index(row, 0).data().toInt(), row + 1);
        const QString shown = model->index(row, 1).data().toString();
        LKSlideSet *set = controller()->slideSetOccurrenceAtIndex(row)->slideSet();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Note"))) << shown.toStdString();
        EXPECT_TRUE(
            LKSlideFacet::makeSlideFacetsForSlide(set->firstSlide()).first().htmlText().contains(shown))
            << row;
    }

    // Grading shows in the row.
    key(Qt::Key_Up);
    settle();
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("\u2713"));

    // Set from the screen: selected and scrolled to, the delegate not told.
    navigator.setSelectionIndex(5);
    EXPECT_EQ(navigator.selectionIndex(), 5);
    EXPECT_TRUE(told.isEmpty());
    QTableView *table = navigator.tableView();
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(model->index(5, 1))));
    navigator.setSelectionIndex(42);
    EXPECT_EQ(navigator.selectionIndex(), 5) << "a row that is not there changes nothing";

    // Chosen by the person: told.
    table->selectionModel()->select(model->index(2, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(told, QList<int>{2});
}

TEST_F(SlideshowNavigator, BadgesAndFacetPicturesHaveTheirFallbacks)
{
    LKGradeBadgeValueTransformer badge;
    EXPECT_FALSE(badge.allowsReverseTransformation());
    const std::pair<QVariant, QString> grades[] = {{1, QStringLiteral("SSCorrectGradeBadge")},
                                                   {2, QStringLiteral("SSIncorrectGradeBadge")},
                                                   {0, QString()},
                                                   {3, QString()},
                                                   {QVariant(), QString()},
                                                   {QStringLiteral("x"), QString()}};
    for (const auto &[grade, expected] : grades)
        EXPECT_EQ(badge.transformedValue(grade).toString(), expected) << grade.toString().toStdString();

    LKNoteFacetRepresentativeImageValueTransformer picture;
    EXPECT_EQ(picture.transformedValue(QVariant()).toString(), QStringLiteral("SSNoFacetImagePlaceholder"));
    LKNoteFacet *plain = notes[0]->noteFacets().first();
    EXPECT_EQ(picture.transformedValue(objectVariant(plain)).toString(),
              QStringLiteral("SSNoFacetImagePlaceholder"))
        << "a facet with neither image nor video";
}

} // namespace
} // namespace lk
