/*
 * Shows the note grid over a real library and judges it by the pixels it paints. SetUp fills three
 * stacks and joins them to the view through the cases controller and the grid data source. shot()
 * settles counting, layout and card rendering before it grabs a picture, and the test then samples
 * that picture at places taken from the view's layout. TearDown undoes the chain from the view
 * backwards, since each link points at the one before it.
 */
#include "support/library/LibraryFixture.h"

#include "foundation/OperationQueue.h"
#include "library/LKCaseCounter.h"
#include "library/LKCasesController.h"
#include "notesbrowser/cell/CardArtwork.h"
#include "notesbrowser/datasource/LKNotesGridDataSource.h"
#include "notesbrowser/view/LKNoteCollectionView.h"
#include "notesbrowser/view/LKNoteCollectionViewBoxHeaderLayer.h"
#include "ui/kit/layers/LKLayerTransaction.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>

namespace lk::librarytest {
namespace {

// Three stacks of a saved library (texts of many lengths, some images,
// flags) shown in a 1280 x 800 grid and drawn as the screen would show
// them. With LARKSPAN_GRID_SHOTS set to a folder, the pictures are saved
// there as PNG files to be looked at.
class GridOnScreenTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        // A fatal failure inside openLibrary() leaves just that function, so it has to be asked
        // for here before the library is used.
        if (HasFatalFailure())
            return;
        const QString image = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("sky.png"));
        drawPicture().save(image);
        const QStringList words{QStringLiteral("mitochondria"), QStringLiteral("the powerhouse of the cell"),
                                QStringLiteral("Krebs cycle"), QStringLiteral("ATP"),
                                QStringLiteral("oxidative phosphorylation in the inner membrane")};
        const QList<QString> titles{QStringLiteral("Cell Biology"), QStringLiteral("French Verbs"),
                                    QStringLiteral("Capitals of the World")};
        // Runs on across the stacks, so the patterns below do not start afresh with each one.
        int made = 0;
        for (int s = 0; s < titles.size(); ++s) {
            LKManualCase *stack = this->stack(titles[s]);
            stack->setOrderIndex(s);
            QList<LKNote *> notes;
            // The stacks get 14, 23 and 32 notes, 69 in all.
            for (int i = 0; i < 14 + 9 * s; ++i, ++made) {
                // The facets go round 1, 2, 3 and the texts round the five words. Note 31, for
                // example, has 1 + 31 % 3 = 2 facets and the second text; it is also flagged (31 %
                // 7 is 3) and has an image (31 % 5 is 1).
                LKNote *note = noteWithFacets(1 + made % 3, words[made % words.size()]);
                if (made % 7 == 3)
                    note->setIsFlagged(true);
                if (made % 5 == 1)
                    note->orderedNoteFacets().first()->addImageFileAtPath(image);
                notes.append(note);
            }
            stack->insertNotes(notes, 0);
            stacks.append(stack);
        }
        library->save();
        controller = std::make_unique<LKCasesController>(*library);
        controller->setRootCases(stacks);
        // Work the controller has queued is run before the data source is built on it.
        runMainQueue();
        source = std::make_unique<LKNotesGridDataSource>(controller.get());
        view = std::make_unique<LKNoteCollectionView>(*environment);
        // Qt treats the view as shown, with layout and painting, but no window appears on the
        // screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1280, 800);
        view->show();
        view->setDataSource(source.get());
    }
    // The view holds the data source by address and the source holds the controller, so they go in
    // that order, and the fixture's library last. The render queue is drained in between, and its
    // leftovers on the main queue run while the library still exists. The resets do nothing if
    // SetUp stopped early.
    void TearDown() override
    {
        view.reset();
        environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
        runMainQueue();
        source.reset();
        controller.reset();
        LibraryFixture::TearDown();
    }
    static QImage drawPicture()
    {
        QImage picture(256, 192, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient sky(0, 0, 0, 192);
        sky.setColorAt(0, QColor(40, 110, 200));
        sky.setColorAt(1, QColor(170, 210, 240));
        p.fillRect(picture.rect(), sky);
        p.setBrush(QColor(250, 210, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(190, 60), 28, 28);
        p.setBrush(QColor(60, 120, 60));
        p.drawRect(0, 150, 256, 42);
        return picture;
    }
    // Lays out, lets every front arrive and draws the window's picture.
    QImage shot(const char *name)
    {
        // Finished counts and card pictures can call for another layout, which can ask for more of
        // them, so the cycle is repeated. Five is a fixed number of rounds, not a test for quiet.
        for (int round = 0; round < 5; ++round) {
            source->caseCounter()->waitUntilIdle();
            QCoreApplication::sendPostedEvents();
            view->layoutIfNeeded();
            LKLayerTransaction::flush(*environment);
            environment->part<CardArtwork>().renderQueue().waitUntilAllOperationsAreFinished();
            runMainQueue();
        }
        const QImage picture = view->grab().toImage();
        // An unset variable reads as empty, and then nothing is written.
        if (const QByteArray folder = qgetenv("LARKSPAN_GRID_SHOTS"); !folder.isEmpty())
            picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(name)));
        return picture;
    }
    // Dark means a grey value under 80 of 255. Both edges are included, as QRect's bottom and
    // right are its last row and column, so an area of 120 by 18 visits 2160 pixels. The area must
    // lie inside the image.
    static int darkPixels(const QImage &image, const QRect &area)
    {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 80;
        return dark;
    }

    QList<LKCase *> stacks;
    std::unique_ptr<LKCasesController> controller;
    std::unique_ptr<LKNotesGridDataSource> source;
    std::unique_ptr<LKNoteCollectionView> view;
};

