/*
 * Checks the navigator table against a running session: the model is read row by row and compared
 * with the controller's occurrences, while the delegate callback collects the choices it is told.
 * Tests that need a session call makeStack before start, because start hands the current stack and
 * notes to the screen, and then give the navigator the controller's slideshow. Pictures are
 * compared by QPixmap cache key, which relies on slideshowImage returning the same pixmap for a
 * name each time. The last two tests ask the image lookup and the value transformers directly,
 * with no navigator.
 */
#include "SlideshowScreenFixture.h"

#include "model/entities/LKNoteFacet.h"
#include "objectstore/KeyValueCoding.h"
#include "study/slideshow/LKSlide.h"
#include "studyscreens/screen/LKSlideshowNavigationTableViewController.h"
#include "studyscreens/screen/SlideshowImages.h"
#include "studyscreens/screen/SlideshowValueTransformers.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>

namespace lk {
namespace {

// The fixture is its own delegate, so a test passes `this` to setDelegate. googletest builds a new
// object for each test, so the list of choices starts empty.
class SlideshowNavigator : public screentest::ScreenFixture,
                           public LKSlideshowNavigationTableViewControllerDelegate
{
protected:
    void slideshowNavigationTableViewControllerSelectionDidChange(
        LKSlideshowNavigationTableViewController *navigator) override
    {
        // Asks the navigator for its index inside the callback, so the selection must already be
        // up to date when the delegate is told.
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
    // The delegate is set before the slideshow, so a choice told while the rows load would also be
    // caught by the isEmpty check further down.
    navigator.setDelegate(this);
    navigator.setSlideshow(show);
    navigator.view()->resize(300, 70); // a few rows: the rest need scrolling
    navigator.view()->show();
    LKObjectItemModel *model = navigator.model();
    // Asserted, because the loop reads rows 0 to 5 and their occurrences without a null check.
    ASSERT_EQ(model->rowCount(), 6);
    for (int row = 0; row < 6; ++row) {
        // The first column counts from one: row 0 shows 1 and row 5 shows 6.
        EXPECT_EQ(model->index(row, 0).data().toInt(), row + 1);
        const QString shown = model->index(row, 1).data().toString();
        LKSlideSet *set = controller()->slideSetOccurrenceAtIndex(row)->slideSet();
        // Needed beside the next check, since contains is true for an empty string and a blank
        // cell would otherwise pass.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Note"))) << shown.toStdString();
        EXPECT_TRUE(
            LKSlideFacet::makeSlideFacetsForSlide(set->firstSlide()).first().htmlText().contains(shown))
            << row;
    }

    // Grading shows in the row as the badge picture, named in words for
    // screen readers; a row not graded has none.
    key(Qt::Key_Up);
    settle();
    const QModelIndex graded = model->index(0, LKSlideshowNavigationTableViewController::GradeColumn);
    // Equal cache keys mean the very same pixmap, not merely one that looks alike.
    EXPECT_EQ(graded.data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
              slideshowImage(QStringLiteral("SSCorrectGradeBadge")).cacheKey());
    EXPECT_TRUE(graded.data().toString().isEmpty());
    EXPECT_EQ(graded.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Correct"));
    // Row 1 has no grade. Both roles must give an invalid QVariant; a null pixmap or an empty
    // string wrapped in a QVariant would still count as valid.
    const QModelIndex open = model->index(1, LKSlideshowNavigationTableViewController::GradeColumn);
    EXPECT_FALSE(open.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(open.data(Qt::AccessibleTextRole).isValid());

    // Set from the screen: selected and scrolled to, the delegate not told.
    navigator.setSelectionIndex(5);
    EXPECT_EQ(navigator.selectionIndex(), 5);
    EXPECT_TRUE(told.isEmpty());
    QTableView *table = navigator.tableView();
    // visualRect is in viewport coordinates, so meeting the viewport's rectangle means that at
    // least part of row 5 was scrolled into view.
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(model->index(5, 1))));
    navigator.setSelectionIndex(42);
    EXPECT_EQ(navigator.selectionIndex(), 5) << "a row that is not there changes nothing";

    // Chosen by the person: told.
    table->selectionModel()->select(model->index(2, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // One entry only: the single selection change drops row 5 and picks row 2 at once, and the two
    // setSelectionIndex calls before it added nothing.
    EXPECT_EQ(told, QList<int>{2});
}

TEST_F(SlideshowNavigator, PromptsShowTheirFacetsPictureOrThePlaceholder)
{
    makeStack(3);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wide.png"));
    // Four to one and in one flat colour, so a lost aspect shows in the ratio and scaling leaves
    // the colour as it is.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(QColor(200, 0, 0));
    ASSERT_TRUE(wide.save(path));
    ASSERT_TRUE(notes[1]->orderedNoteFacets().first()->addImageFileAtPath(path));
    const QString unreadable = folder.filePath(QStringLiteral("broken.png"));
    {
        // QFile buffers its writes and closes in its destructor; the scope puts the bytes on disk
        // before the facet is given the path.
        QFile file(unreadable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    notes[2]->orderedNoteFacets().first()->addImageFileAtPath(unreadable); // kept or refused: no picture
    library->saveAndSync(false);
    start(LKSlideController::SelectedNotesSlideshow);
    LKSlideshowNavigationTableViewController navigator(*environment);
    navigator.setSlideshow(controller()->slideshow());
    navigator.view();
    LKObjectItemModel *model = navigator.model();
    const qint64 placeholder = slideshowImage(QStringLiteral("SSNoFacetImagePlaceholder")).cacheKey();
    int pictures = 0;
    int placeholders = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        LKSlideSet *set = controller()->slideSetOccurrenceAtIndex(row)->slideSet();
        LKNoteFacet *prompt = set->firstSlide()->orderedNoteFacets().first();
        const QPixmap shown = model->index(row, LKSlideshowNavigationTableViewController::PromptColumn)
                                  .data(Qt::DecorationRole)
                                  .value<QPixmap>();
        // Asserted, because the ratio below divides by the picture's height.
        ASSERT_FALSE(shown.isNull()) << row;
        // notes[2] is named apart from the empty path because its facet may or may not have kept
        // the unreadable file; either way the placeholder is due.
        if (prompt->imagePath().isEmpty() || prompt->note() == notes[2]) {
            EXPECT_EQ(shown.cacheKey(), placeholder) << "no picture, or one that cannot be read: " << row;
            ++placeholders;
        } else {
            // Read small, at most the row's picture size, the aspect kept.
            const QSizeF size = shown.deviceIndependentSize();
            // The size is in device-independent units, so a pixmap with more pixels for a dense
            // display is still measured as it appears in the row.
            EXPECT_LE(size.width(), NavigatorPictureSize.width());
            EXPECT_LE(size.height(), NavigatorPictureSize.height());
            // The tolerance leaves room for rounding to whole pixels: 41 by 10 gives 4.1 and
            // passes.
            EXPECT_NEAR(size.width() / size.height(), 4.0, 0.2);
            EXPECT_EQ(QColor(shown.toImage().pixel(2, 2)), QColor(200, 0, 0));
            ++pictures;
        }
    }
    // Without these two counts the loop would pass with no rows, or with only one of its branches
    // taken.
    EXPECT_GT(pictures, 0);
    EXPECT_GT(placeholders, 0);
}

// The pictures are our own drawings: distinct, of their colours, and the
// same object on every call.
TEST_F(SlideshowNavigator, TheBadgesAreGreenAndRedAndThePlaceholderIsGrey)
{
    // The disc above its white mark.
    const auto disc = [](const QString &name) {
        const QImage image = slideshowImage(name).toImage();
        return QColor(image.pixel(image.width() / 2, image.height() / 6));
    };
    const QColor correct = disc(QStringLiteral("SSCorrectGradeBadge"));
    const QColor incorrect = disc(QStringLiteral("SSIncorrectGradeBadge"));
    // The margin tests the hue and leaves the shade free: with red at 90, green must be at least
    // 151.
    EXPECT_GT(correct.green(), correct.red() + 60);
    EXPECT_GT(incorrect.red(), incorrect.green() + 60);
    const QImage placeholder = slideshowImage(QStringLiteral("SSNoFacetImagePlaceholder")).toImage();
    ASSERT_FALSE(placeholder.isNull());
    const QColor inside(placeholder.pixel(placeholder.width() / 4, placeholder.height() / 4));
    EXPECT_EQ(inside.red(), inside.green());
    EXPECT_EQ(inside.green(), inside.blue());
    for (const char *name : {"SSCorrectGradeBadge", "SSIncorrectGradeBadge", "SSNoFacetImagePlaceholder"})
        EXPECT_EQ(slideshowImage(QLatin1String(name)).cacheKey(),
                  slideshowImage(QLatin1String(name)).cacheKey());
    // An unknown name gives a null pixmap, not the placeholder.
    EXPECT_TRUE(slideshowImage(QStringLiteral("SSNoSuchImage")).isNull());
}

TEST_F(SlideshowNavigator, BadgesAndFacetPicturesHaveTheirFallbacks)
{
    LKGradeBadgeValueTransformer badge;
    EXPECT_FALSE(badge.allowsReverseTransformation());
    // Only 1 and 2 have a badge. Zero, a number past them, an invalid value and text that is no
    // number all give an empty name.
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
    // Taken from the three notes of SetUp. Either facet will do, as no media was added to them.
    LKNoteFacet *plain = notes[0]->noteFacets().first();
    EXPECT_EQ(picture.transformedValue(objectVariant(plain)).toString(),
              QStringLiteral("SSNoFacetImagePlaceholder"))
        << "a facet with neither image nor video";
}

} // namespace
} // namespace lk
