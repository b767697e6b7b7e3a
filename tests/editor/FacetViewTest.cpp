/*
 * Drives the facet card with synthetic Qt events and checks its geometry, painted pixels, corner
 * resize, drops, clipboard, focus and stored split ratio. The fixture shows a 1400 by 1800
 * collection widget holding one 500 by 700 card, with a fake owner that supplies and records the
 * selection. Events are sent synchronously, so a test can read the card, the owner, the posted
 * notifications or the user defaults right after a gesture. The split ratio tests build further
 * faces on that fixture, each with its own owner. The last test goes without the fixture and moves
 * the real pointer with xdotool.
 */
#include "editor/FacetCardGeometry.h"
#include "editor/LKFacetView.h"
#include "editor/LKTextFieldWebView.h"

#include "foundation/Environment.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/layers/LKLayerView.h"
#include "ui/kit/layers/LKMarchingAntsLayer.h"
#include "ui/kit/DisplayTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QSplitter>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

namespace lk {
namespace {

using Geometry = FacetCardGeometry;

class FakeOwner : public LKFacetViewOwner
{
public:
    QWidget *collectionView() const override { return collection; }
    bool isSelected() const override { return selected; }
    void setSelected(bool value) override
    {
        selected = value;
        ++selectCalls;
    }
    // Counts this item's own selection too, so the card has to combine it with isSelected() to
    // learn that another item is selected: true here with isSelected() false is the dimmed case.
    bool collectionViewHasSelection() const override { return selected || otherSelected; }
    QStringList dragTypes() const override { return {QStringLiteral("text/plain")}; }
    bool canReadFromPasteboard(const QMimeData *data) const override { return data->hasText(); }
    bool readFromPasteboard(const QMimeData *data) override { return data->hasText(); }
    void writeToPasteboard(QMimeData *data) override { data->setText(QStringLiteral("facet")); }
    std::optional<int> facetOrderIndex() const override { return orderIndex; }

    QWidget *collection = nullptr;
    bool selected = false;
    bool otherSelected = false;
    int selectCalls = 0;
    std::optional<int> orderIndex = 0;
};

// Counts the resizes a widget goes through.
class ResizeCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            ++count;
        // Lets the event go on to the watched widget. Returning true would swallow it, and the
        // card would miss its own resize.
        return false;
    }
    int count = 0;
};

struct FacetViewFixture : ::testing::Test
{
    FacetViewFixture() : environment(Environment::makeVirtual())
    {
        collection.resize(1400, 1800);
        owner.collection = &collection;
        face = new LKFacetView(*environment, &owner, &collection);
        face->setSize(QSize(500, 700));
        // Hidden widgets put their resize events off; the card must see them.
        collection.show();
    }

