/*
 * Drives the whole source list, controller, outline and item model together, over a loaded
 * library, and checks what a user would see: rows, expansion, selection, badges and the detail
 * pane. Tests create cases, save, build the list with makeList() and then act on the outline or
 * the library. Much of the list's work is deferred, so settle() lets pending passes run and
 * waitUntilIdle() lets the counter finish before results are read. Expansion lives in the user
 * defaults, which outlast a single list. The last two tests put a main window beside or around the
 * list.
 */
#include "SourceListTestSupport.h"

#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "library/LKCaseCounter.h"
#include "mainwindow/LKMainWindow.h"
#include "mainwindow/LKMainWindowController.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"

#include <QDir>

#include "archive/KeyedArchiver.h"
#include "mainwindow/sourcelist/SourceListExpansion.h"
#include "objectstore/PersistentStore.h"
#include <cstdio>

#include <QSignalSpy>

namespace lk {
namespace {

using namespace sourcelisttest;
using namespace sourcelist;

class SourceList : public SourceListFixture
{
};

TEST_F(SourceList, FirstLaunchShowsTheGroupsExpandedAndKeepsRecentCollapsedAfterARestart)
{
    stack(QStringLiteral("French"), 0);
    save();
    makeList();
    // DEVICES is missing here because no device has been reported; the heading comes and goes with
    // its rows.
    EXPECT_EQ(rowTitles(),
              (QStringList{QStringLiteral("LIBRARY"), QStringLiteral("RECENT"), QStringLiteral("STACKS")}));
    EXPECT_EQ(
        rowTitles(indexOf(controller->libraryGroup())),
        (QStringList{QStringLiteral("All Notes"), QStringLiteral("Loose Notes"),
                     QStringLiteral("Due for Study"), QStringLiteral("Flagged"), QStringLiteral("Trash")}));
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())), QStringList{QStringLiteral("French")});
    EXPECT_TRUE(expanded(controller->libraryGroup()));
    EXPECT_TRUE(expanded(controller->recentGroup()));
    EXPECT_TRUE(expanded(controller->casesGroup()));
    // Headings cannot be chosen.
    EXPECT_FALSE(controller->itemModel()->flags(indexOf(controller->libraryGroup())) & Qt::ItemIsSelectable);
    // This proposes the heading as a view would, to show that the selection filter refuses it as
    // well as the flags.
    selectRows({controller->libraryGroup()});
    EXPECT_TRUE(controller->selectedNodes().isEmpty());

    outline()->collapse(indexOf(controller->recentGroup()));
    // Building the list a second time stands for a restart: the collapse made above was stored in
    // the user defaults and is read back here.
    makeList();
    EXPECT_TRUE(expanded(controller->libraryGroup()));
    EXPECT_FALSE(expanded(controller->recentGroup()));
    EXPECT_TRUE(expanded(controller->casesGroup()));
}

