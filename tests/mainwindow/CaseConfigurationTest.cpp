// The case configuration sheet on a real library (SQLite on a temporary
// folder): which pane shows, mixed values written to every case, the smart
// stack's query and its count after OK, what waits for OK and what Cancel
// leaves alone.

#include "SourceListTestSupport.h"
#include "editor/LKEditTemplatesViewController.h"
#include "foundation/MainExecutor.h"

#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"
#include "mainwindow/LKCaseConfigurationPanes.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/FetchRequest.h"
#include "ui/kit/LKCenteredView.h"
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <sqlite3.h>

namespace lk {
namespace {

using namespace sourcelisttest;

// Drives the sheet through the source list's controller. The sheet edits in the library's editing
// context, while the cases a test creates belong to the main context, so their values show what OK
// has carried over and what Cancel has dropped.
class CaseConfiguration : public SourceListFixture
{
protected:
    LKCaseConfigurationViewController *sheet() { return controller->caseConfigurationViewController(); }
    LKManualCaseConfigurationViewController *manualPane() { return sheet()->manualCaseViewController(); }
    LKSmartCaseConfigurationViewController *smartPane() { return sheet()->smartCaseViewController(); }

    // Settles twice because the pane is chosen on a later pass of the event loop, not when the
    // cases are handed over.
    void open(const QList<LKCase *> &cases)
    {
        controller->configureCases(cases);
        settle();
        settle();
        ASSERT_TRUE(controller->isCaseConfigurationSheetOpen());
    }
    // Takes the object name of the button, not its label. Either button must have closed the sheet
    // after one settle, so a press always needs a new open() before the next one.
    void press(const char *button)
    {
        controller->caseConfigurationPanel()->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        settle();
        ASSERT_FALSE(controller->isCaseConfigurationSheetOpen());
    }
    // The format goes through the parser, so it has to be valid; text that cannot be parsed is
    // stored with overwriteStoredPredicate().
    LKSmartCase *smartStack(const QString &title, const QString &format, int order)
    {
        auto *smart = insert<LKSmartCase>();
        smart->setTitle(title);
        smart->setOrderIndex(order);
        smart->setBindablePredicate(Predicate::parse(format));
        return smart;
    }
    // The lines of the predicate editor now shown, top to bottom.
    QList<QWidget *> editorLines()
    {
        // Removed rows are deleted later through the event loop. Without delivering those
        // deletions here, findChildren() would still return them. Widgets from an earlier call may
        // be gone afterwards, so the lines are fetched again after each change to the rows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QWidget *> lines;
        for (QWidget *line : smartPane()->predicateEditor()->findChildren<QWidget *>(QStringLiteral("predicateRow")))
            if (!line->isHidden())
                lines.append(line);
        return lines;
    }
    // Matches the exact text on the button and returns null if the line has no such button. The
    // minus is the character U+2212, not a hyphen.
    static QToolButton *lineButton(QWidget *line, const QString &text)
    {
        for (QToolButton *button : line->findChildren<QToolButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // The stored bytes of the "predicate" column of the case titled so.
    QByteArray storedPredicate(const QString &title) { return sqlPredicate(title, nullptr); }
    // Writes past the object store. The caller saves beforehand, so that the row exists, and
    // reopens the library afterwards, so that the new bytes are read from disk.
    void overwriteStoredPredicate(const QString &title, const QByteArray &bytes) { sqlPredicate(title, &bytes); }

private:
    // Reads the column when replacement is null; otherwise writes it and returns an empty array.
    // It uses a connection of its own and therefore sees only what the library has already saved.
    QByteArray sqlPredicate(const QString &title, const QByteArray *replacement)
    {
        sqlite3 *db = nullptr;
        const QByteArray path = QFile::encodeName(QDir(library->rootPath()).filePath(LKLibrary::DataFileName));
        EXPECT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
        QByteArray table;
        sqlite3_stmt *stmt = nullptr;
        // Finds the table by its quoted "predicate" column in the schema, so the helper does not
        // depend on how the object store names its tables.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%\"predicate\"%'",
                           -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        // The name has been copied into table, so the statement can be released before stmt is
        // used for the second one.
        sqlite3_finalize(stmt);
        EXPECT_FALSE(table.isEmpty());
        // A table name cannot be a bound parameter and is spliced into the text; title and bytes
        // are bound. The title is ?2 in both statements, so one bind call serves both, and the
        // SELECT simply has no ?1.
        const QByteArray sql = replacement
                                   ? "UPDATE \"" + table + "\" SET \"predicate\" = ?1 WHERE \"title\" = ?2"
                                   : "SELECT \"predicate\" FROM \"" + table + "\" WHERE \"title\" = ?2";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // Bound as a blob with its length, so the bytes are stored as given, without conversion.
        // SQLITE_TRANSIENT makes SQLite take its own copy.
        if (replacement)
            sqlite3_bind_blob(stmt, 1, replacement->constData(), int(replacement->size()), SQLITE_TRANSIENT);
        const QByteArray utf8 = title.toUtf8();
        sqlite3_bind_text(stmt, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        QByteArray value;
        const int step = sqlite3_step(stmt);
        // The column memory belongs to the statement and ends with sqlite3_finalize(), so it is
        // copied here. If no case has the title, the step gives SQLITE_DONE and the result stays
        // empty.
        if (!replacement && step == SQLITE_ROW)
            value = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        EXPECT_TRUE(step == SQLITE_ROW || step == SQLITE_DONE);
        sqlite3_finalize(stmt);
        if (replacement) {
            // The title has to pick exactly one row; none, or two cases of the same name, fails
            // here.
            EXPECT_EQ(sqlite3_changes(db), 1);
        }
        sqlite3_close(db);
        return value;
    }
};

// Uses configuration controllers outside the sheet, so the test itself begins and ends the editing
// context that the sheet would otherwise manage.
TEST_F(CaseConfiguration, UpdateViewShowsThePaneOfTheKindOrAnExplanation)
{
    auto *verbs = stack(QStringLiteral("Verbs"), 0);
    auto *nouns = stack(QStringLiteral("Nouns"), 1);
    auto *box = folder(QStringLiteral("Box"), 2);
    auto *smart = smartStack(QStringLiteral("Flagged apples"), QStringLiteral("isFlagged = TRUE"), 3);
    save();
    auto *allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(context());
    auto *trash = LKSmartCase::trashedNotesCaseInManagedObjectContext(context());
    ASSERT_TRUE(allNotes && trash);

    struct Row
    {
        const char *what;
        QList<LKCase *> cases;
        QString shown;         // the displayed view's name
        QStringList paneCases; // the titles the pane edits
    };
    const QList<Row> rows = {
        {"one smart case", {smart}, "smartCaseView", {"Flagged apples"}},
        {"a manual and a collection case", {verbs, box}, "multipleCaseTypesView", {}},
        {"standard cases only", {allNotes, trash}, "noSelectionView", {}},
        {"two manual cases", {verbs, nouns}, "manualCaseView", {"Verbs", "Nouns"}},
        {"a collection case", {box}, "collectionCaseView", {"Box"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LKCaseConfigurationViewController configuration;
        configuration.setLibrary(library.get());
        // Begun before the selection is set, because the panes take their cases from the editing
        // context, as checked below.
        library->beginEditingContext();
        QList<ObjectID> ids;
        // Object IDs are passed instead of pointers: the same case is a different object in each
        // context, but its ID is the same.
        for (LKCase *aCase : row.cases)
            ids.append(aCase->objectID());
        configuration.setSelectedCaseObjectIDs(ids);
        // Chosen on the next pass, not at once.
        EXPECT_EQ(configuration.displayedView(), nullptr);
        settle();
        settle();
        ASSERT_NE(configuration.displayedView(), nullptr);
        EXPECT_EQ(configuration.displayedView()->objectName(), row.shown);
        EXPECT_EQ(configuration.view()->size(), configuration.displayedView()->size());
        QStringList edited;
        for (LKViewController *pane : configuration.dataSharingViewControllers()) {
            auto *casePane = static_cast<LKCaseConfigurationPane *>(pane);
            // Only the displayed pane is asked for its cases. isViewLoaded() comes first, so
            // view() is not called on a pane that has not been loaded. The two explanation views
            // belong to no pane, which leaves edited empty.
            if (casePane->isViewLoaded() && casePane->view() == configuration.displayedView())
                for (LKCase *aCase : casePane->selectedCases()) {
                    EXPECT_EQ(aCase->managedObjectContext(), library->editingManagedObjectContext());
                    edited.append(aCase->title());
                }
        }
        EXPECT_EQ(edited, row.paneCases);
        library->endEditingContext();
    }
}

TEST_F(CaseConfiguration, OneSmartCaseShowsItsQueryWithTheTitleFocusedAndSelected)
{
    makeList();
    controller->addSmartCase();
    settle();
    settle();
    ASSERT_TRUE(controller->isCaseConfigurationSheetOpen());
    EXPECT_EQ(sheet()->displayedView(), smartPane()->view());
    QLineEdit *title = sheet()->titleTextField();
    ASSERT_EQ(title, smartPane()->titleTextField());
    EXPECT_EQ(title->text(), QStringLiteral("Untitled Smart Stack"));
    // The whole title is selected, so the first key typed replaces it.
    EXPECT_EQ(title->selectedText(), title->text());
    // On a display the sheet's window must be activated by the window
    // system first, which takes a while on a busy machine.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        EXPECT_TRUE(pumpEventsUntil([&] { return title->hasFocus(); }, 5000));
    }
    // A new smart stack's query: the flag row ("is true") and the tag row.
    const PredicateEditorRow &root = smartPane()->predicateEditor()->rows().root();
    // The root is the line that joins the conditions; the flag and tag conditions are its two
    // children.
    ASSERT_EQ(root.children.size(), 2);
    EXPECT_EQ(root.children[0].templateIndex, 0);
    EXPECT_EQ(root.children[0].state.value.toString(), QStringLiteral("is true"));
    EXPECT_EQ(root.children[1].templateIndex, 1);
    EXPECT_EQ(root.children[1].state.key, QStringLiteral("tags.label"));
    press("cancelButton");
}

// Facet view times and study modes differ between the two stacks while the limit of notes due is
// the same, so mixed and shared fields appear side by side.
TEST_F(CaseConfiguration, MixedValuesShowAsSuchAndAnEditGoesToEveryCase)
{
    auto *verbs = stack(QStringLiteral("Verbs"), 0);
    auto *nouns = stack(QStringLiteral("Nouns"), 1);
    verbs->setFacetViewTime(5);
    nouns->setFacetViewTime(8);
    verbs->setMaximumNotesDue(20);
    nouns->setMaximumNotesDue(20);
    verbs->setStudyMode(1);
    nouns->setStudyMode(3);
    save();
    makeList();
    open({verbs, nouns});
    LKManualCaseConfigurationViewController *pane = manualPane();
    EXPECT_EQ(sheet()->displayedView(), pane->view());
    EXPECT_EQ(pane->view()->findChild<QLabel *>(QStringLiteral("heading"))->text(), QStringLiteral("2 Stacks"));
    EXPECT_EQ(pane->titleTextField()->text(), QString());
    EXPECT_EQ(pane->titleTextField()->placeholderText(), LKCaseConfigurationPane::multipleValuesText());
    EXPECT_EQ(pane->facetViewTimeField()->text(), QString());
    EXPECT_EQ(pane->facetViewTimeField()->placeholderText(), LKCaseConfigurationPane::multipleValuesText());
    EXPECT_EQ(pane->maximumNotesDueField()->text(), QStringLiteral("20")); // shared
    // An index of -1 is a combo box without a choice, the counterpart of the placeholder in the
    // text fields.
    EXPECT_EQ(pane->studyModeChooser()->currentIndex(), -1);
    EXPECT_EQ(pane->studyModeChooser()->currentText(), QString());
    EXPECT_TRUE(pane->editTemplatesButton()->isEnabled());
    QStringList help;
    sheet()->setHelpPageHandler([&](const QString &book, const QString &anchor) { help << book << anchor; });
    pane->helpButton()->click();
    EXPECT_EQ(help, (QStringList{QStringLiteral("com.tarnwick.larkspan2.mac.help"),
                                 QStringLiteral("settinglearningschedule")}));

    // Leaving a mixed field untouched keeps each case's own value.
    emit pane->facetViewTimeField()->editingFinished();
    QTest::keyClicks(pane->titleTextField(), QStringLiteral("Words"));
    // setText() does not emit editingFinished(), and setCurrentIndex() does not emit activated(),
    // so the signals a person's input would cause are sent by hand.
    pane->maximumNotesDueField()->setText(QStringLiteral("7"));
    emit pane->maximumNotesDueField()->editingFinished();
    // Index 1 is stored as study mode 2, as the check after reopening shows. Neither stack had
    // that mode before, so finding it in both proves the edit went to each.
    pane->studyModeChooser()->setCurrentIndex(1);
    emit pane->studyModeChooser()->activated(1);
    // Nothing reaches the library before OK.
    EXPECT_EQ(verbs->title(), QStringLiteral("Verbs"));
    press("okButton");
    // The editing context is gone, and with it every case the panes held.
    EXPECT_TRUE(sheet()->selectedCases().isEmpty());
    EXPECT_TRUE(pane->selectedCases().isEmpty());

    // Tester and controller work on the old library and go before it is replaced. From here on
    // verbs and nouns must not be used; the cases are fetched again, which shows what reached the
    // disk.
    tester.reset();
    controller.reset();
    reopenLibrary();
    QList<LKManualCase *> cases;
    for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKManualCase::EntityName)))
        cases.append(static_cast<LKManualCase *>(object));
    ASSERT_EQ(cases.size(), 2);
    QList<double> times;
    for (LKManualCase *manual : cases) {
        EXPECT_EQ(manual->title(), QStringLiteral("Words"));
        EXPECT_EQ(manual->maximumNotesDue(), 7);
        EXPECT_EQ(manual->studyMode(), 2);
        times.append(manual->facetViewTime());
    }
    // The fetch sets no order, so the times are sorted before comparing. 5 and 8 are the values
    // from the start: the untouched mixed field wrote nothing.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times, (QList<double>{5, 8}));
}

TEST_F(CaseConfiguration, ASmartStackOfTheLastTwoWeeksCountsWhatTheStoreFetches)
{
    const QDateTime now = environment->clock().now();
    // Notes of 1, 6 and 13 days fall within two weeks, those of 15 and 40 do not. The trashed note
    // is recent enough by date and is left out for being in the trash, so 3 remain.
    for (int days : {1, 6, 13, 15, 40}) {
        LKNote *note = noteWithFacets(1, QStringLiteral("day %1").arg(days));
        note->setCreationDate(now.addDays(-days));
    }
    LKNote *trashed = noteWithFacets(1, QStringLiteral("trashed"));
    trashed->setCreationDate(now.addDays(-2));
    trashed->setIsTrash(true);
    save();
    makeList();
    controller->addSmartCase();
    settle();
    settle();

    // As a person would: "+" on the "all" line, the key "creationDate",
    // 2 weeks; then "−" on the flag and tag rows.
    QList<QWidget *> lines = editorLines();
    // The "all" line and the two rows of a new smart stack. The row added with "+" comes last, at
    // index 3.
    ASSERT_EQ(lines.size(), 3);
    lineButton(lines[0], QStringLiteral("+"))->click();
    lines = editorLines();
    ASSERT_EQ(lines.size(), 4);
    QComboBox *key = lines[3]->findChildren<QComboBox *>().first();
    key->setCurrentIndex(key->findData(QStringLiteral("creationDate")));
    EXPECT_EQ(key->currentText(), QStringLiteral("Date created"));
    // Choosing another key changes the controls of the row, so lines and boxes are looked up again
    // instead of being reused.
    lines = editorLines();
    QList<QComboBox *> boxes = lines[3]->findChildren<QComboBox *>();
    ASSERT_EQ(boxes.size(), 3); // key, operator, units
    boxes[1]->setCurrentText(LKPredicateEditorRowTemplate::operatorTitle(Predicate::Operator::GreaterThan));
    QLineEdit *number = lines[3]->findChild<QLineEdit *>();
    number->clear();
    QTest::keyClicks(number, QStringLiteral("2"));
    boxes[2]->setCurrentIndex(1); // weeks
    // Index 1 is removed twice: once the flag row has gone, the tag row moves up into its place.
    // The "all" line and the date row are left.
    for (int i = 0; i < 2; ++i) {
        lines = editorLines();
        lineButton(lines[1], QStringLiteral("\u2212"))->click();
    }
    ASSERT_EQ(editorLines().size(), 2);
    // Read before OK, as the sheet's selection is emptied when it closes. The ID also finds the
    // case in the main context.
    const ObjectID id = sheet()->selectedCaseObjectIDs().first();
    press("okButton");

    auto *smart = dynamic_cast<LKSmartCase *>(context()->existingObjectWithID(id));
    ASSERT_NE(smart, nullptr);
    // OK has saved as well, so nothing is left pending in the main context.
    EXPECT_FALSE(context()->hasChanges());
    Error error;
    // The query built in the editor says nothing about the trash. The comparison fetch excludes it
    // explicitly, and the stack's own count has to agree.
    const qint64 fetched = context()->countForFetchRequest(
        FetchRequest(QStringLiteral("LKNote"),
                     Predicate::withFormat(QStringLiteral("creationDate > %@ AND isTrash = NO"), {now.addDays(-14)})),
        &error);
    EXPECT_EQ(fetched, 3);
    EXPECT_EQ(qint64(smart->countOfNotes()), fetched);

    // Opened again: still 2 weeks (a lone comparison is the root row).
    open({smart});
    lines = editorLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->findChild<QLineEdit *>()->text(), QStringLiteral("2"));
    EXPECT_EQ(lines[0]->findChildren<QComboBox *>().last()->currentText(), QStringLiteral("weeks"));
    press("cancelButton");
}

TEST_F(CaseConfiguration, CountsGetANarrowFieldAndTextAWideOne)
{
    auto *smart = smartStack(QStringLiteral("Hard"),
                             QStringLiteral("numberOfIncorrectResponses > 3 AND ANY tags.label CONTAINS[cd] \"verb\""), 0);
    save();
    makeList();
    open({smart});
    const QList<QWidget *> lines = editorLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1]->findChild<QLineEdit *>()->text(), QStringLiteral("3"));
    EXPECT_EQ(lines[1]->findChild<QLineEdit *>()->width(), 50);
    EXPECT_EQ(lines[2]->findChild<QLineEdit *>()->width(), LKPredicateEditorRowTemplate::TextFieldWidth);
    press("cancelButton");
}