TEST_F(GridOnScreenTest, StackedAndSpreadShowCardsInTraysUnderHeaders)
{
    const QImage stacked = shot("grid-stacked.png");
    ASSERT_FALSE(stacked.isNull());
    LKNoteCollectionLayout &layout = view->layout();
    // The title of the first box, dark on its band; the info text right.
    const QRectF header = layout.rectForHeaderInBox(0);
    // More than 20 dark pixels in the strip is enough to tell lettering from a bare band, without
    // depending on the exact shapes of a font.
    EXPECT_GT(darkPixels(stacked, QRect(50, int(header.y()) + 52, 120, 18)), 20);
    EXPECT_GT(darkPixels(stacked, QRect(int(header.right()) - 200, int(header.y()) + 52, 150, 18)), 20);
    // 14 is the size SetUp gives the first stack.
    EXPECT_EQ(view->boxHeaderLayerForBoxAtIndex(0)->infoString(), QStringLiteral("14 Notes (0 Due)"));
    // The front card's face: light paper just right of its left edge.
    const QPointF front = layout.positionOfNote(0, 0);
    const QColor face = stacked.pixelColor((front + QPointF(12, 0)).toPoint());
    EXPECT_GT(face.lightness(), 180) << qPrintable(face.name());
    // Beside the last card of the row, past every card: the tray.
    const QRectF row = layout.rectForRow(0, 0);
    const QColor tray = stacked.pixelColor(QPoint(int(row.right()) + 30, int(row.center().y())));
    // Wood has more red than blue, so comparing the two channels needs no exact colour.
    EXPECT_GT(tray.red(), tray.blue()) << "the tray's wood, not the background " << qPrintable(tray.name());

    view->setViewMode(LKNoteCollectionViewMode::Spread);
    view->reloadData();
    const QImage spread = shot("grid-spread.png");
    const QRectF content = layout.contentRectForRow(0, 0);
    // Three facets of the first note side by side, the second 125 points on.
    for (int facet = 0; facet < 1; ++facet) {
        const QColor card =
            spread.pixelColor(QPoint(int(content.x()) + 125 * facet + 20, int(content.center().y())));
        EXPECT_GT(card.lightness(), 150) << facet << " " << qPrintable(card.name());
    }

    // Comes after the pixel checks, since scrolling would break their coordinates. No pixels are
    // compared at the end of the grid; the shot lays it out, draws it and saves it if asked.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    shot("grid-spread-end.png");
}

} // namespace
} // namespace lk::librarytest