TEST_F(SourceList, ADeviceShowsDevicesBetweenLibraryAndRecentExpandedOnce)
{
    makeList();
    const LKNetService phone{QStringLiteral("Ann's Phone"), QStringLiteral("_lk._tcp"),
                             QStringLiteral("local.")};
    const LKNetService tablet{QStringLiteral("Tablet"), QStringLiteral("_lk._tcp"), QStringLiteral("local.")};
    devices.set({phone});
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("LIBRARY"), QStringLiteral("DEVICES"),
                                        QStringLiteral("RECENT"), QStringLiteral("STACKS")}));
    // The heading arrives collapsed and is opened in the next pass, so this check must come before
    // settle() and the next one after it.
    EXPECT_FALSE(expanded(controller->devicesGroup()));
    settle(); // the next pass
    EXPECT_TRUE(expanded(controller->devicesGroup()));
    // Kept to compare by pointer later: a device that stays in the reported list must keep its
    // node.
    const auto phoneNode = controller->devicesGroup()->builtChildren().at(0);

    // Selected alone, a device shows the device pane.
    selectRows({phoneNode});
    EXPECT_EQ(detail->displayedDetailType(), LKDetailViewController::TouchDevicesDetail);
    ASSERT_TRUE(devices.selected.has_value());
    EXPECT_EQ(devices.selected->name, phone.name);

    // The first appearance opened the heading. From now on the user's collapse stands, even when
    // another device is added.
    outline()->collapse(indexOf(controller->devicesGroup()));
    devices.set({tablet, phone});
    settle();
    EXPECT_FALSE(expanded(controller->devicesGroup()));                      // once only
    EXPECT_EQ(controller->devicesGroup()->builtChildren().at(1), phoneNode); // the same row
    // Hidden under a collapsed heading, the device is no longer chosen.
    EXPECT_TRUE(controller->selectedNodes().isEmpty());
    outline()->expand(indexOf(controller->devicesGroup()));
    selectRows({phoneNode});
    // The new device took place 0 and moved the phone to 1, but the node taken earlier still finds
    // its row and can be chosen.
    EXPECT_EQ(controller->selectedNodes(), QList<LKCasesSourceListNodePtr>{phoneNode});

    // The selected device goes: the selection goes with it.
    devices.set({tablet});
    // Both sides are checked below: the controller's selected nodes and the outline's selection
    // model must drop the vanished row together, and the detail pane goes back to navigation.
    settle();
    EXPECT_TRUE(controller->selectedNodes().isEmpty());
    EXPECT_TRUE(outline()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(detail->displayedDetailType(), LKDetailViewController::NavigationDetail);

    // With no devices and no problem to report, the heading goes too; the next test shows that a
    // problem keeps it.
    devices.set({});
    EXPECT_EQ(rowTitles(),
              (QStringList{QStringLiteral("LIBRARY"), QStringLiteral("RECENT"), QStringLiteral("STACKS")}));
}

TEST_F(SourceList, WhenDiscoveryCannotRunOneRowLeadsToThePaneThatSaysWhy)
{
    makeList();
    // The reason is set before the device list, so that it is already in place when the list hears
    // of the change.
    devices.problem =
        QStringLiteral("Devices cannot be found because the avahi-daemon service is not running.");
    devices.set({});
    settle();
    EXPECT_EQ(rowTitles(), (QStringList{QStringLiteral("LIBRARY"), QStringLiteral("DEVICES"),
                                        QStringLiteral("RECENT"), QStringLiteral("STACKS")}));
    ASSERT_EQ(controller->devicesGroup()->builtChildren().size(), 1);
    const auto row = controller->devicesGroup()->builtChildren().at(0);
    EXPECT_EQ(row->title(), QStringLiteral("Wi-Fi Sync"));
    selectRows({row});
    EXPECT_EQ(detail->displayedDetailType(), LKDetailViewController::TouchDevicesDetail);

    // Discovery runs again and finds a phone: the phone replaces the row.
    const LKNetService phone{QStringLiteral("Phone"), QStringLiteral("_lk._tcp"), QStringLiteral("local.")};
    devices.problem.clear();
    devices.set({phone});
    settle();
    ASSERT_EQ(controller->devicesGroup()->builtChildren().size(), 1);
    EXPECT_EQ(controller->devicesGroup()->builtChildren().at(0)->title(), phone.name);
}

TEST_F(SourceList, ASelectionKeepsCasesOrOneDeviceAlone)
{
    stack(QStringLiteral("A"), 0);
    stack(QStringLiteral("B"), 1);
    save();
    makeList();
    // The devices have names alone; type and domain are left empty because these checks do not use
    // them.
    devices.set({LKNetService{QStringLiteral("Phone"), {}, {}}, LKNetService{QStringLiteral("Pad"), {}, {}}});
    settle();
    const auto a = controller->casesGroup()->builtChildren().at(0);
    const auto b = controller->casesGroup()->builtChildren().at(1);
    const auto phone = controller->devicesGroup()->builtChildren().at(0);
    const auto pad = controller->devicesGroup()->builtChildren().at(1);

    struct Row
    {
        QList<LKCasesSourceListNodePtr> proposed;
        QStringList kept;
        unsigned detailType;
    };
    // Two rules meet here: a case pushes out devices and headings, and a device survives when it
    // is alone. Phone and Pad together leave nothing, and the detail pane then shows navigation.
    const Row rows[] = {
        {{a, b, phone}, {QStringLiteral("A"), QStringLiteral("B")}, LKDetailViewController::NavigationDetail},
        {{phone}, {QStringLiteral("Phone")}, LKDetailViewController::TouchDevicesDetail},
        {{phone, a}, {QStringLiteral("A")}, LKDetailViewController::NavigationDetail},
        {{phone, pad}, {}, LKDetailViewController::NavigationDetail},
        {{controller->recentGroup(), b}, {QStringLiteral("B")}, LKDetailViewController::NavigationDetail},
    };
    // The rows run on one list without clearing in between, so each also checks the change from
    // the selection before it.
    for (const Row &row : rows) {
        selectRows(row.proposed);
        EXPECT_EQ(selectedTitles(), row.kept);
        // The outline must be corrected to the filtered selection too, or it would highlight rows
        // the controller does not count as selected.
        EXPECT_EQ(outline()->selectionModel()->selectedRows().size(), row.kept.size());
        EXPECT_EQ(detail->displayedDetailType(), row.detailType);
        QStringList roots;
        for (LKCase *c : controller->casesController()->rootCases())
            roots.append(c->title());
        // A selected device is no case, so the cases controller has no roots then; otherwise the
        // roots are exactly the kept stacks, in the same order.
        EXPECT_EQ(roots,
                  row.detailType == LKDetailViewController::TouchDevicesDetail ? QStringList() : row.kept);
    }
}

