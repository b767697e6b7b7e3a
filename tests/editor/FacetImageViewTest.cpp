// The facet's picture: copy, drag out, and drops that only the delegate
// may take, judged by the intake on real files.

#include "editor/FacetMediaIntake.h"
#include "editor/LKFacetImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lk {
namespace {

// A facet editor item reduced to its image: drops go through the intake,
// the "facet" changes only when an image was read.
class IntakeDelegate : public LKFacetImageViewDelegate
{
public:
    // Counts each question before answering it, so a test can prove that the view asked the
    // delegate even when the drop was refused. The answer itself is the intake's, not one made up
    // for the test.
    bool shouldAcceptDrop(LKFacetImageView *, const QMimeData *data) override
    {
        ++asked;
        return FacetMediaIntake::mayHoldImage(data);
    }
    // Writes facetImage only after a successful read. A refusal leaves the earlier image in place,
    // keeps the reason in lastError and returns false, which the view is expected to pass on as a
    // drop event that is not accepted.
    bool acceptDrop(LKFacetImageView *, const QMimeData *data) override
    {
        const auto taken = FacetMediaIntake::readImageDrop(data, FacetMediaIntake::Limits());
        if (!taken.ok()) {
            lastError = taken.error;
            return false;
        }
        facetImage = taken.image;
        return true;
    }

    int asked = 0;
    QImage facetImage;
    QString lastError;
};

// Records drags instead of running them (no drag loop off screen).
class RecordingImageView : public LKFacetImageView
{
public:
    using LKFacetImageView::LKFacetImageView;
    // Copies what the tests need before deleting the drag: a QDrag owns its mime data, so formats
    // and URLs cannot be reached afterwards. No drag loop runs here, so this override has to
    // dispose of the drag itself.
    void execDrag(QDrag *drag) override
    {
        ++drags;
        formats = drag->mimeData()->formats();
        urls = drag->mimeData()->urls();
        pixmapSize = drag->pixmap().size();
        hotSpot = drag->hotSpot();
        delete drag;
    }
    int drags = 0;
    QStringList formats;
    QList<QUrl> urls;
    QSize pixmapSize;
    QPoint hotSpot;
};

// Fills the whole image because a new QImage holds uninitialised pixels. The default colour is
// opaque, which gives the drag test a known alpha to start from.
QImage picture(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

struct ImageViewFixture : ::testing::Test
{
    // Builds the chain card, pane, view, in which only the card takes the focus. The card is shown
    // last, so the children appear together with it.
    ImageViewFixture()
    {
        card.setFocusPolicy(Qt::StrongFocus);
        card.resize(400, 400);
        view = new RecordingImageView(&pane);
        pane.setParent(&card);
        view->resize(200, 200);
        view->setDelegate(&delegate);
        card.show();
    }

    void mouse(QEvent::Type type, QPointF at)
    {
        // A mouse event reports the buttons as they are after it: none once the left one is
        // released, the left one held for a press or a move.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // A drop from another program: enter, then drop; whether it was taken.
    bool drop(QMimeData *data)
    {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        // A refused enter ends the attempt, as Qt sends no drop to a widget that turned the drag
        // down. False can therefore come from either step.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &dropped);
        return dropped.isAccepted();
    }

    // Returns the full path, ready for QUrl::fromLocalFile(). The bytes are flushed when the QFile
    // is destroyed on return, so callers find a complete file.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir folder;
    QWidget card; // accepts the focus: the image view hands it on
    // Must stay declared after card. Members are destroyed in reverse order, so pane leaves the
    // card's children first; otherwise the card would try to delete a child that is not on the
    // heap.
    QWidget pane; // does not
    IntakeDelegate delegate;
    RecordingImageView *view = nullptr; // owned by pane
};

TEST_F(ImageViewFixture, OnlyCopyIsEverEnabledAndOnlyWithAnImage)
{
    for (const bool withImage : {false, true}) {
        view->setImage(withImage ? picture(10, 10) : QImage());
        EXPECT_EQ(view->validateAction("copy:"), withImage);
        EXPECT_FALSE(view->validateAction("cut:"));
        EXPECT_FALSE(view->validateAction("paste:"));
        EXPECT_FALSE(view->validateAction("delete:"));
    }
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
}

TEST_F(ImageViewFixture, CopyWritesTheImageAndTheFileUrlOnlyWhenStored)
{
    // Text goes in first, so that its absence afterwards proves copy() replaces the clipboard's
    // contents instead of adding to them.
    QApplication::clipboard()->setText("before");
    view->setImage(picture(30, 20));
    view->copy();
    // The clipboard owns this object and may replace it on the next copy, so the later checks
    // fetch mimeData() again.
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(copied->imageData()).size(), QSize(30, 20));
    EXPECT_FALSE(copied->hasUrls()); // no stored file: the image alone
    EXPECT_FALSE(copied->hasText());

    const QString stored = write("stored.png", "x");
    view->setValuePath(stored);
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(stored)});

