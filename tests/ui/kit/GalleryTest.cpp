/*
 * Draws the kit's widgets off their own grab() into PNG files and checks that the pictures reached
 * the disk and, where a picture should vary, that it is not one flat colour. The tests build
 * widgets, settle their layout or their queued work, and pass them to the fixture's save(), which
 * does the writing and the checking. Containers and small views need no window focus; the tiled
 * background is grabbed both inactive and active, so that test needs a real display. The alert and
 * the attached popup are grabbed from zero timers started by their own "shown" signals, and so
 * depend on a running event loop.
 */
#include "DisplayTestSupport.h"
#include "KitTestSupport.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/LKAttachedViewController.h"
#include "ui/kit/LKAttachedWindow.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKCenteredBox.h"
#include "ui/kit/LKCenteredView.h"
#include "ui/kit/LKFormViewController.h"
#include "ui/kit/LKNavigationBackgroundView.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/LKShadowBox.h"
#include "ui/kit/LKSplitView.h"
#include "ui/kit/LKTabViewController.h"
#include "ui/kit/LKToolbar.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

namespace lk {
namespace {

// Every piece of the kit drawn to a PNG in the build folder, to be looked
// at when it changes. The test checks only that each image was written and
// is not blank; the eye does the rest.
class KitGallery : public ::testing::Test
{
protected:
    // The directory macro is joined to "/gallery" at compile time, so it has to be a string
    // literal. mkpath() also succeeds when the folder is already there, which lets save() ask for
    // the path again for each picture.
    static QString folder()
    {
        const QString path = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
        QDir().mkpath(path);
        return path;
    }

    // A failed write ends save() but not the test that called it, because ASSERT_TRUE returns just
    // from the function it stands in. Pass varies as false for a picture that is rightly one flat
    // colour; the file must still be written.
    void save(QWidget *widget, const QString &name, bool varies = true)
    {
        const QImage image = widget->grab().toImage();
        const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        bool varied = false;
        // Looks for a pixel that differs from the top left one, testing one pixel in three in both
        // directions and stopping at the first hit. A picture of 160 by 90 pixels costs at most 54
        // * 30 = 1620 samples. Detail lying wholly between the samples, such as a one-pixel line
        // at x = 1, is not seen.
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != first;
        EXPECT_TRUE(varied || !varies) << name.toStdString() << " is blank";
        std::printf("gallery: %s\n", qPrintable(path));
    }