TEST_F(SourceList, RebuildsKeepRowsExpansionAndSelectionAndSendNothingWhenTheSelectionStays)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    stack(QStringLiteral("Inner"), 0, box);
    stack(QStringLiteral("Outer"), 1);
    save();
    makeList();
    // The nodes are held so that the checks after the rebuild can compare pointers, not just
    // titles.
    const auto boxNode = controller->casesGroup()->builtChildren().at(0);
    outline()->expand(indexOf(boxNode));
    const auto inner = boxNode->children().at(0);
    selectRows({inner});
    ASSERT_EQ(selectedTitles(), QStringList{QStringLiteral("Inner")});

    // The spies start after the first selection has been made, so that its own signal is not
    // counted.
    QSignalSpy changes(controller.get(), &LKCasesViewController::selectedCasesChanged);
    QSignalSpy resets(controller->itemModel(), &QAbstractItemModel::modelReset);
    // Both ways of rebuilding are used, the controller's and the model's. Neither may reset the
    // model, since a reset would make the view lose its expansion and selection.
    controller->refreshAll();
    controller->itemModel()->refresh();
    settle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(boxNode, controller->casesGroup()->builtChildren().at(0));
    EXPECT_EQ(inner, boxNode->children().at(0));
    EXPECT_TRUE(expanded(boxNode));
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("Inner")});

    // The cases controller's refresh reloads the list, which leaves the
    // filter alone.
    controller->casesController()->setNoteFilterString(QStringLiteral("word"));
    // Posted by hand to stand for the cases controller finishing a refresh; the sender matters
    // because it is what the notification is about.
    environment->notificationCenter().post(LKCasesController::DidRefreshNotification,
                                           controller->casesController());
    settle();
    EXPECT_EQ(controller->casesController()->noteFilterString(), QStringLiteral("word"));
    EXPECT_EQ(changes.count(), 0);

    // A new stack arrives as an inserted row.
    QSignalSpy inserts(controller->itemModel(), &QAbstractItemModel::rowsInserted);
    stack(QStringLiteral("New"), 2);
    controller->refreshAll();
    // One insertion means that the rows already there were left in place and not taken out and put
    // back.
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())),
              (QStringList{QStringLiteral("Box"), QStringLiteral("Outer"), QStringLiteral("New")}));
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SourceList, BadgesArriveAfterTheRowsAndFollowChanges)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    auto *inner = stack(QStringLiteral("Inner"), 0, box);
    auto *outer = stack(QStringLiteral("Outer"), 1);
    // Notes 0 and 1 go to Inner and notes 2, 3 and 4 to Outer, which gives 2, 3 and, for All
    // Notes, 5.
    for (int i = 0; i < 5; ++i)
        (i < 2 ? inner : outer)->insertNotes({noteWithFacets(1, QStringLiteral("n%1").arg(i))}, 0);
    save();
    makeList();
    const auto boxNode = controller->casesGroup()->builtChildren().at(0);
    outline()->expand(indexOf(boxNode));
    const auto outerNode = controller->nodeForCase(outer);
    const auto allNotesNode =
        controller->nodeForCase(LKSmartCase::allNotesCaseInManagedObjectContext(context()));
    // Reads the badge through the model, as the cell drawing does. An invalid value means that no
    // number is shown, which is different from a count of 0.
    const auto badge = [this](const LKCasesSourceListNodePtr &node,
                              int role = LKCasesViewController::CountRole) {
        return indexOf(node).data(role);
    };
    // Counting runs off the main thread, so the numbers can be relied on after this wait and not
    // before.
    controller->caseCounter()->waitUntilIdle();
    // A heading has no badge; the cases show theirs, the box the sum of its own.
    EXPECT_FALSE(badge(controller->casesGroup()).isValid());
    EXPECT_EQ(badge(outerNode).toULongLong(), 3u);
    EXPECT_EQ(badge(outerNode, LKCasesViewController::DueCountRole).toULongLong(), 0u);
    EXPECT_EQ(badge(boxNode).toULongLong(), 2u);
    EXPECT_EQ(badge(allNotesNode).toULongLong(), 5u);

    // Counts dropped (a refresh after a merge or a due update): the rows say
    // nothing, are counted off the main thread, and hear of it by
    // dataChanged; the rows stay what they were.
    QSignalSpy changed(controller->itemModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(controller->itemModel(), &QAbstractItemModel::modelReset);
    controller->refreshAll();
    // These checks must come straight after refreshAll(), while the dropped counts are still
    // missing; waiting first would hide the gap they look for.
    EXPECT_FALSE(badge(outerNode).isValid()) << "a count still coming shows no number";
    EXPECT_FALSE(badge(boxNode).isValid()) << "nor does a sum of counts still coming";
    EXPECT_TRUE(controller->caseCounter()->isCounting());
    controller->caseCounter()->waitUntilIdle();
    EXPECT_EQ(badge(outerNode).toULongLong(), 3u);
    EXPECT_EQ(badge(boxNode).toULongLong(), 2u);
    // The first argument of dataChanged is the top left index. Collecting these in a set lets a
    // row be reported more than once without upsetting the checks.
    QSet<QModelIndex> rows;
    for (const QList<QVariant> &signal : std::as_const(changed))
        rows.insert(signal.at(0).toModelIndex());
    EXPECT_TRUE(rows.contains(indexOf(outerNode)));
    EXPECT_TRUE(rows.contains(indexOf(boxNode)));
    EXPECT_EQ(resets.count(), 0);

    // A note added and saved: that row is counted again, with the others'
    // numbers left standing.
    outer->insertNotes({noteWithFacets(1, QStringLiteral("n5"))}, 0);
    // Saving is what drops the old count of Outer. Its 3 becomes 4 after the wait, while the box,
    // which does not contain Outer, keeps its 2 throughout.
    save();
    EXPECT_FALSE(badge(outerNode).isValid());
    EXPECT_EQ(badge(boxNode).toULongLong(), 2u);
    controller->caseCounter()->waitUntilIdle();
    EXPECT_EQ(badge(outerNode).toULongLong(), 4u);
}