TEST_F(CaseConfiguration, TheDefaultTemplateChangesOnOkNotOnCancel)
{
    const QList<LKNoteTemplate *> templates = LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
    ASSERT_GE(templates.size(), 2);
    auto *verbs = stack(QStringLiteral("Verbs"), 0);
    verbs->setNoteTemplate(templates.first());
    save();
    UserDefaults &defaults = environment->userDefaults();
    const QVariant before = defaults.objectForKey(LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);
    makeList();
    test::FakeAlerts answers;
    controller->setAlertPresenter(&answers);

    // Cancel comes first. The second pass then starts with the chooser back at index 0 and the
    // default unchanged, which proves that the first left nothing behind.
    for (const char *button : {"cancelButton", "okButton"}) {
        SCOPED_TRACE(button);
        open({verbs});
        QComboBox *chooser = manualPane()->noteTemplateChooser();
        ASSERT_EQ(chooser->count(), templates.size());
        EXPECT_EQ(chooser->currentIndex(), 0);
        // Moving the index does not emit activated(), the signal of a choice made by a person, so
        // it is sent separately.
        chooser->setCurrentIndex(1);
        emit chooser->activated(1);
        EXPECT_TRUE(answers.shown.isEmpty()); // no notes, no question
        EXPECT_EQ(defaults.objectForKey(LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey), before);
        press(button);
    }
    EXPECT_EQ(defaults.stringForKey(LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey),
              templates.at(1)->uniqueId());
    // The same object as before the sheet: OK updates the cases of the main context in place,
    // without a new fetch.
    EXPECT_EQ(verbs->noteTemplate(), templates.at(1));
}