    QApplication::clipboard()->setText("kept");
    view->setImage(QImage());
    view->copy(); // nothing to copy: the clipboard stays as it was
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ImageViewFixture, AClickFocusesTheCardAndADragCarriesTheImageOut)
{
    // Too wide for the drag picture, so it must shrink: 128 / 400 = 0.32 and 100 * 0.32 = 32. Half
    // of 128 x 32 gives the hot spot (64, 16).
    view->setImage(picture(400, 100));
    view->setValuePath("/library/media/a.png");
    mouse(QEvent::MouseButtonPress, {20, 20});
    mouse(QEvent::MouseButtonRelease, {20, 20});
    EXPECT_EQ(card.focusWidget(), &card); // the window is not active off screen
    EXPECT_EQ(view->drags, 0);            // released without moving: no drag

    mouse(QEvent::MouseButtonPress, {20, 20});
    // Measured from the press at x = 20, this move covers 1 pixel and the next one 20. Qt's
    // default start distance for a drag is 10.
    mouse(QEvent::MouseMove, {21, 20});
    mouse(QEvent::MouseMove, {40, 20}); // one drag per press
    mouse(QEvent::MouseButtonRelease, {40, 20});
    ASSERT_EQ(view->drags, 1);
    EXPECT_TRUE(view->formats.contains("application/x-qt-image"));
    EXPECT_EQ(view->urls, QList<QUrl>{QUrl::fromLocalFile("/library/media/a.png")});
    EXPECT_EQ(view->pixmapSize, QSize(128, 32)); // fitted into 128 x 128
    EXPECT_EQ(view->hotSpot, QPoint(64, 16));    // centred on the pointer
    // The source is opaque, so 80 percent opacity leaves 0.8 * 255 = 204. The tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(qAlpha(view->dragImage().pixel(5, 5)), 0.8 * 255, 1.0);

    // The value path is still set and the move is long enough, so only the missing image can hold
    // the drag back.
    view->setImage(QImage());
    mouse(QEvent::MouseButtonPress, {20, 20});
    mouse(QEvent::MouseMove, {60, 60});
    EXPECT_EQ(view->drags, 1); // nothing to drag
}

TEST_F(ImageViewFixture, DropsReachTheFacetOnlyThroughTheDelegate)
{
    // The shown image and the dropped photo differ in colour and size, so the comparison at the
    // end of the loop cannot confuse them.
    QImage shown = picture(10, 10, Qt::red);
    view->setImage(shown);

    QImage photo = picture(64, 48, Qt::blue);
    const QString good = folder.filePath("photo.png");
    ASSERT_TRUE(photo.save(good));
    const QString text = write("b.png", "plain text with a picture's name");
    const QString empty = write("c.png", "");

    struct Case
    {
        const char *what;
        std::function<void(QMimeData &)> fill;
        // Entering is judged by what the data might hold, taking by reading the file. That is why
        // the middle cases are offered and yet not taken.
        bool offered; // the drag is accepted on entering
        bool taken;
    };
    const Case cases[] = {
        {"text only", [](QMimeData &d) { d.setText("hello"); }, false, false},
        {"remote URL", [](QMimeData &d) { d.setUrls({QUrl("http://example.org/a.png")}); }, false, false},
        {"text file named .png", [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(text)}); }, true, false},
        {"empty file", [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(empty)}); }, true, false},
        {"a link to /dev/zero",
         [&](QMimeData &d) {
             // Reading this device to its end would never finish, so the case also shows that the
             // intake does not try.
             const QString link = folder.filePath("zero.png");
             QFile::link("/dev/zero", link);
             d.setUrls({QUrl::fromLocalFile(link)});
         },
         true, false},
        {"an image file", [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(good)}); }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        delegate.facetImage = QImage();
        QMimeData data;
        c.fill(data);
        // The counter runs on across the cases, so each one checks for a rise and not for a fixed
        // number.
        const int askedBefore = delegate.asked;
        EXPECT_EQ(drop(&data), c.taken);
        EXPECT_GT(delegate.asked, askedBefore);
        EXPECT_EQ(view->acceptsDrop(&data, false), c.offered);
        EXPECT_EQ(delegate.facetImage.isNull(), !c.taken);
        if (c.taken) {
            EXPECT_EQ(delegate.facetImage.size(), QSize(64, 48));
        } else if (c.offered) {
            EXPECT_FALSE(delegate.lastError.isEmpty());
        }
        // The view never shows a dropped image itself.
        EXPECT_EQ(view->image(), shown);
    }
}

TEST_F(ImageViewFixture, DragsFromInsideTheProgramAndViewsWithoutDelegateTakeNothing)
{
    QMimeData data;
    // The bytes are no picture. The type alone is enough for an offer, since nothing has been read
    // yet.
    data.setData("image/png", QByteArray("anything"));
    EXPECT_TRUE(view->acceptsDrop(&data, false));
    EXPECT_FALSE(view->acceptsDrop(&data, true));
    // performDrop() is called directly below, without an enter event before it, so it has to
    // refuse a missing delegate by itself.
    view->setDelegate(nullptr);
    EXPECT_FALSE(view->acceptsDrop(&data, false));
    EXPECT_FALSE(view->performDrop(&data));
}

} // namespace
} // namespace lk
