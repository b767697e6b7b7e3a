/*
 * Applies a note template to lists of notes in a fixture library and checks the batching, the
 * progress panel, cancelling, the confirmation alert and the dump of templates to a file. The
 * fixture hooks into each panel the applier creates and copies its signals into plain fields,
 * which the tests read afterwards. A run is started by applyTemplate but does its work only when
 * advance(0) lets the next pass happen, so results are checked after that call. What reached the
 * library is measured by counting flagged notes, since the fixture's template does nothing but set
 * the flag.
 */
#include "support/library/LibraryFixture.h"

#include "app/LKTemplateApplier.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lk::apptest {

class LKTemplateApplierTest : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        applier = std::make_unique<LKTemplateApplier>(*environment, scripted, [this] { return library.get(); });
        // Every question of the applier can be turned off.
        scripted.whileShown = [](const AlertPresenter::Alert &alert) { EXPECT_TRUE(alert.showsSuppressionButton); };
        // The connections capture the fixture and the panel by reference; they end with the panel,
        // which is their sender.
        applier->panelCreated = [this](LKProgressPanelController &panel) {
            QObject::connect(&panel, &LKProgressPanelController::panelShown, [this] { panelShown = true; });
            QObject::connect(&panel, &LKProgressPanelController::stepRun, [this, &panel](int step) {
                steps = step;
                // Cancels from inside the step's own signal, before another batch can start. Steps
                // count from 1, so the default of 0 matches none and the run goes to its end.
                if (step == cancelAfterStep)
                    panel.cancel();
            });
            QObject::connect(&panel, &LKProgressPanelController::finished, [this](bool done) { completed = done; });
        };
        flagTemplate = insert<LKNoteTemplate>();
        flagTemplate->setTitle(QStringLiteral("Flagged"));
        flagTemplate->setPropertyList(QVariantMap{{QStringLiteral("isFlagged"), true}});
    }
    void TearDown() override
    {
        // The applier goes first: it was built on the environment and reaches the library through
        // a lambda over this fixture.
        applier.reset();
        LibraryFixture::TearDown();
    }

    QList<LKNote *> makeNotes(int count)
    {
        QList<LKNote *> notes;
        for (int i = 0; i < count; ++i)
            notes.append(noteWithFacets(1, QStringLiteral("n%1").arg(i)));
        return notes;
    }
    static int flaggedCount(const QList<LKNote *> &notes)
    {
        int n = 0;
        for (LKNote *note : notes)
            n += note->isFlagged() ? 1 : 0;
        return n;
    }

    test::FakeAlerts scripted;
    std::unique_ptr<LKTemplateApplier> applier;
    LKNoteTemplate *flagTemplate = nullptr;
    bool panelShown = false;
    int steps = 0;
    int cancelAfterStep = 0;
    // Empty until a panel reports its end; then true for a full run and false for a cancelled one.
    std::optional<bool> completed;
};

TEST_F(LKTemplateApplierTest, AppliesInBatchesOfFiftyWithThePanelOnlyAboveAHundredNotes)
{
    environment->userDefaults().setBool(true, LKTemplateApplier::SuppressApplyTemplateWarningKey);
    const struct
    {
        int count;
        bool panel;
        // The count divided by fifty, rounded up, but at least one: 101 notes take 3 batches, and
        // an empty list still reports one step.
        int batches;
    } cases[] = {{0, false, 1}, {1, false, 1}, {50, false, 1}, {100, false, 2}, {101, true, 3}, {250, true, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        panelShown = false;
        steps = 0;
        completed.reset();
        // Fresh, unflagged notes for each case, so flags set by an earlier case cannot raise the
        // count.
        const QList<LKNote *> notes = makeNotes(c.count);
        applier->applyTemplate(flagTemplate, notes);
        // No alert, and nothing before the next pass.
        EXPECT_TRUE(scripted.shown.isEmpty());
        EXPECT_FALSE(completed.has_value());
        advance(0);
        EXPECT_EQ(completed, std::optional<bool>(true));
        // Steps and completion arrive through the panel's signals even for short runs, so a panel
        // is created each time and only its showing depends on the count.
        EXPECT_EQ(panelShown, c.panel);
        EXPECT_EQ(steps, c.batches);
        // The child's save reached the main context.
        EXPECT_EQ(flaggedCount(notes), c.count);
    }
}

TEST_F(LKTemplateApplierTest, CancelAfterTheFirstBatchChangesNothing)
{
    environment->userDefaults().setBool(true, LKTemplateApplier::SuppressApplyTemplateWarningKey);
    const QList<LKNote *> notes = makeNotes(250);
    cancelAfterStep = 1;
    applier->applyTemplate(flagTemplate, notes);
    advance(0);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(completed, std::optional<bool>(false));
    // The first fifty notes had already been processed when the cancel came, yet none of them is
    // flagged here.
    EXPECT_EQ(flaggedCount(notes), 0);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(LKTemplateApplierTest, TheConfirmationAndItsSuppressionBox)
{
    const QList<LKNote *> notes = makeNotes(3);
    // Cancel with the box ticked: nothing applied, and no more asking.
    scripted.returnCode = AlertPresenter::AlternateReturn;
    scripted.suppressionButtonChecked = true;
    applier->applyTemplate(flagTemplate, notes);
    advance(0);
    EXPECT_EQ(scripted.shown, QStringList{QStringLiteral("Are you sure you want to apply the template?")});
    // Empty rather than false: the refusal comes before any run that could finish.
    EXPECT_FALSE(completed.has_value());
    EXPECT_EQ(flaggedCount(notes), 0);
    EXPECT_TRUE(environment->userDefaults().boolForKey(LKTemplateApplier::SuppressApplyTemplateWarningKey));

    // The scripted answer is still the refusing one, so three flagged notes prove that the
    // question was not asked again.
    applier->applyTemplate(flagTemplate, notes);
    advance(0);
    EXPECT_EQ(scripted.shown.size(), 1);
    EXPECT_EQ(flaggedCount(notes), 3);
}

TEST_F(LKTemplateApplierTest, DumpsEveryTemplateToTheDesktopFolder)
{
    applier->dumpTemplatesToDesktop();
    QFile file(QDir(environment->paths().desktopDirectory()).filePath(QStringLiteral("Templates.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantList entries = PropertyList::fromData(file.readAll()).toList();
    ASSERT_FALSE(entries.isEmpty());
    // The flag matters because the check inside the loop is skipped when no entry has the title.
    bool found = false;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("title")) == QStringLiteral("Flagged")) {
            found = true;
            EXPECT_EQ(map.value(QStringLiteral("propertyList")).toMap().value(QStringLiteral("isFlagged")), true);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace lk::apptest
