// Dialogs as the keyboard meets them: the default button of each showing,
// the focus on opening, and Ctrl+W.

#include "DisplayTestSupport.h"

#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "ui/kit/DialogBehaviour.h"
#include "ui/kit/LKAlertPresenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lk {
namespace {

// A sheet as the program builds them: an explanation, optionally a field,
// Cancel and a default OK; Cancel hides it (the sheet is kept for the next
// use), OK accepts.
struct Sheet
{
    QDialog dialog;
    QLineEdit *field = nullptr;
    QKeySequenceEdit *recorder = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    int accepted = 0;

    explicit Sheet(bool withField, bool withRecorder = false)
    {
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Settings")));
        if (withRecorder) {
            recorder = new QKeySequenceEdit;
            layout->addWidget(recorder);
        }
        if (withField) {
            field = new QLineEdit;
            layout->addWidget(field);
        }
        auto *buttons = new QDialogButtonBox;
        cancel = buttons->addButton(QDialogButtonBox::Cancel);
        ok = buttons->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        layout->addWidget(buttons);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QWidget::hide);
        QObject::connect(ok, &QPushButton::clicked, &dialog, [this] {
            ++accepted;
            dialog.hide();
        });
    }
    void show()
    {
        dialog.show();
        QCoreApplication::processEvents();
    }
};

TEST(DialogBehaviour, EachShowingRestoresTheDeclaredDefaultAndFocusesTheFirstFieldOrTheDefault)
{
    DialogBehaviour::install();
    for (const bool withField : {true, false}) {
        SCOPED_TRACE(withField ? "with a field" : "buttons only");
        Sheet sheet(withField);
        sheet.show();
        QWidget *expectedFocus = withField ? static_cast<QWidget *>(sheet.field) : sheet.ok;
        EXPECT_EQ(sheet.dialog.focusWidget(), expectedFocus);
        EXPECT_TRUE(sheet.ok->isDefault());

        // Cancel once took the focus, and with it the default role (what an
        // auto-default button does on focus-in), then hid the sheet.
        sheet.cancel->setFocus();
        sheet.cancel->setDefault(true);
        sheet.cancel->click();
        ASSERT_FALSE(sheet.dialog.isVisible());

        sheet.show();
        EXPECT_TRUE(sheet.ok->isDefault());
        EXPECT_FALSE(sheet.cancel->isDefault());
        EXPECT_EQ(sheet.dialog.focusWidget(), expectedFocus);
        QTest::keyClick(sheet.dialog.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(sheet.accepted, 1);
    }
}

TEST(DialogBehaviour, ADefaultChosenByCodeForOneShowingIsKept)
{
    DialogBehaviour::install();
    Sheet sheet(true);
    sheet.show();
    sheet.dialog.hide();
    // This use asks Cancel to be the default (a destructive question).
    sheet.cancel->setDefault(true);
    sheet.show();
    EXPECT_TRUE(sheet.cancel->isDefault());
    EXPECT_EQ(DialogBehaviour::declaredDefaultButton(&sheet.dialog), sheet.cancel);
    QTest::keyClick(sheet.field, Qt::Key_Return);
    EXPECT_EQ(sheet.accepted, 0);
    EXPECT_FALSE(sheet.dialog.isVisible());
}

TEST(DialogBehaviour, AnAlertOpensWithTheFocusOnItsDefaultButton)
{
    DialogBehaviour::install();
    VirtualClock clock;
    Scheduler scheduler(clock);
    LKAlertPresenter alerts(scheduler);
    AlertPresenter::Alert alert{QStringLiteral("Delete the stack?")};
    alert.defaultButton = QStringLiteral("Delete");
    alert.alternateButton = QStringLiteral("Cancel");
    std::optional<AlertPresenter::Answer> answer;
    QMessageBox *box = alerts.beginSheet(alert, nullptr, [&](AlertPresenter::Answer a) { answer = a; });
    QCoreApplication::processEvents();
    ASSERT_NE(box->focusWidget(), nullptr);
    EXPECT_EQ(box->focusWidget(), box->defaultButton());
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->returnCode, AlertPresenter::DefaultReturn);
}

TEST(DialogBehaviour, CtrlWClosesADialogUnlessTheFocusedWidgetKeepsTheKey)
{
    DialogBehaviour::install();
    {
        Sheet sheet(true);
        int rejected = 0;
        QObject::connect(&sheet.dialog, &QDialog::rejected, [&] { ++rejected; });
        sheet.show();
        QTest::keyClick(sheet.field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(rejected, 1);
        EXPECT_FALSE(sheet.dialog.isVisible());
    }
    {
        // A key recorder records Ctrl+W as the combination asked for.
        Sheet sheet(false, true);
        sheet.show();
        QWidget *focus = sheet.dialog.focusWidget();
        ASSERT_TRUE(focus == sheet.recorder || sheet.recorder->isAncestorOf(focus)) << "the first field";
        QTest::keyClick(sheet.recorder, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(sheet.dialog.isVisible());
        EXPECT_EQ(sheet.recorder->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_W));
    }
}

// With a window system: a real click on Cancel gives it the focus (and the
// default role) before the sheet hides; Return in the reopened sheet must
// still mean OK.
TEST(KitDisplay, ReturnInASheetReopenedAfterCancelMeansItsDefault)
{
    LK_REQUIRE_DISPLAY();
    DialogBehaviour::install();
    QWidget host;
    host.resize(600, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    Sheet sheet(true);
    sheet.dialog.setParent(&host, Qt::Dialog);
    sheet.dialog.setWindowModality(Qt::WindowModal);
    for (int round = 0; round < 2; ++round) {
        sheet.show();
        sheet.dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet.dialog));
        EXPECT_EQ(sheet.dialog.focusWidget(), sheet.field) << "round " << round;
        if (round == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.field->hasFocus(); }, 2000));
            QTest::mouseClick(sheet.cancel, Qt::LeftButton);
            ASSERT_FALSE(sheet.dialog.isVisible());
            QTest::qWait(50);
        } else {
            EXPECT_TRUE(sheet.ok->isDefault());
            EXPECT_FALSE(sheet.cancel->isDefault());
            QTest::keyClick(sheet.field, Qt::Key_Return);
        }
    }
    EXPECT_EQ(sheet.accepted, 1);
}

} // namespace
} // namespace lk