TEST_F(SourceList, ExpansionIsSavedAndRestoredByWhatTheRowsShow)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    auto *gone = folder(QStringLiteral("Gone"), 1);
    auto *elsewhere = folder(QStringLiteral("Elsewhere"), 2);
    stack(QStringLiteral("In box"), 0, box);
    stack(QStringLiteral("In gone"), 0, gone);
    stack(QStringLiteral("In elsewhere"), 0, elsewhere);
    save();
    makeList();
    for (int i = 0; i < 3; ++i)
        outline()->expand(indexOf(controller->casesGroup()->builtChildren().at(i)));
    outline()->collapse(indexOf(controller->recentGroup()));

    // Starts as true so that the check below passes only if decoding has set it to false.
    bool damaged = true;
    UserDefaults &defaults = environment->userDefaults();
    QList<PersistentItem> saved =
        decodeExpandedItems(defaults.objectForKey(ExpandedItemsDefaultsKey), &damaged);
    EXPECT_FALSE(damaged);
    // RECENT was collapsed, so it is not among the saved entries.
    EXPECT_EQ(saved.size(), 5); // LIBRARY, STACKS and three collections
    EXPECT_TRUE(saved.contains(PersistentItem::group(0)));
    EXPECT_TRUE(saved.contains(PersistentItem::forCase(box->objectID().uriRepresentation())));

    // One case is deleted, and one entry names another store (as after a
    // whole-store download).
    const QString foreign = elsewhere->objectID().uriRepresentation();
    const QString storeId = elsewhere->objectID().persistentStore()->identifier();
    // Only the store identifier within the URI is exchanged, so the entry stays well formed but no
    // longer names Elsewhere.
    QString moved = foreign;
    moved.replace(storeId, QStringLiteral("0000-OTHER-STORE"));
    saved.removeAll(PersistentItem::forCase(foreign));
    saved.append(PersistentItem::forCase(moved));
    defaults.setObject(encodeExpandedItems(saved), ExpandedItemsDefaultsKey);
    // The old list is taken down before the deletion, so the edited defaults are read by a new
    // list that has not yet shown any rows.
    controller.reset();
    tester.reset();
    context()->deleteObject(gone);
    save();

    makeList();
    // Entries that find no row are passed over one by one: Box is still expanded, Elsewhere is
    // not, and the groups keep what was saved. This differs from damaged data, which discards the
    // whole list.
    EXPECT_TRUE(controller->didApplyDefaultsForOutlineView());
    EXPECT_FALSE(expanded(controller->recentGroup()));
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())),
              (QStringList{QStringLiteral("Box"), QStringLiteral("Elsewhere")}));
    EXPECT_TRUE(expanded(controller->casesGroup()->builtChildren().at(0)));
    EXPECT_FALSE(expanded(controller->casesGroup()->builtChildren().at(1)));
}