    // Paints the card onto a transparent image. Passing DrawChildren alone leaves out the window
    // background, so pixels the card does not paint keep alpha 0 and the margin and shadow can be
    // judged by their alpha.
    QImage render()
    {
        QImage image(face->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        face->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    void mouse(QEvent::Type type, const QPointF &at)
    {
        // Qt reports the buttons still held after the event, so a release of the sole button
        // carries none while a press or move carries the left one.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, face->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(face, &event);
    }

    int notificationsAbout(const LKFacetView *sender)
    {
        return int(std::count(posted.begin(), posted.end(), sender));
    }

    void observeResizes()
    {
        environment->notificationCenter().addObserver(
            LKFacetView::WasResizedByUserNotification, nullptr,
            [this](const Notification &note) { posted.push_back(note.object); });
    }

    // Declared first so that it is destroyed last: the collection's destructor deletes the face,
    // which was built with a reference to this environment.
    std::unique_ptr<Environment> environment;
    QWidget collection;
    FakeOwner owner;
    LKFacetView *face = nullptr; // owned by collection
    std::vector<const void *> posted;
};

// Compares the channels one by one and demands full opacity, so a translucent pixel fails whatever
// its colour. With the default tolerance white matches channels from 243 to 255.
bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance
        && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance && qAlpha(pixel) == 255;
}

// --- Drawing ---

TEST_F(FacetViewFixture, PlacesTheCardCentredAndTwentyBelowTheTop)
{
    // Centring gives (1400 - 500) / 2 = 450 here and (1000 - 500) / 2 = 250 after the collection
    // shrinks.
    EXPECT_EQ(face->geometry(), QRect(450, 20, 500, 700));
    collection.resize(1000, 1800);
    EXPECT_EQ(face->geometry(), QRect(250, 20, 500, 700)) << "stays centred when the item resizes";
}

TEST_F(FacetViewFixture, PaintsCardHeaderBorderAndMargin)
{
    const QImage image = render();
    const QSizeF size(face->size());
    const QRectF card = Geometry::cardRect(size);
    const QColor paper(232, 228, 218);

    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the margin's far corner holds nothing";
    EXPECT_LT(qAlpha(image.pixel(3, 350)), 60) << "only a faint shadow in the margin";
    EXPECT_GT(qAlpha(image.pixel(250, int(card.bottom()) + 3)), 0) << "the shadow falls below the card";
    EXPECT_TRUE(near(image.pixel(100, int(card.top()) + 20), Qt::white)) << "white header";
    EXPECT_TRUE(near(image.pixel(int(card.left()) + 5, 300), paper, 6)) << "textured card body";
    EXPECT_TRUE(near(image.pixel(int(card.left()) + 1, 350), Qt::black, 30)) << "black border";

    const Geometry::HeaderLines lines = Geometry::headerLines(size);
    const QRgb bottomLine = image.pixel(200, int(lines.bottom.y1()));
    // The header behind the line is white, so the upper bound fails when no line is drawn and the
    // lower one when the line is solid black.
    EXPECT_LT(qRed(bottomLine), 235) << "grey line under the header";
    EXPECT_GT(qRed(bottomLine), 100) << "a half-width line reads light grey, not black";
    const QRgb separator = image.pixel(int(lines.separator.x1()), int(card.top()) + 20);
    EXPECT_LT(qRed(separator), 235) << "separator before the header's last section";
    EXPECT_TRUE(near(image.pixel(int(lines.separator.x1()) + 3, int(card.top()) + 20), Qt::white));
}

// How many pixels of a rectangle differ from the card's paper.
int markedPixels(const QImage &image, const QRect &rect)
{
    int marked = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (!near(image.pixel(x, y), QColor(232, 228, 218), 8))
                ++marked;
    return marked;
}

TEST_F(FacetViewFixture, DropZoneFollowsTheAudioControls)
{
    struct Case
    {
        std::optional<QRect> audio;
        int expectedLeft;
    };
    // With no audio controls the zone starts 10 from the left. With controls at x 20 and 100 wide
    // it starts 10 past their end: 20 + 100 + 10 = 130.
    for (const Case &c : {Case{std::nullopt, 10}, Case{QRect(20, 600, 100, 40), 130}}) {
        QWidget audio(face);
        if (c.audio) {
            audio.setGeometry(*c.audio);
            face->setAudioContainerView(&audio);
        } else {
            face->setAudioContainerView(nullptr);
            audio.hide();
        }
        const QRectF zone = face->dropZoneRect();
        EXPECT_EQ(zone.left(), c.expectedLeft);
        // On the 500 by 700 card the zone ends at x 465 and runs from y 602 to 647, since 700 - 53
        // = 647 and 647 - 45 = 602. A QRectF's right() is left plus width, without the off-by-one
        // of QRect.
        EXPECT_EQ(zone.right(), face->width() - 35);
        EXPECT_EQ(zone.height(), 45);
        EXPECT_EQ(zone.bottom(), face->height() - 53);

        const QImage image = render();
        // The dashed outline: some of its top edge is drawn, not all of it.
        const QRect topEdge(int(zone.left()) + 10, int(zone.top()), int(zone.width()) - 20, 1);
        const int dashed = markedPixels(image, topEdge);
        // The zone is 465 - 10 = 455 wide in the first case, so the sampled edge is 435 long once
        // 10 is cut off at each end to avoid the corners. More than 145 and fewer than 435 marked
        // pixels mean dashes, neither a missing nor a solid line.
        EXPECT_GT(dashed, topEdge.width() / 3);
        EXPECT_LT(dashed, topEdge.width());
        // The label in its middle.
        const QRect middle = zone.toRect().adjusted(int(zone.width()) / 3, 12, -int(zone.width()) / 3, -12);
        EXPECT_GT(markedPixels(image, middle), 20) << "\"Drop Zone\" is written";
        // The audio widget dies at the end of this round, so the face must let go of it first.
        face->setAudioContainerView(nullptr);
    }
}

// The header's hairlines set their own pen; nothing of the card's drawing
// is left behind for whatever paints next with the same painter.
TEST_F(FacetViewFixture, PaintingTheCardLeavesThePainterAsItWas)
{
    QImage image(face->width() + 40, face->height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1.0));
    face->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    const int x = face->width() + 20;
    // The half-pixel offset centres the one-pixel line on column x, so it covers that column fully
    // and reads pure black. A thinner or grey pen left over from the card would show in the pixel.
    painter.drawLine(QPointF(x + 0.5, 10), QPointF(x + 0.5, 100));
    EXPECT_EQ(painter.pen().widthF(), 1.0);
    painter.end();
    EXPECT_EQ(image.pixel(x, 50), qRgb(0, 0, 0)) << "a one-pixel black line, not a half-width grey one";
}

