/*
 * Builds a notes browser over an open library and drives it as a window would. A test makes its
 * stacks and saves them, then calls makeBrowser, which wires cases controller, navigation stack
 * and browser together, and afterwards acts through any of the three or through the item model.
 * Work that waits in the main queue or the event loop is run by settle, so tests call it between
 * acting and checking.
 */
#pragma once

// The notes browser as the main window holds it: the root of a navigation
// stack, shown, over a cases controller of a real library (SQLite file).

#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "support/library/LibraryFixture.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QAbstractItemModelTester>
#include <QApplication>

#include <memory>

namespace lk {

using List = LKNotesListModel;

class NotesBrowser : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        alerts.returnCode = AlertPresenter::DefaultReturn;
    }
    void TearDown() override
    {
        // Watchers go before what they watch: the tester before the model, the navigation before
        // the cases controller its browser reads. The queue is drained last, while the library is
        // still open.
        tester.reset();
        navigation.reset();
        cases.reset();
        runMainQueue();
        LibraryFixture::TearDown();
    }

    LKManualCase *stackWith(const QString &title, const QList<int> &facets)
    {
        LKManualCase *made = stack(title);
        // Each note is appended, so its place in the list is also its index in the stack and the
        // number in its title: "Three" with {1, 5, 2} gives "Three 0" to "Three 2".
        for (int i = 0; i < facets.size(); ++i) {
            LKNote *note = noteWithFacets(facets.at(i), QStringLiteral("%1 %2").arg(title).arg(i));
            made->insertNotes({note}, made->countOfNotes());
        }
        return made;
    }
    void save()
    {
        Error error;
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    }
    // The browser as the root of a navigation stack, shown, over the cases.
    void makeBrowser(const QList<LKCase *> &roots, int mode = notesbrowser::ListMode)
    {
        // The mode is a stored default, written before the browser exists so that it comes up in
        // that mode.
        defaults().setInteger(mode, LKNotesCollectionViewController::ViewModeKey);
        cases = std::make_unique<LKCasesController>(*library);
        navigation = std::make_unique<LKNavigationViewController>(*environment);
        browser = new LKNotesCollectionViewController(navigation.get());
        browser->setAlertPresenter(&alerts);
        browser->setBeep([this] { ++beeps; });
        // The main window's order: the source list hands over its cases
        // controller before the browser has the library.
        browser->setCasesController(cases.get());
        navigation->setLibrary(library.get());
        browser->setLibrary(library.get());
        navigation->pushViewController(browser);
        navigation->view()->resize(900, 600);
        navigation->view()->show();
        settle();
        // Attached while no case is chosen yet, so that filling the model below is checked too.
        // Fatal ends the run at the first inconsistency.
        tester = std::make_unique<QAbstractItemModelTester>(
            browser->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        cases->setRootCases(roots);
        settle();
    }
    void settle()
    {
        // One round may leave work for the next: a queued block can post events and an event can
        // queue a block.
        for (int i = 0; i < 3; ++i) {
            advance(0);
            runMainQueue();
            QApplication::processEvents();
        }
    }
    UserDefaults &defaults() { return environment->userDefaults(); }
    QAbstractItemModel *model() { return browser->listModel(); }
    QModelIndex caseRow(int box) { return model()->index(box, 0); }
    QModelIndex noteCell(int box, int note, int column) { return model()->index(note, column, caseRow(box)); }
    int facetColumn(int facet) { return List::FirstFacetColumn + facet; }
    int tagsColumn() { return browser->listModel()->rows().tagsColumn(); }
    QString text(LKNote *note, int facet)
    {
        return note->orderedNoteFacets().at(facet)->scalableText()->plainString();
    }

    std::unique_ptr<LKCasesController> cases;
    std::unique_ptr<LKNavigationViewController> navigation;
    // Set by makeBrowser and valid only until navigation is reset.
    LKNotesCollectionViewController *browser = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int beeps = 0;
};

} // namespace lk