TEST_F(SourceList, DamagedSavedExpansionFallsBackToTheDefault)
{
    // The values fail at different depths: not a list, bytes that are no archive, an entry that is
    // not bytes, a group index outside the groups, an archive of the wrong type, and an index
    // stored as a string. In the fourth, group 2 is sound, yet the list is refused as a whole;
    // taking that entry alone would leave LIBRARY collapsed.
    const QVariant damagedValues[] = {
        QVariant(QStringLiteral("not a list")),
        QVariant(QVariantList{QByteArray("not an archive")}),
        QVariant(QVariantList{QVariant(QStringLiteral("a string"))}),
        QVariant(QVariantList{archivePersistentItem(PersistentItem::group(2)),
                              archivePersistentItem(PersistentItem::group(7))}),
        QVariant(QVariantList{KeyedArchiver::archivedDataWithRootObject(QVariantList{1, 2})}),
        QVariant(QVariantList{
            KeyedArchiver::archivedDataWithRootObject(QVariantMap{{GroupIndexKey, QStringLiteral("1")}})}),
    };
    for (const QVariant &value : damagedValues) {
        environment->userDefaults().setObject(value, ExpandedItemsDefaultsKey);
        // Each round builds a new list, because the saved value is read while the list is being
        // made.
        makeList();
        EXPECT_TRUE(expanded(controller->libraryGroup()));
        EXPECT_TRUE(expanded(controller->recentGroup())) << value.toString().toStdString();
        EXPECT_TRUE(expanded(controller->casesGroup()));
    }
    // The archives themselves go round.
    for (const PersistentItem &item :
         {PersistentItem::group(0), PersistentItem::group(3),
          PersistentItem::forCase(QStringLiteral("x-lkstore://A/LKManualCase/p4")), PersistentItem{}}) {
        // Group 3, a case URI and an empty item must all survive; whether the item finds a row is
        // decided later, not by the archive.
        EXPECT_EQ(unarchivePersistentItem(archivePersistentItem(item)), item);
    }
}

TEST_F(SourceList, ALibraryReloadCarriesExpansionAndSelectionOverByWhatTheRowsShow)
{
    auto *box = folder(QStringLiteral("Box"), 0);
    stack(QStringLiteral("Inner"), 0, box);
    save();
    makeList();
    outline()->expand(indexOf(controller->casesGroup()->builtChildren().at(0)));
    selectRows({controller->casesGroup()->builtChildren().at(0)->children().at(0)});

    // The reload replaces the objects behind the rows, so expansion and selection cannot be
    // matched by pointer. From here on the checks fetch nodes again and compare titles instead of
    // using box.
    library->reset();
    std::shared_ptr<librarytest::LoadResult> result = load(*library);
    ASSERT_TRUE(result->success);
    // The list carries its state over in a later pass, so nothing about the rows may be read
    // before this.
    settle();
    ASSERT_EQ(rowTitles(indexOf(controller->casesGroup())), QStringList{QStringLiteral("Box")});
    EXPECT_TRUE(expanded(controller->casesGroup()->builtChildren().at(0)));
    EXPECT_TRUE(expanded(controller->recentGroup()));
    EXPECT_EQ(selectedTitles(), QStringList{QStringLiteral("Inner")});
    // The selection must also reach the cases controller, or the row would look chosen while the
    // notes of another case were shown.
    ASSERT_EQ(controller->casesController()->rootCases().size(), 1);
    EXPECT_EQ(controller->casesController()->rootCases().first()->title(), QStringLiteral("Inner"));
}

} // namespace
} // namespace lk