TEST_F(FacetViewFixture, PaintsAGripInTheCorner)
{
    const QImage image = render();
    const QRectF card = Geometry::cardRect(QSizeF(face->size()));
    const QRect corner(int(card.right()) - 20, int(card.bottom()) - 20, 14, 14);
    EXPECT_GT(markedPixels(image, corner), 10);
    EXPECT_TRUE(Geometry::gripRect(QSizeF(face->size())).contains(QRectF(corner)));
}

TEST_F(FacetViewFixture, SelectionShowsInShadowAndDimming)
{
    struct Case
    {
        bool selected;
        bool otherSelected;
        std::optional<qreal> dimming; // none: no effect at all
    };
    const Case cases[] = {
        {false, false, std::nullopt},
        {true, false, std::nullopt},
        {false, true, 0.9},
        {false, false, std::nullopt}, // back from dimmed: the effect is removed
    };
    for (const Case &c : cases) {
        owner.selected = c.selected;
        owner.otherSelected = c.otherSelected;
        // Writing the owner's fields tells the card nothing, so it has to be asked to read them
        // again.
        face->updateAppearance();
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(face->graphicsEffect());
        if (c.dimming) {
            ASSERT_NE(effect, nullptr);
            EXPECT_DOUBLE_EQ(effect->opacity(), *c.dimming);
        } else {
            EXPECT_EQ(face->graphicsEffect(), nullptr);
        }
        EXPECT_EQ(face->shadow(), c.selected ? Geometry::selectedShadow(LKFacetView::baseShadow())
                                             : LKFacetView::baseShadow());
    }

    // The selected card's shadow reaches further below it.
    const QRectF card = Geometry::cardRect(QSizeF(face->size()));
    const QPoint below(250, int(card.bottom()) + 8);
    owner.selected = false;
    face->updateAppearance();
    const int plain = qAlpha(render().pixel(below));
    owner.selected = true;
    face->updateAppearance();
    const int selected = qAlpha(render().pixel(below));
    EXPECT_GT(selected, plain + 20);
}

// --- Corner resize ---