    static QPushButton *button(const QString &text, int width = 60)
    {
        auto *made = new QPushButton(text);
        made->resize(width, 22);
        return made;
    }
};

// Pictures of the three container controllers, each filled with enough content to show where its
// parts end up.
TEST_F(KitGallery, Containers)
{
    auto environment = Environment::makeVirtual();
    LKNavigationViewController navigation(*environment);
    navigation.view()->resize(480, 320);
    auto *root = new LKViewController;
    root->setTitle(QStringLiteral("Notes"));
    (new QVBoxLayout(root->view()))->addWidget(new QLabel(QStringLiteral("The root page")));
    navigation.pushViewController(root);
    auto *editor = new LKViewController;
    editor->setTitle(QStringLiteral("Editing a note"));
    (new QVBoxLayout(editor->view()))->addWidget(new QTextEdit(QStringLiteral("Front of the card")));
    editor->setRightNavigationView(new QLineEdit(QStringLiteral("Search")));
    editor->rightNavigationView()->resize(120, 22);
    // The entry with a null view is a flexible space between the two buttons, so the toolbar holds
    // three items although two are visible.
    editor->setToolbarItems(
        LKToolbarItems{LKToolbarItem::withViewAndTitle(button(QStringLiteral("Add")), {}),
                       LKToolbarItem::withViewAndTitle(nullptr, {}),
                       LKToolbarItem::withViewAndTitle(button(QStringLiteral("Share")), {})});
    navigation.pushViewController(editor);
    // Nothing runs the virtual environment's executor by itself, so queued work has to be run by
    // hand before the grab. The second call gives a turn to work that may have been queued during
    // the first.
    environment->mainExecutor().runPending();
    environment->mainExecutor().runPending();
    save(navigation.view(), QStringLiteral("navigation-two-pages"));

    LKTabViewController tabs;
    tabs.view()->resize(300, 200);
    auto *page0 = new LKViewController;
    page0->view()->setStyleSheet(QStringLiteral("background: #dfe8f0"));
    page0->view()->setAutoFillBackground(true);
    auto *page1 = new LKViewController;
    (new QVBoxLayout(page1->view()))
        ->addWidget(new QLabel(QStringLiteral("Second page, 30 points free below")));
    page1->setBottomPaddingInTab(30);
    // The pages are handed over before one is selected, because the index counts within this list.
    // It starts at zero, so 1 picks the page with the bottom padding and page0 stays out of the
    // picture.
    tabs.setTabViewControllers({page0, page1});
    tabs.setSelectedTabIndex(1);
    save(tabs.view(), QStringLiteral("tabs-second-page"));

    auto *form = new LKFormViewController;
    form->view()->resize(480, 320);
    form->boxTitle()->setText(QStringLiteral("Schedule"));
    (new QVBoxLayout(form->box()))->addWidget(new QLabel(QStringLiteral("Form content")));
    // Smaller than the 480 by 320 view around it, so the picture shows the form's surroundings as
    // well as its box.
    form->containerView()->setSize(QSize(300, 200));
    save(form->view(), QStringLiteral("form"));
    // The form was made with new and given to no container, so it is deleted here.
    delete form;
}

TEST_F(KitGallery, BarsBackgroundsAndSmallViews)
{
    struct ToolbarCase
    {
        const char *name;
        QList<int> widths; // 0: a flexible space
    };
    for (const ToolbarCase &c :
         {ToolbarCase{"toolbar-space-A-space", {0, 40, 0}}, ToolbarCase{"toolbar-A-B", {20, 30}},
          ToolbarCase{"toolbar-A-space-B", {40, 0, 40}}, ToolbarCase{"toolbar-space-A-overflows", {0, 40}}}) {
        LKToolbar bar;
        bar.setImage(kitImage(QStringLiteral("TBBottomToolbarBackground")));
        bar.setLeftCap(1);
        bar.setTopCap(1);
        bar.resize(300, 44);
        LKToolbarItems items;
        // One number describes a whole item: 0 gives a null view and an empty title, the flexible
        // space, while 40 gives a button 40 wide and 22 high with the title "Label".
        for (int width : c.widths)
            items.append(LKToolbarItem::withViewAndTitle(width ? button(QStringLiteral("B"), width) : nullptr,
                                                         width ? QStringLiteral("Label") : QString()));
        bar.setBarItems(items);
        bar.show(); // the layout follows the shown size before the grab
        for (const auto &item : bar.barItems()) {
            // Spaces have no view and are passed over. For a button, the title field must exist
            // before it can be asked about, hence the assertion first. isVisibleTo(&bar) asks
            // whether the field itself, or a parent below the bar, has been hidden.
            if (item->view()) {
                ASSERT_NE(item->textField(), nullptr);
                EXPECT_TRUE(item->textField()->isVisibleTo(&bar));
            }
        }
        save(&bar, QString::fromLatin1(c.name));
    }

    struct BackgroundCase
    {
        const char *name;
        // Runs on a view that already has its size, just before the grab.
        std::function<void(LKBackgroundView &)> configure;
    };
    const BackgroundCase backgrounds[] = {
        {"background-stretched",
         [](LKBackgroundView &v) {
             v.setImage(kitImage(QStringLiteral("TBTopToolbarBackground")));
             v.setLeftCap(1);
             v.setTopCap(1);
         }},
        {"background-tiled",
         [](LKBackgroundView &v) {
             v.setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
             v.setTileImage(true);
         }},
        {"background-colour", [](LKBackgroundView &v) { v.setColor(QColor(0x3a, 0x6e, 0xa5, 200)); }},
        {"background-dashed-border",
         [](LKBackgroundView &v) {
             v.setBorderColor(QColor(0x3a, 0x6e, 0xa5));
             v.setBorderThickness(2);
             v.setBorderCornerRadius(10);
             v.setBorderDashes({6, 4});
         }},
    };
    for (const BackgroundCase &c : backgrounds) {
        LKBackgroundView view;
        view.resize(160, 90);
        c.configure(view);
        // A plain colour fill gives the same pixel everywhere, so that one case is let off the
        // blank check. The name is wrapped in a QByteArray to compare the text; comparing two char
        // pointers would compare addresses.
        save(&view, QString::fromLatin1(c.name), QByteArray(c.name) != "background-colour");
    }
    LKNavigationBackgroundView navigationBackground;
    navigationBackground.resize(300, 160);
    navigationBackground.setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
    navigationBackground.setTileImage(true);
    save(&navigationBackground, QStringLiteral("background-navigation"));

    QWidget centred;
    centred.resize(300, 200);
    centred.setStyleSheet(QStringLiteral("background: #eeeeee"));
    auto *view = new LKCenteredView(&centred);
    view->setStyleSheet(QStringLiteral("background: #5b8bd0"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // Qt draw it.
    view->setAttribute(Qt::WA_StyledBackground);
    view->setSize(QSize(120, 80));
    auto *shadow = new LKShadowBox(&centred);
    // Taken from the view's geometry, so it must come after setSize(). Growing 120 by 80 by 8 on
    // each side gives a shadow box of 136 by 96.
    shadow->setGeometry(view->geometry().adjusted(-8, -8, 8, 8));
    save(&centred, QStringLiteral("centred-view-with-shadow"));

    LKSplitView split(Qt::Horizontal);
    split.addWidget(new QLabel(QStringLiteral("Left")));
    split.addWidget(new QLabel(QStringLiteral("Right")));
    split.setHandleWidth(10);
    split.resize(240, 80);
    save(&split, QStringLiteral("split-handle"));
}

TEST_F(KitGallery, DisplayInactiveTiledBackground)
{
    LK_REQUIRE_DISPLAY();
    QWidget other;
    other.resize(50, 50);
    LKBackgroundView view;
    view.resize(160, 90);
    view.setImage(kitImage(QStringLiteral("NVBackgroundTexture")));
    // A single flat colour, so tiling it gives a flat picture too. That makes any pixel good for
    // the comparison below, and is why save() is told not to expect variation.
    QPixmap dimmed(8, 8);
    dimmed.fill(QColor(0xb0, 0xb0, 0xb0));
    view.setAlternateImage(dimmed);
    view.setTileImage(true);
    view.show();
    other.show();
    // Activating another window is what makes the view's window inactive. The window system
    // answers later, so the test waits up to two seconds and stops if the activation does not
    // come.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 2000));
    save(&view, QStringLiteral("background-tiled-inactive"), false);
    // At one device pixel per point, (10, 10) lies outside the first 8 by 8 tile, at (2, 2) of a
    // neighbouring one, so this also shows that the alternate image is repeated.
    EXPECT_EQ(view.grab().toImage().pixel(10, 10), QColor(0xb0, 0xb0, 0xb0).rgb());
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isActiveWindow(); }, 2000));
    EXPECT_NE(view.grab().toImage().pixel(10, 10), QColor(0xb0, 0xb0, 0xb0).rgb());
}

TEST_F(KitGallery, AlertSheetAndAttachedPopup)
{
    auto environment = Environment::makeVirtual();
    LKAlertPresenter presenter(environment->scheduler());
    AlertPresenter::Alert alert;
    alert.message = QStringLiteral("Are you sure you want to apply the template?");
    alert.information = QStringLiteral("Applying a template changes many properties of your notes.");
    alert.defaultButton = QStringLiteral("Apply");
    alert.alternateButton = QStringLiteral("Cancel");
    alert.showsSuppressionButton = true;
    // Connected before runModal(), which does not return until the box is answered. The connection
    // ends after one emission, so an alert shown later does not reach this handler.
    QObject::connect(
        &presenter, &LKAlertPresenter::alertShown, &presenter,
        [&](QMessageBox *box) {
            // The zero timer lets the emitting code finish and fires from the event loop that
            // serves the box. The pointer is captured by value because the handler's parameter is
            // gone by then; the other captures are locals that outlive runModal().
            QTimer::singleShot(0, box, [&, box] {
                save(box, QStringLiteral("alert"));
                // Answering the box is what lets runModal() return; without the click the test
                // would hang here. Which button comes first in the list does not matter.
                box->buttons().first()->click();
            });
        },
        Qt::SingleShotConnection);
    presenter.runModal(alert);

    QWidget window;
    window.resize(400, 240);
    window.show();
    // Returns with the sheet still open, so it can be grabbed directly, with no timer. The click
    // then closes it while its parent window is still there.
    QMessageBox *sheet = presenter.beginSheet(alert, &window, {});
    save(sheet, QStringLiteral("sheet"));
    sheet->buttons().first()->click();

    QStringList log;
    LKAttachedViewController panel(environment->scheduler());
    panel.view()->resize(160, 90);
    (new QVBoxLayout(panel.view()))->addWidget(new QLabel(QStringLiteral("Template panel")));
    // Connected before the panel is shown, so that the signal is not missed. The panel is
    // dismissed after the picture is saved, because the grab needs its attached window.
    QObject::connect(&panel, &LKAttachedViewController::attachedWindowShown, &panel, [&] {
        QTimer::singleShot(0, &panel, [&] {
            save(panel.attachedWindow(), QStringLiteral("attached-popup"));
            panel.dismiss();
        });
    });
    panel.showViewForHostView(&window);
}

} // namespace
} // namespace lk