TEST_F(CaseConfiguration, EditTemplatesWorksInTheSheetsContextSoCancelDropsItsEditsAndOkKeepsThem)
{
    const qint64 builtIn = qint64(LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context()).size());
    auto *verbs = stack(QStringLiteral("Verbs"), 0);
    auto *mine = insert<LKNoteTemplate>();
    mine->setTitle(QStringLiteral("Mine"));
    mine->setUserCreated(true);
    // With order index builtIn the new template sorts after the built-in ones, at rows 0 to
    // builtIn - 1, so builtIn is also its row in the panel.
    mine->setOrderIndex(int(builtIn));
    verbs->setNoteTemplate(mine);
    save();
    makeList();

    // After Cancel the second pass finds the title "Mine" again and repeats the rename; only OK
    // makes it last.
    for (const char *button : {"cancelButton", "okButton"}) {
        SCOPED_TRACE(button);
        open({verbs});
        manualPane()->editTemplatesButton()->click();
        settle();
        LKEditTemplatesViewController *panel = manualPane()->editTemplatesViewController();
        ASSERT_TRUE(panel);
        // Sharing the sheet's context lets the panel's edits follow the sheet's fate, whichever
        // button closes it.
        EXPECT_EQ(panel->managedObjectContext(), library->editingManagedObjectContext());
        ASSERT_EQ(panel->noteTemplates().size(), builtIn + 1);
        ASSERT_TRUE(panel->renameTemplateAtRow(int(builtIn), QStringLiteral("Renamed")));
        EXPECT_EQ(manualPane()->noteTemplateChooser()->currentText(), QStringLiteral("Renamed"))
            << "the chooser shows the new title at once";
        EXPECT_EQ(mine->title(), QStringLiteral("Mine")) << "not in the main context before OK";
        press(button);
        EXPECT_FALSE(manualPane()->editTemplatesViewController()) << "the panel closes with the sheet";
    }
    EXPECT_EQ(mine->title(), QStringLiteral("Renamed"));

    // Removing it: the stack falls back to the default template.
    open({verbs});
    manualPane()->editTemplatesButton()->click();
    settle();
    ASSERT_TRUE(manualPane()->editTemplatesViewController());
    EXPECT_TRUE(manualPane()->editTemplatesViewController()->removeTemplateAtRow(int(builtIn)));
    press("okButton");
    // Nothing is stored on the stack any more, yet noteTemplate() still returns a template,
    // because it falls back to the default one.
    EXPECT_FALSE(verbs->storedNoteTemplate());
    EXPECT_EQ(verbs->noteTemplate(), LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context()));
}

