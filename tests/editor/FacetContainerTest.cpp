/*
 * Builds a real container with a front and a back face in a plain widget and checks where the
 * insert buttons sit, what a click on or beside the card does, when the item hears of a removal
 * and how the back is painted. A fake item stands behind the faces and the container and records
 * their calls, so the tests act on the widgets and then read its flag and counters. The front is
 * the card until showBack() hides it and shows the back. Click points are given in the collection
 * view's coordinates, while the faces and buttons report theirs within the container.
 */
#include "editor/FacetCardGeometry.h"
#include "editor/LKBackOfFacetView.h"
#include "editor/LKFacetContainerView.h"
#include "editor/LKFacetView.h"
#include "editor/LKTextFieldWebView.h"

#include "foundation/Environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lk {
namespace {

using Geometry = FacetCardGeometry;

// The facet editor item, as both faces and the container see it.
class FakeItem : public LKFacetViewOwner, public LKFacetContainerViewOwner
{
public:
    QWidget *collectionView() const override { return collection; }
    // The item's own selection and the collection view's are one flag here, so selecting the facet
    // also makes the collection view report a selection to be cleared.
    bool isSelected() const override { return selected; }
    void setSelected(bool value) override { selected = value; }
    bool collectionViewHasSelection() const override { return selected; }
    QStringList dragTypes() const override { return {}; }
    bool canReadFromPasteboard(const QMimeData *) const override { return false; }
    bool readFromPasteboard(const QMimeData *) override { return false; }
    void writeToPasteboard(QMimeData *) override {}
    std::optional<int> facetOrderIndex() const override { return std::nullopt; }

    // Counted as well as cleared, since the flag alone could not show a second, needless call.
    void clearCollectionViewSelection() override
    {
        selected = false;
        ++selectionsCleared;
    }
    void viewWasRemovedFromSuperview() override { ++removals; }

    QWidget *collection = nullptr;
    bool selected = false;
    int selectionsCleared = 0;
    int removals = 0;
};

// The members are destroyed in reverse order: collection goes first and takes the container and
// both faces with it, while the item and the environment they were given still exist. Keep those
// two declared above it.
struct ContainerFixture : ::testing::Test
{
    ContainerFixture() : environment(Environment::makeVirtual())
    {
        collection.resize(1000, 900);
        item.collection = &collection;
        front = new LKFacetView(*environment, &item);
        back = new LKBackOfFacetView;
        container = new LKFacetContainerView(&item, front, back, &collection);
        // The container starts at x 100, so container and collection coordinates differ. A
        // forgotten translation then shows up as a miss.
        container->setGeometry(100, 0, 800, 800);
        front->setSize(QSize(500, 700));
        back->setSize(QSize(500, 700));
        collection.show();
    }

    // A press and release at a point of the collection view, delivered as
    // the window system does: to the widget under the point, passed up
    // while ignored.
    void click(const QPoint &at)
    {
        // childAt() returns the deepest visible child, or null over bare background, in which case
        // the collection view itself is the target.
        QWidget *target = collection.childAt(at);
        if (!target)
            target = &collection;
        const QPointF local = target->mapFrom(&collection, at);
        // The press and the release go to the same widget, found once before the press, as Qt does
        // while a button is held. The release reports no buttons as down, because buttons()
        // describes the state after the event.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
    }

    void showBack()
    {
        front->hide();
        back->show();
    }