TEST_F(FacetViewFixture, CornerDragShowsOutlineThenResizesOnceAtRelease)
{
    observeResizes();
    struct Case
    {
        QPointF to; // in the face
        QSize expected;
    };
    // The press lands at (490, 690), 10 short of the card's corner, yet a move to (700, 900) gives
    // exactly 700 by 900: the size is the pointer's position in the face, not the old size plus
    // the distance moved. The other two cases run into the limits, 1000 by 1500 at most and 360 by
    // 450 at least.
    const Case cases[] = {
        {{700, 900}, {700, 900}},
        {{5000, 9000}, {1000, 1500}},
        {{-50, -80}, {360, 450}},
    };
    for (const Case &c : cases) {
        face->setSize(QSize(500, 700));
        const QRect before = face->geometry();
        // Created and installed after the size is reset, so that reset is not counted as one of
        // the drag's resizes.
        ResizeCounter counter;
        face->installEventFilter(&counter);

        mouse(QEvent::MouseButtonPress, QPointF(490, 690));
        ASSERT_TRUE(face->inLiveResize());
        ASSERT_NE(face->resizeLayer(), nullptr);
        mouse(QEvent::MouseMove, QPointF(600, 600));
        mouse(QEvent::MouseMove, c.to);

        EXPECT_EQ(face->geometry(), before) << "the card waits for the release";
        EXPECT_EQ(counter.count, 0);
        // In the first case this is (450, 20, 700, 900). The left edge stays at 450 while
        // dragging, although the released card is centred again and ends up at (1400 - 700) / 2 =
        // 350.
        const QRectF outline = face->resizeOutlineFrame();
        EXPECT_EQ(outline, QRectF(QPointF(before.topLeft()), QSizeF(c.expected)))
            << "top-left stays; the outline is in the collection view's coordinates";
        auto *overlay = collection.findChild<LKLayerView *>();
        ASSERT_NE(overlay, nullptr) << "the outline lies above the collection view";
        EXPECT_EQ(face->resizeLayer()->bounds().size(), QSizeF(c.expected));
        EXPECT_EQ(face->resizeLayer()->position(), outline.center());
        EXPECT_TRUE(posted.empty());

        mouse(QEvent::MouseButtonRelease, c.to);
        face->removeEventFilter(&counter);
        EXPECT_EQ(face->size(), c.expected);
        EXPECT_EQ(counter.count, 1) << "resized once";
        EXPECT_EQ(face->geometry().top(), 20);
        // Holds exactly because the widths are even: QRect's whole-number centre is 699 for 450 to
        // 949 as well as for 350 to 1049.
        EXPECT_EQ(face->geometry().center().x(), before.center().x()) << "still centred";
        EXPECT_FALSE(face->inLiveResize());
        EXPECT_EQ(face->resizeLayer(), nullptr);
        EXPECT_EQ(collection.findChild<LKLayerView *>(), nullptr) << "the outline is gone";
        EXPECT_EQ(notificationsAbout(face), 1);
        posted.clear();
    }
}