TEST_F(CaseConfiguration, AnApplyConfirmedInTheSheetRunsAfterOkOnTheMainContextAndCancelDropsIt)
{
    const QList<LKNoteTemplate *> templates = LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
    ASSERT_GE(templates.size(), 2);
    auto *verbs = stack(QStringLiteral("Verbs"), 0);
    auto *nouns = stack(QStringLiteral("Nouns"), 1);
    // One note is in both stacks: four entries but three different notes, so a note collected once
    // for each stack would show in the size.
    LKNote *shared = noteWithFacets(1, QStringLiteral("shared"));
    verbs->insertNotes({noteWithFacets(1, QStringLiteral("verb")), shared}, 0);
    nouns->insertNotes({shared, noteWithFacets(1, QStringLiteral("noun"))}, 0);
    save();
    makeList();
    test::FakeAlerts answers;
    answers.returnCode = AlertPresenter::AlternateReturn; // "Apply"
    controller->setAlertPresenter(&answers);
    struct Call
    {
        LKNoteTemplate *noteTemplate;
        QList<LKNote *> notes;
    };
    QList<Call> calls;
    // Records the calls in place of applying the template, so the test can see when the
    // application runs and with what.
    sheet()->setTemplateApplication(
        [&](LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes) { calls.append({noteTemplate, notes}); });

    for (const char *button : {"cancelButton", "okButton"}) {
        SCOPED_TRACE(button);
        open({verbs, nouns});
        // Sends only the signal, with index 1, for which templates.at(1) is expected at the end.
        emit manualPane()->noteTemplateChooser()->activated(1);
        // One question for the whole selection, not one for each stack. The record is cleared
        // below so that the next pass can expect 1 again.
        EXPECT_EQ(answers.shown.size(), 1);
        EXPECT_EQ(answers.buttons.value(0), QStringLiteral("Don't Apply/Apply"));
        answers.shown.clear();
        EXPECT_TRUE(calls.isEmpty()); // not while the sheet is open
        press(button);
        if (QByteArray(button) == "cancelButton") {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(verbs->noteTemplate(), LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context()));
        }
    }
    // One call from two confirmed passes: the one confirmed before Cancel was dropped and did not
    // come back with the later OK.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].noteTemplate, templates.at(1));
    // The editing context is gone by the time of the call, so template and notes have to be the
    // main context's own objects.
    EXPECT_EQ(calls[0].noteTemplate->managedObjectContext(), context());
    // Each shared note once, every note of the main context.
    EXPECT_EQ(calls[0].notes.size(), 3);
    EXPECT_EQ(QSet<LKNote *>(calls[0].notes.begin(), calls[0].notes.end()).size(), 3);
    EXPECT_TRUE(calls[0].notes.contains(shared));
    for (LKNote *note : calls[0].notes)
        EXPECT_EQ(note->managedObjectContext(), context());
}