    std::unique_ptr<Environment> environment;
    FakeItem item; // outlives the widgets that call it
    QWidget collection;
    LKFacetView *front = nullptr;              // owned by the container
    LKBackOfFacetView *back = nullptr;         // likewise
    LKFacetContainerView *container = nullptr; // owned by collection
};

TEST_F(ContainerFixture, InsertButtonsSitBesideTheCardShowing)
{
    // QRect::right() is left + width - 1, hence the + 1 wherever an edge is meant. With a front
    // 500 wide in the 800 container the frame starts at 150, the button ends at 155 and the drawn
    // card starts at 165. The centres may differ by 1 when a height is odd.
    auto expectBesides = [&](QWidget *card) {
        const QRect frame = card->geometry();
        const QRect before = container->insertFacetBeforeButton()->geometry();
        const QRect after = container->insertFacetAfterButton()->geometry();
        EXPECT_EQ(before.right() + 1, frame.left() + 5) << "overlaps the face's frame by 5";
        EXPECT_EQ(after.left(), frame.right() + 1 - 5);
        EXPECT_LE(std::abs(before.center().y() - frame.center().y()), 1) << "centred on the card";
        EXPECT_EQ(before.center().y(), after.center().y());
        // 10 outside the drawn card.
        EXPECT_EQ(frame.left() + int(Geometry::kCardMargin) - (before.right() + 1), 10);
    };
    EXPECT_EQ(container->cardView(), front);
    expectBesides(front);

    // Both a new card size and a new container size must move the buttons at once: no event loop
    // runs between the change and the check.
    front->setSize(QSize(700, 500));
    expectBesides(front);
    container->resize(1000, 800);
    expectBesides(front);

    showBack();
    back->setSize(QSize(400, 600));
    EXPECT_EQ(container->cardView(), back);
    expectBesides(back);
}

TEST_F(ContainerFixture, AClickBesideTheCardEndsEditingAndEmptiesTheSelection)
{
    QApplication::setActiveWindow(&collection);
    // Some platforms do not let a window become active on request, and without that no widget gets
    // the focus. The checks on focus are then left out and those on the selection still run.
    const bool focusWorks = QApplication::activeWindow() == &collection;
    const QRect card = front->geometry().translated(container->pos());

    // On the card: the front takes the click and selects its facet.
    click(card.topLeft() + QPoint(100, 30));
    EXPECT_TRUE(item.selected);
    EXPECT_EQ(item.selectionsCleared, 0);

    if (focusWorks) {
        front->textField()->setFocus();
        ASSERT_TRUE(front->textIsEditing());
    }
    // Beside it, in the item's empty space.
    click(QPoint(card.left() - 60, card.center().y() + 100));
    EXPECT_FALSE(item.selected);
    EXPECT_EQ(item.selectionsCleared, 1);
    if (focusWorks) {
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        EXPECT_FALSE(front->textIsEditing());
    }

    // The insert buttons take their own clicks.
    QSignalSpy pressed(container->insertFacetAfterButton(), &QAbstractButton::clicked);
    click(container->insertFacetAfterButton()->geometry().center() + container->pos());
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(item.selectionsCleared, 1);
}

TEST_F(ContainerFixture, TheBackCardCountsAsTheCardWhileItShows)
{
    showBack();
    back->setSize(QSize(500, 800)); // taller than the front
    // The back reaches 100 lower than the front, to 819 against 719. The click at 779 is thus on
    // the back but below the front, and would wrongly empty the selection if the container still
    // measured by the hidden front.
    const QRect card = back->geometry().translated(container->pos());
    ASSERT_GT(card.bottom(), front->geometry().translated(container->pos()).bottom() + 50);

    // On the back, below where the front would end: still on the card.
    click(QPoint(card.center().x(), card.bottom() - 40));
    EXPECT_EQ(item.selectionsCleared, 0);
    click(QPoint(card.right() + 40, card.center().y()));
    EXPECT_EQ(item.selectionsCleared, 1);
}

TEST_F(ContainerFixture, TheItemHearsOfEachRemovalOnce)
{
    QWidget other;
    container->setParent(nullptr);
    EXPECT_EQ(item.removals, 1);
    container->setParent(&other);
    EXPECT_EQ(item.removals, 1) << "moving in tells nothing";
    container->setParent(&collection);
    EXPECT_EQ(item.removals, 1) << "nor moving from one parent to another";
    container->setParent(nullptr);
    EXPECT_EQ(item.removals, 2);
    // The container is put back under a parent before it is deleted, so the deletion happens while
    // it has one; that path must not be taken for a removal.
    container->setParent(&collection);
    delete container;
    container = nullptr;
    EXPECT_EQ(item.removals, 2) << "going away with the item is no removal";
}

// Antialiasing and texture shift colours a little, so each channel may differ by the tolerance.
// The pixel must be fully opaque, or a see-through one with the right colour would pass.
bool near(QRgb pixel, QColor expected, int tolerance)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance && qAlpha(pixel) == 255;
}

TEST_F(ContainerFixture, BackCardIsPaperInAHeavyBorderWithoutHeader)
{
    showBack();
    QImage image(back->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the widget's background unpainted, so a
    // pixel that stays transparent is one the card did not draw on.
    back->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRectF card = Geometry::cardRect(QSizeF(back->size()));
    const QColor paper(200, 212, 226);

    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the margin's far corner holds nothing";
    // The border reaches 2 beyond the card's edge, so 3 below it is past the border and only the
    // shadow can have left anything there.
    EXPECT_GT(qAlpha(image.pixel(250, int(card.bottom()) + 3)), 0) << "a shadow below the card";
    // 20 below the card's top falls inside the 42 that a header takes on the front, so paper here
    // means that the back has none.
    EXPECT_TRUE(near(image.pixel(250, int(card.top()) + 20), paper, 6)) << "no white header";
    EXPECT_TRUE(near(image.pixel(250, 350), paper, 6));
    // The 4-pt border: 2 inside the card's edge, 2 outside.
    for (int dx : {0, 1})
        EXPECT_TRUE(near(image.pixel(int(card.left()) + dx, 350), Qt::black, 30)) << dx;
    EXPECT_TRUE(near(image.pixel(int(card.left()) + 4, 350), paper, 6));
    EXPECT_EQ(back->geometry(), QRect(150, 20, 500, 700)) << "centred, 20 below the item's top";
}

} // namespace
} // namespace lk