namespace lk {
namespace {

using namespace sourcelisttest;

// The device list's screen, with devices the test sets.
class DeviceScreen : public LKViewController, public FakeDevices
{
};

class SourceListInTheWindow : public SourceListFixture
{
};

TEST_F(SourceListInTheWindow, PictureOfTheWindowWithTheTreeAndBadges)
{
    auto *box = folder(QStringLiteral("Languages"), 0);
    auto *french = stack(QStringLiteral("French verbs"), 0, box);
    auto *german = stack(QStringLiteral("German nouns with a title long enough to be cut short"), 1, box);
    stack(QStringLiteral("Chemistry"), 1);
    // Every third note, 0, 3, 6 and 9, goes to German; the other eight go to French.
    for (int i = 0; i < 12; ++i) {
        LKNote *note = noteWithFacets(1, QStringLiteral("note %1").arg(i));
        (i % 3 ? french : german)->insertNotes({note}, 0);
    }
    save();
    // The pointer is kept beside the parts so that devices can be reported after the window has
    // been built.
    auto *devicesScreen = new DeviceScreen;
    LKMainWindowController::Parts parts;
    parts.touchDevicesViewController = devicesScreen;
    LKMainWindowController window(library.get(), parts);
    window.setAlertPresenter(&alerts);
    LKCasesViewController *list = window.casesViewController();
    window.mainWindow()->resize(900, 560);
    window.showWindow();
    // The picture needs a window that is really on screen, so the test stops here if it does not
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.mainWindow()));
    devicesScreen->set({LKNetService{QStringLiteral("Ann's Phone"), {}, {}}});
    settle();
    list->outlineView()->expand(list->indexForNode(list->casesGroup()->children().at(0)));
    list->selectNode(list->nodeForCase(french));
    settle();
    QApplication::processEvents();
    EXPECT_EQ(list->casesController()->rootCases(), QList<LKCase *>{french});
    // French has 8 notes, German 4: the badges say so once counted.
    list->caseCounter()->waitUntilIdle();
    // Once the counts are ready, this lets the rows repaint with their badges before the picture
    // is taken.
    settle();
    EXPECT_EQ(
        list->indexForNode(list->nodeForCase(french)).data(LKCasesViewController::CountRole).toULongLong(),
        8u);

    // QT_TESTCASE_BUILDDIR is a string literal, joined to the folder name when compiling. The
    // picture is written for people to look at; no pixels are compared, and the test fails only if
    // it cannot be saved.
    const QString folderPath = QStringLiteral(QT_TESTCASE_BUILDDIR "/gallery");
    QDir().mkpath(folderPath);
    const QString path = folderPath + QStringLiteral("/source-list.png");
    ASSERT_TRUE(window.mainWindow()->grab().toImage().save(path)) << path.toStdString();
    std::printf("gallery: %s\n", qPrintable(path));
}

