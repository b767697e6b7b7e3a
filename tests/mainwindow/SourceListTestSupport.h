/*
 * Stands up the real cases view controller and detail view controller over a test library, with
 * the device browser and notes browser replaced by fakes that record what they are told. A test
 * inserts its cases, saves them and calls makeList(), which wires the controllers to the fakes and
 * shows the view. From then on it drives the outline or the fakes, calls settle() to let pending
 * work finish, and reads back row titles, the selection or the fakes' records. The controller
 * holds pointers into the fixture, so it has to go before the fakes do.
 */
#pragma once

#include "library/LKCasesController.h"
#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKNotesBrowsing.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKSmartCase.h"
#include "support/library/LibraryFixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>

namespace lk::sourcelisttest {

// The device browser as the source list sees it; the test sets the devices.
class FakeDevices : public LKDeviceBrowsing
{
public:
    QList<LKNetService> netServices() const override { return services; }
    void setSelectedNetService(const std::optional<LKNetService> &service) override { selected = service; }
    QString discoveryProblem() const override { return problem; }
    // Stores the list before notifying, so that a listener calling netServices() from the
    // notification already reads the new devices. Assigning problem directly notifies nobody.
    void set(const QList<LKNetService> &list)
    {
        services = list;
        netServicesDidChange();
    }
    QList<LKNetService> services;
    std::optional<LKNetService> selected;
    QString problem;
};

// The notes browser: a grid widget to drag from, and a log of the note
// commands it was sent, which it carries out on the cases controller.
class FakeNotesBrowser : public LKNotesBrowsing
{
public:
    // The fake keeps ownership of the grid, so the pointer is good only while the fake lives.
    QWidget *collectionView() const override { return grid.get(); }
    void setCasesController(LKCasesController *controller) override { cases = controller; }
    void refresh() override { ++refreshes; }
    // The command is logged even when no cases controller is set; then nothing is trashed. Two
    // paths log "trash 2".
    void trashNotesAtIndexPaths(const QList<IndexPath> &paths) override
    {
        log.append(QStringLiteral("trash %1").arg(paths.size()));
        if (cases)
            cases->trashNotesAtIndexPaths(paths);
    }
    // Copying two notes to a case titled Work logs "copy 2 to Work". The target is read for the
    // log before the controller is checked, so it must not be null even when there is no
    // controller.
    void moveNotesAtIndexPaths(const QList<IndexPath> &paths, LKManualCase *target, bool copy) override
    {
        log.append(QStringLiteral("%1 %2 to %3")
                       .arg(copy ? u"copy" : u"move")
                       .arg(paths.size())
                       .arg(target->title()));
        // The target's note count, taken before the call, is the insertion index, so the notes go
        // in at the end.
        if (cases)
            cases->moveNotesFromIndexPaths(paths, target, target->countOfNotes(), copy);
    }
    void selectFirstNoteIfNoSelection() override { log.append(QStringLiteral("select first")); }
    void editNoteAtIndexPath(const IndexPath &path) override
    {
        log.append(QStringLiteral("edit ") + path.toString());
    }
    void scrollToIndexPath(const IndexPath &path) override
    {
        log.append(QStringLiteral("scroll ") + path.toString());
    }

    std::unique_ptr<QWidget> grid = std::make_unique<QWidget>();
    // Not owned, and null until setCasesController() is called.
    LKCasesController *cases = nullptr;
    QStringList log;
    // Refreshes are counted here and kept out of the log, so a test can compare the log exactly
    // without knowing how often the list refreshed.
    int refreshes = 0;
};

class SourceListFixture : public librarytest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
    }
    void TearDown() override
    {
        // The tester watches the controller's model, so it goes first. Left to the destructor,
        // members would go in reverse order of declaration, and the fakes would die before the
        // controller that was given their addresses. Both resets do nothing if makeList() was
        // never called.
        tester.reset();
        controller.reset();
        // Runs what is still queued while the library fixture is up, before the base class takes
        // it down.
        runMainQueue();
        LibraryFixture::TearDown();
    }

    // The caller chooses the order index, and a null collection leaves the case at the top level.
    // Nothing is saved until save() is called.
    LKManualCase *stack(const QString &title, int order, LKCollectionCase *in = nullptr)
    {
        auto *c = insert<LKManualCase>();
        c->setTitle(title);
        c->setOrderIndex(order);
        c->setCollection(in);
        return c;
    }
    LKCollectionCase *folder(const QString &title, int order)
    {
        auto *c = insert<LKCollectionCase>();
        c->setTitle(title);
        c->setOrderIndex(order);
        return c;
    }
    void save()
    {
        Error error;
        // A failed assertion returns from save() only; the calling test goes on unless it checks
        // for the failure itself.
        ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    }

    // Makes the source list over the library and shows it.
    void makeList()
    {
        controller = std::make_unique<LKCasesViewController>();
        detail = new LKDetailViewController(*environment, controller.get());
        controller->setDetailViewController(detail);
        // The fakes go in before the library is set, so whatever the controllers do on receiving
        // it already reaches them.
        controller->setDeviceBrowser(&devices);
        controller->setNotesBrowser(&notes);
        controller->setAlertPresenter(&alerts);
        controller->setBeep([this] { ++beeps; });
        controller->setLibrary(library.get());
        detail->setLibrary(library.get());
        detail->view();
        // Made once the library is set, so it checks the filled model first and then every later
        // change. In Fatal mode an inconsistent model aborts the run at the faulty change.
        tester = std::make_unique<QAbstractItemModelTester>(
            controller->itemModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QWidget *view = controller->view();
        view->resize(260, 600);
        view->show();
        settle();
    }
    void settle()
    {
        // Passing zero lets no time go by. Qt's events are processed second, so that those posted
        // by the first step are delivered too.
        advance(0);
        QApplication::processEvents();
    }
    LKCasesOutlineView *outline() { return controller->outlineView(); }
    QModelIndex indexOf(const LKCasesSourceListNodePtr &node) { return controller->indexForNode(node); }
    bool expanded(const LKCasesSourceListNodePtr &node) { return outline()->isExpanded(indexOf(node)); }
    // The titles of the rows under a row (none: the top level).
    QStringList rowTitles(const QModelIndex &parent = {})
    {
        QStringList titles;
        // Reads the model and not the view, so the children of a collapsed row are listed too, but
        // only one level deep.
        QAbstractItemModel *model = controller->itemModel();
        for (int row = 0; row < model->rowCount(parent); ++row)
            titles.append(model->index(row, 0, parent).data().toString());
        return titles;
    }
    // Selects the rows of the nodes as a click and Ctrl-clicks would.
    void selectRows(const QList<LKCasesSourceListNodePtr> &nodes)
    {
        QItemSelection selection;
        for (const auto &node : nodes)
            selection.select(indexOf(node), indexOf(node));
        // One call with the whole selection replaces the old one in a single change, where a call
        // for each node would pass through partial selections. An empty list clears the selection.
        outline()->selectionModel()->select(selection,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QStringList selectedTitles()
    {
        QStringList titles;
        // Asks the controller and not the outline, so it shows what the controller made of the
        // selection, in its order.
        for (const auto &node : controller->selectedNodes())
            titles.append(node->title());
        return titles;
    }

    std::unique_ptr<LKCasesViewController> controller;
    LKDetailViewController *detail = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    FakeDevices devices;
    FakeNotesBrowser notes;
    int beeps = 0;
};

} // namespace lk::sourcelisttest