TEST_F(FacetViewFixture, ClickOutsideTheGripSelectsWithoutResizing)
{
    observeResizes();
    // Each point misses the grip in its own way on the 500 by 700 card: 51 from the right edge, 41
    // from the bottom edge, and in the middle of the card.
    for (const QPointF at : {QPointF(449, 690), QPointF(490, 659), QPointF(250, 300)}) {
        owner.selected = false;
        mouse(QEvent::MouseButtonPress, at);
        EXPECT_FALSE(face->inLiveResize());
        mouse(QEvent::MouseMove, QPointF(900, 900));
        mouse(QEvent::MouseButtonRelease, QPointF(900, 900));
        EXPECT_EQ(face->size(), QSize(500, 700));
        EXPECT_TRUE(owner.selected);
        EXPECT_EQ(collection.findChild<LKLayerView *>(), nullptr);
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(FacetViewFixture, DestroyedMidDragLeavesNoOutline)
{
    mouse(QEvent::MouseButtonPress, QPointF(490, 690));
    mouse(QEvent::MouseMove, QPointF(700, 900));
    ASSERT_NE(collection.findChild<LKLayerView *>(), nullptr);
    delete face;
    face = nullptr;
    // The search runs through the collection, which outlives the face, so it would find an outline
    // that the face's destructor left there.
    EXPECT_EQ(collection.findChild<LKLayerView *>(), nullptr);
}


// --- Copy, paste, drops, focus ---

TEST_F(FacetViewFixture, DropsAreTakenInTheDropZoneOnly)
{
    // These can live on the stack because drag events merely refer to their data, unlike the
    // clipboard, which takes ownership.
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    QMimeData unreadable;
    unreadable.setData(QStringLiteral("application/x-other"), "x");
    const QRectF zone = face->dropZoneRect();
    struct Case
    {
        const QMimeData *data;
        QPointF at;
        bool taken;
    };
    // The zone's lower right corner is (465, 647), so one pixel down at 648 is already outside,
    // while its top left corner still counts as inside.
    const Case cases[] = {
        {&text, zone.center(), true},
        {&text, zone.topLeft(), true},
        {&text, zone.bottomRight() + QPointF(0, 1), false},
        {&text, QPointF(250, 200), false},
        {&unreadable, zone.center(), false},
    };
    for (const Case &c : cases) {
        owner.selected = false;
        // Qt hands moves and the drop only to the widget that took the enter.
        QDragEnterEvent enter(QPoint(250, 200), Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(face, &enter);
        EXPECT_EQ(enter.isAccepted(), c.data == &text) << "readable data is followed over the card";
        QDragMoveEvent move(c.at.toPoint(), Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        // Clears the accept flag, so an accepted event afterwards can come from the card's handler
        // alone.
        move.ignore();
        QApplication::sendEvent(face, &move);
        EXPECT_EQ(move.isAccepted(), c.taken) << c.at.x() << "," << c.at.y();
        if (c.taken) {
            EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        }

        QDropEvent drop(c.at, Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(face, &drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        EXPECT_EQ(owner.selected, c.taken) << "a taken drop selects the facet";
    }
}

TEST_F(FacetViewFixture, CopyAndPasteGoThroughTheOwner)
{
    EXPECT_TRUE(face->respondsTo(QStringLiteral("copy:")));
    EXPECT_TRUE(face->respondsTo(QStringLiteral("paste:")));
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
    face->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("facet"));
    EXPECT_TRUE(face->canPaste());

    auto *other = new QMimeData;
    other->setData(QStringLiteral("application/x-other"), "x");
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_FALSE(face->canPaste()) << "nothing the item can read";
    QGuiApplication::clipboard()->clear();
}

TEST_F(FacetViewFixture, FocusInTheCardSelectsAndTracksTextEditing)
{
    QApplication::setActiveWindow(&collection);
    if (QApplication::activeWindow() != &collection)
        GTEST_SKIP() << "this platform gives no window the focus";
    face->setFocus();
    ASSERT_FALSE(face->textIsEditing());
    std::vector<bool> changes;
    QObject::connect(face, &LKFacetView::textIsEditingChanged, [&](bool editing) { changes.push_back(editing); });

    owner.selected = false;
    face->textField()->setFocus();
    EXPECT_TRUE(owner.selected);
    EXPECT_TRUE(face->textIsEditing());

    owner.selected = false;
    face->setFocus();
    EXPECT_TRUE(owner.selected) << "the card itself taking the focus selects too";
    EXPECT_FALSE(face->textIsEditing());
    // Exactly one start and one end; a repeated signal for an unchanged state would make the list
    // longer.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// --- Split ratio ---

struct SplitRatioFixture : FacetViewFixture
{
    // A face of another item in the same collection view, its facet at
    // orderIndex.
    LKFacetView *makeFace(std::optional<int> orderIndex)
    {
        FakeOwner &itemOwner = owners.emplace_back();
        itemOwner.collection = &collection;
        itemOwner.orderIndex = orderIndex;
        auto *made = new LKFacetView(*environment, &itemOwner, &collection);
        made->setSize(QSize(500, 700));
        made->show();
        return made;
    }

    // The split a face has when nothing is stored for its position.
    QList<int> interfaceSplit()
    {
        // No test stores a ratio for position 999, so this face keeps its built-in split.
        LKFacetView *plain = makeFace(999);
        render(plain);
        const QList<int> split = panes(plain);
        delete plain;
        return split;
    }

    // Paints for the side effect and drops the image: a face's first draw is what applies a stored
    // ratio.
    static void render(LKFacetView *view)
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&image);
    }

    static QList<int> panes(LKFacetView *view) { return view->splitView()->sizes(); }

    // Drags the divider by dy as the user would.
    static void dragDivider(LKFacetView *view, int dy)
    {
        // QSplitter numbers the handle before the first pane 0 and keeps it hidden, so the divider
        // between the two panes is 1.
        QSplitterHandle *handle = view->splitView()->handle(1);
        const QPointF start = handle->rect().center();
        const QPointF end = start + QPointF(0, dy);
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The handle notes at the press where it was grabbed and works out later moves from that,
        // so the press has to come first.
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    UserDefaults &defaults() { return environment->userDefaults(); }

    // A deque, because adding to its end leaves references to earlier elements valid and each face
    // is given the address of its owner; a vector could move them as it grows.
    std::deque<FakeOwner> owners;
};

TEST_F(SplitRatioFixture, StoredRatioIsAppliedOnceBeforeTheFirstDraw)
{
    const QList<int> unstored = interfaceSplit();
    ASSERT_EQ(unstored.size(), 2);

    defaults().setDouble(0.5, LKFacetView::splitRatioKey(3));
    LKFacetView *view = makeFace(3);
    EXPECT_FALSE(view->initialResizeComplete());
    render(view);
    EXPECT_TRUE(view->initialResizeComplete());
    const QList<int> applied = panes(view);
    // Makes sure the stored ratio differs from the built-in split, as otherwise the next check
    // could pass without anything having been applied.
    EXPECT_NE(applied, unstored);
    // The ratio is the first pane over the second, so 0.5 on 300 pixels would mean 100 and 200.
    // One pixel of slack allows for rounding to whole heights.
    EXPECT_NEAR(applied[0], 0.5 * applied[1], 1.0);
    EXPECT_EQ(applied[0] + applied[1], unstored[0] + unstored[1]) << "the panes fill the split";

    defaults().setDouble(2.0, LKFacetView::splitRatioKey(3));
    render(view);
    EXPECT_EQ(panes(view), applied) << "later draws never re-apply";
}

TEST_F(SplitRatioFixture, UnusableStoredRatiosAreNotApplied)
{
    const QList<int> unstored = interfaceSplit();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negatives, infinities, NaN and text are no ratio at all. 1e6 and 1e-6 are positive and
    // finite, but would squeeze one pane to almost nothing, under the 100 that each has to keep.
    const QVariant stored[] = {QVariant(0.0),  QVariant(-0.5), QVariant(nan), QVariant(inf),
                               QVariant(-inf), QVariant(1e6),  QVariant(1e-6),
                               QVariant(QStringLiteral("abc"))};
    int index = 20;
    for (const QVariant &value : stored) {
        defaults().setObject(value, LKFacetView::splitRatioKey(index));
        LKFacetView *view = makeFace(index++);
        render(view);
        EXPECT_EQ(panes(view), unstored) << value.toString().toStdString();
        for (int pane : panes(view))
            EXPECT_GE(pane, 100);
        delete view;
    }
}

TEST_F(SplitRatioFixture, OnlyADividerDragStoresTheRatioSharedByThePosition)
{
    LKFacetView *view = makeFace(2);
    render(view);
    const QString key = LKFacetView::splitRatioKey(2);

    // Programmatic splits and card resizes store nothing.
    view->splitView()->setSizes({150, 300});
    view->setSize(QSize(600, 900));
    EXPECT_FALSE(defaults().objectForKey(key).isValid());

    dragDivider(view, -60);
    const QList<int> dragged = panes(view);
    ASSERT_TRUE(defaults().objectForKey(key).isValid()) << "the drag was stored";
    // Compared in single precision, so a ratio rounded to float on its way to the defaults still
    // matches.
    EXPECT_FLOAT_EQ(float(defaults().doubleForKey(key)), float(dragged[0]) / float(dragged[1]));

    // The same position in another note takes the split.
    LKFacetView *other = makeFace(2);
    other->setSize(QSize(600, 900));
    render(other);
    const QList<int> shared = panes(other);
    EXPECT_NEAR(double(shared[0]) / shared[1], double(dragged[0]) / dragged[1], 0.02);

    // The divider stops 100 short of either end.
    for (const int far : {-2000, 2000}) {
        dragDivider(view, far);
        for (int pane : panes(view))
            EXPECT_GE(pane, 100) << far;
    }

    // A face without a facet stores nothing.
    LKFacetView *loose = makeFace(std::nullopt);
    render(loose);
    const QVariantMap before = defaults().persistentDomain();
    dragDivider(loose, 40);
    EXPECT_EQ(defaults().persistentDomain(), before);
}

TEST_F(SplitRatioFixture, ResizingTheCardKeepsEachPanesShare)
{
    LKFacetView *view = makeFace(4);
    render(view);
    view->splitView()->setSizes({120, 360});
    // The splitter scales 120 and 360 to the height it really has, so the share is measured, at
    // about a quarter, instead of taken from those numbers.
    const QList<int> before = panes(view);
    const double share = double(before[0]) / (before[0] + before[1]);

    view->setSize(QSize(500, 1400));
    const QList<int> taller = panes(view);
    // Splitting the growth evenly would spoil the share: panes of 120 and 360 with 700 more would
    // become 470 and 710, a share of 0.40 where 0.25 is wanted.
    EXPECT_NEAR(double(taller[0]) / (taller[0] + taller[1]), share, 0.01) << "not an even split of the growth";

    // A quarter of a split inside a 450 high card could at most be 112 and may fall below 100, so
    // the minimum is checked here and not the share.
    view->setSize(QSize(500, 450));
    for (int pane : panes(view))
        EXPECT_GE(pane, 100);
}

// --- Under a real display ---

TEST(FacetViewDisplay, CornerDragThroughTheWindowSystemShowsTheOutlineThenResizes)
{
    LK_REQUIRE_DISPLAY();
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
    auto xdo = [&](const QStringList &arguments) { return QProcess::execute(xdotool, arguments); };
    auto at = [](const QPoint &global) {
        return QStringList{QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
    };

    auto environment = Environment::makeVirtual();
    QWidget collection;
    collection.resize(1200, 1000);
    FakeOwner owner;
    owner.collection = &collection;
    auto *face = new LKFacetView(*environment, &owner, &collection);
    face->setSize(QSize(500, 700));
    int posted = 0;
    environment->notificationCenter().addObserver(LKFacetView::WasResizedByUserNotification, face,
                                                  [&](const Notification &) { ++posted; });
    collection.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&collection));
    const QRect before = face->geometry();

    ASSERT_EQ(xdo(at(face->mapToGlobal(QPoint(490, 690)))), 0);
    ASSERT_EQ(xdo({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    // xdotool returns once its request is made, but the press arrives later through the window
    // system. qWaitFor() keeps the event loop running until the card has seen it, or gives up
    // after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return face->inLiveResize(); }, 5000)) << "the press never arrived";
    ASSERT_EQ(xdo(at(face->mapToGlobal(QPoint(700, 850)))), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return face->resizeOutlineFrame().size() == QSizeF(700, 850); }, 5000));
    EXPECT_EQ(face->geometry(), before);

    // The outline as the window shows it: dashes down its right edge, below
    // the card where nothing else is drawn.
    const QImage shot = collection.grab().toImage();
    const QRectF outline = face->resizeOutlineFrame();
    const int x = int(outline.right()) - 1;
    int dashed = 0, rows = 0;
    // Runs from y 729 to 859, 131 rows: ten below the card's last row at 719 and ten short of the
    // outline's lower edge at 870.
    for (int y = before.bottom() + 10; y < int(outline.bottom()) - 10; ++y, ++rows) {
        // A row counts as inked if any of four neighbouring columns is dark, so the exact column
        // of the stroke does not matter.
        bool inked = false;
        for (int dx = -2; dx <= 1; ++dx)
            inked = inked || qRed(shot.pixel(x + dx, y)) < 200;
        dashed += inked;
    }
    EXPECT_GT(dashed, rows / 3) << "the outline is drawn";
    EXPECT_LT(dashed, rows) << "in dashes";

    ASSERT_EQ(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !face->inLiveResize(); }, 5000));
    EXPECT_EQ(face->size(), QSize(700, 850));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(collection.findChild<LKLayerView *>(), nullptr);
}

} // namespace
} // namespace lk