TEST_F(SourceListInTheWindow, UndoAndRedoOfStacksShowAtOnceAndTheItemsNameThem)
{
    // The braces evaluate from left to right, so the cases are made in the order of their indexes
    // 0 to 3.
    for (LKCase *made : QList<LKCase *>{stack(QStringLiteral("A"), 0), stack(QStringLiteral("B"), 1),
                                        stack(QStringLiteral("C"), 2), folder(QStringLiteral("Box"), 3)})
        made->setUserCreated(true);
    save();
    UndoManager *undo = context()->undoManager();
    // Creating the cases registered undo actions of its own. Clearing them after the save leaves
    // the manager empty, so each undo below belongs to a step of the table.
    undo->removeAllActions();
    makeList();
    LKCasesViewController *list = controller.get();
    // The window's Undo and Redo items are validated by its controller.
    LKMainWindowController window(library.get());
    window.setAlertPresenter(&alerts);
    // What the list shows: the rows of the item model under STACKS.
    const auto titles = [&] {
        // Read from the item model and not from the nodes, since the point is what the view would
        // show at that moment.
        QStringList shown;
        QAbstractItemModel *model = list->itemModel();
        const QModelIndex stacks = list->indexForNode(list->casesGroup());
        for (int row = 0; row < model->rowCount(stacks); ++row)
            shown.append(model->index(row, 0, stacks).data().toString());
        return shown;
    };
    // Nodes are looked up by title at each use, because undoing a deletion may bring a case back
    // under another node. An unknown title gives a null node.
    const auto node = [&](const QString &title) {
        for (const auto &child : list->casesGroup()->children())
            if (child->title() == title)
                return child;
        return LKCasesSourceListNodePtr();
    };
    ActionRouter &router = LKApplication::instance()->actionRouter();
    QAction undoItem;
    // The selector ties a bare action to the Undo command; validate() then asks the window's
    // controller, which also sets the text.
    ActionRouter::setSelector(&undoItem, QStringLiteral("undo:"));
    QAction redoItem;
    ActionRouter::setSelector(&redoItem, QStringLiteral("redo:"));
    // Nothing done yet, and a refresh of the list is nothing the user did.
    list->refreshAll();
    settle();
    // A list refresh must not register anything to undo, so the item stays disabled and its text
    // has no action name.
    EXPECT_FALSE(router.validate(&undoItem, window.mainWindow()));
    EXPECT_EQ(undoItem.text(), QStringLiteral("&Undo"));

    struct Step
    {
        // what labels the trace, act does the change, actionName is the text expected after Undo
        // and Redo, and after is the row order under STACKS.
        const char *what;
        std::function<void()> act;
        QString actionName;
        QStringList after;
    };
    const QStringList before{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                             QStringLiteral("Box")};
    const std::vector<Step> steps{
        {"delete",
         [&] {
             // deleteSelection() works on the selected rows, so B must be selected first.
             list->selectNode(node(QStringLiteral("B")));
             list->deleteSelection();
         },
         QStringLiteral("Delete Stack"),
         {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("Box")}},
        {"move",
         [&] {
             // writeItems() records which nodes are dragged, and acceptDrop() takes no nodes
             // itself, so the order of these two lines matters. An ASSERT here leaves the lambda,
             // not the test.
             ASSERT_TRUE(list->writeItems({node(QStringLiteral("C"))}));
             // Index -1 means onto Box itself, not between its children. C then lies inside Box,
             // so it disappears from the top level.
             ASSERT_TRUE(list->acceptDrop(DragSource::CaseRows, node(QStringLiteral("Box")), -1, false));
         },
         QStringLiteral("Move Stack"),
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Box")}},
        {"rename",
         [&] { list->renameNode(node(QStringLiteral("A")), QStringLiteral("Alpha")); },
         QStringLiteral("Rename Stack"),
         {QStringLiteral("Alpha"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("Box")}},
    };
    // Every step starts from the order in before and has to end there, as the next one looks up
    // its stacks by their original titles.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        ASSERT_EQ(titles(), step.after);
        EXPECT_TRUE(router.validate(&undoItem, window.mainWindow()));
        EXPECT_EQ(undoItem.text(), QStringLiteral("&Undo ") + step.actionName);
        // The manager is called directly, not through the menu item, so the list must notice the
        // change by itself.
        undo->undo();
        settle();
        EXPECT_EQ(titles(), before) << "the list shows the undo at once";
        EXPECT_TRUE(router.validate(&redoItem, window.mainWindow()));
        // After an undo the same action name has to move over to the Redo item.
        EXPECT_EQ(redoItem.text(), QStringLiteral("&Redo ") + step.actionName);
        undo->redo();
        settle();
        EXPECT_EQ(titles(), step.after) << "and the redo";
        // Undone a second time to restore the starting order. The check after it is an ASSERT,
        // because a wrong order here would spoil every later step.
        undo->undo();
        settle();
        ASSERT_EQ(titles(), before);
    }
}

} // namespace
} // namespace lk