TEST_F(CaseConfiguration, AQueryThatCannotBeEditedIsKeptByteForByte)
{
    smartStack(QStringLiteral("Broken"), QStringLiteral("isFlagged = TRUE"), 0);
    smartStack(QStringLiteral("Foreign"), QStringLiteral("isFlagged = TRUE AND uniqueId BEGINSWITH \"x\""), 1);
    save();
    // Two equals signs, open brackets and a letter of two bytes in UTF-8: parsing fails, and a
    // query rebuilt or encoded differently on the way back would not compare equal.
    const QByteArray broken("isFlagged = = TRUE AND ((\xc3\xa9");
    overwriteStoredPredicate(QStringLiteral("Broken"), broken);
    reopenLibrary();
    makeList();
    // Goes through all smart cases and compares titles; returns null when none matches. The cast
    // at the end gives both returns the same type.
    auto caseTitled = [&](const QString &title) {
        for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKSmartCase::EntityName)))
            if (auto *smart = dynamic_cast<LKSmartCase *>(object); smart && smart->title() == title)
                return smart;
        return static_cast<LKSmartCase *>(nullptr);
    };
    LKSmartCase *brokenCase = caseTitled(QStringLiteral("Broken"));
    ASSERT_NE(brokenCase, nullptr);
    // A query that cannot be parsed matches no notes, rather than all of them.
    EXPECT_EQ(brokenCase->countOfNotes(), 0u);

    // Shown as one read-only row; Cancel, then OK after a title change,
    // leave the stored text as it was.
    for (const char *button : {"cancelButton", "okButton"}) {
        SCOPED_TRACE(button);
        open({brokenCase});
        const PredicateEditorRow &root = smartPane()->predicateEditor()->rows().root();
        EXPECT_EQ(root.kind, PredicateEditorRow::Kind::ReadOnly);
        EXPECT_EQ(root.readOnlyText, QString::fromUtf8(broken));
        QTest::keyClicks(smartPane()->titleTextField(), QStringLiteral(" too"));
        press(button);
        // storedPredicate() reads the file through another connection, so pending changes are
        // saved first.
        ASSERT_TRUE(library->managedObjectContext()->save());
        // Looked up by the current title, as the one typed into the sheet is in force after OK but
        // not after Cancel.
        EXPECT_EQ(storedPredicate(brokenCase->title()), broken);
    }

    // A comparison no template offers stays a read-only row and is written
    // back unchanged when another row is edited.
    LKSmartCase *foreign = caseTitled(QStringLiteral("Foreign"));
    const QByteArray foreignBefore = storedPredicate(QStringLiteral("Foreign"));
    // Saving writes the query in its own spelling: "isFlagged = TRUE" became "isFlagged == YES".
    // The replacement below searches for that form and would change nothing without it.
    ASSERT_TRUE(foreignBefore.contains("isFlagged == YES")) << foreignBefore.constData();
    open({foreign});
    const PredicateEditorRow &root = smartPane()->predicateEditor()->rows().root();
    ASSERT_EQ(root.children.size(), 2);
    EXPECT_EQ(root.children[1].kind, PredicateEditorRow::Kind::ReadOnly);
    QList<QWidget *> lines = editorLines();
    QComboBox *value = lines[1]->findChildren<QComboBox *>().last();
    value->setCurrentIndex(value->findData(QStringLiteral("is false")));
    press("okButton");
    // Compares all bytes: the flag's value is the one difference allowed, so the condition shown
    // read-only must come back exactly as it was stored.
    EXPECT_EQ(storedPredicate(QStringLiteral("Foreign")),
              QByteArray(foreignBefore).replace("isFlagged == YES", "isFlagged == NO"))
        << foreignBefore.constData();
    EXPECT_TRUE(foreign->storedPredicateText().contains(QStringLiteral("uniqueId BEGINSWITH \"x\"")))
        << foreign->storedPredicateText().toStdString();
}

} // namespace
} // namespace lk
