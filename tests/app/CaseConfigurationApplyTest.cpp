// A template chosen in the case configuration sheet, with "Apply" answered,
// reaches the notes through the real template application only after OK:
// the notes changed are those of the main context, saved to the store, and
// Cancel leaves every note as it was.

#include "support/library/LibraryFixture.h"

#include "app/LKTemplateApplier.h"
#include "mainwindow/LKCaseConfigurationPanes.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "mainwindow/LKCasesViewController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/FetchRequest.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lk::apptest {
namespace {

class CaseConfigurationApply : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        // "Apply" in the sheet's question (its alternate button) and in the
        // application's confirmation (its default button).
        answers.answerFor = [](const AlertPresenter::Alert &alert) -> AlertPresenter::Answer {
            if (alert.alternateButton == QStringLiteral("Apply"))
                return {AlertPresenter::AlternateReturn, false};
            return {};
        };
        applier = std::make_unique<LKTemplateApplier>(*environment, answers, [this] { return library.get(); });
        flagTemplate = insert<LKNoteTemplate>();
        flagTemplate->setTitle(QStringLiteral("Flagged"));
        flagTemplate->setPropertyList(QVariantMap{{QStringLiteral("isFlagged"), true}});
        flagTemplate->setOrderIndex(1000);
        stack = insert<LKManualCase>();
        stack->setTitle(QStringLiteral("Verbs"));
        stack->setUserCanEdit(true);
        for (int i = 0; i < 3; ++i)
            stack->insertNotes({noteWithFacets(1, QStringLiteral("verb %1").arg(i))}, stack->countOfNotes());
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();

        list = std::make_unique<LKCasesViewController>();
        list->setAlertPresenter(&answers);
        list->setBeep([] {});
        list->setLibrary(library.get());
        list->view();
        list->caseConfigurationViewController()->setTemplateApplication(
            [this](LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes) {
                applier->applyTemplate(noteTemplate, notes);
            });
    }
    void TearDown() override
    {
        list.reset();
        applier.reset();
        LibraryFixture::TearDown();
    }
    void settle()
    {
        advance(0);
        QApplication::processEvents();
    }
    // Opens the sheet on the stack and chooses the flag template.
    void chooseFlagTemplate()
    {
        list->configureCases({stack});
        settle();
        settle();
        ASSERT_TRUE(list->isCaseConfigurationSheetOpen());
        auto *pane = list->caseConfigurationViewController()->manualCaseViewController();
        const int index = int(pane->noteTemplates().indexOf(
            dynamic_cast<LKNoteTemplate *>(library->editingManagedObjectContext()->existingObjectWithID(
                flagTemplate->objectID()))));
        ASSERT_GE(index, 0);
        emit pane->noteTemplateChooser()->activated(index);
    }
    void press(const char *button)
    {
        list->caseConfigurationPanel()->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        settle();
        settle();
    }
    // Flagged notes as the store has them.
    qint64 storedFlaggedNotes()
    {
        auto fresh = makeLibrary();
        EXPECT_TRUE(load(*fresh)->success);
        Error error;
        return fresh->managedObjectContext()->countForFetchRequest(
            FetchRequest(QStringLiteral("LKNote"), Predicate::parse(QStringLiteral("isFlagged == YES"))), &error);
    }

    test::FakeAlerts answers;
    std::unique_ptr<LKTemplateApplier> applier;
    std::unique_ptr<LKCasesViewController> list;
    LKNoteTemplate *flagTemplate = nullptr;
    LKManualCase *stack = nullptr;
};

TEST_F(CaseConfigurationApply, CancelLeavesTheNotesAsTheyWere)
{
    chooseFlagTemplate();
    EXPECT_EQ(answers.shown, QStringList{QStringLiteral("Would you like to apply the template to existing notes?")});
    press("cancelButton");
    EXPECT_EQ(answers.shown.size(), 1); // the application never asked
    for (LKNote *note : stack->notes())
        EXPECT_FALSE(note->isFlagged());
    EXPECT_NE(stack->storedNoteTemplate(), flagTemplate);
}

TEST_F(CaseConfigurationApply, OkAppliesTheTemplateToTheStoredNotes)
{
    chooseFlagTemplate();
    press("okButton");
    ASSERT_EQ(answers.shown.size(), 2);
    EXPECT_EQ(answers.shown.last(), QStringLiteral("Are you sure you want to apply the template?"));
    settle(); // the application works on the next pass
    for (LKNote *note : stack->notes())
        EXPECT_TRUE(note->isFlagged());
    EXPECT_EQ(stack->storedNoteTemplate(), flagTemplate);
    library->saveAndSync(false);
    EXPECT_EQ(storedFlaggedNotes(), 3);
}

} // namespace
} // namespace lk::apptest
