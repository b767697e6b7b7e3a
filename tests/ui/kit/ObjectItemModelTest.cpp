/*
 * Tests an item model that turns changes in an object context into row signals, using two clients
 * over SQLite libraries. One client answers whole child lists of a small case tree; the other
 * answers a count and windows of a 5000-row list. A test changes objects, ends the pass so that
 * the context announces them and the scheduler runs, then compares the rows, the signals and the
 * number of reads the client was asked for. Both fixtures route Qt messages through one handler,
 * so a complaint from QAbstractItemModelTester fails the test in TearDown.
 */
#include "support/library/TestLibrary.h"

#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/LKObjectItemModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace lk {
namespace {

// The case tree as a client of the model: top-level cases, and the cases
// of each collection, in order of orderIndex; a row shows its title.
class CaseTreeClient : public LKObjectItemModel::Client
{
public:
    // A null parent asks for the top level. A parent that no longer exists, or is not a
    // collection, gives an empty list, because the cast then yields null.
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) override
    {
        ++reads;
        QList<LKCase *> cases;
        if (parent) {
            auto *collection = dynamic_cast<LKCollectionCase *>(context.existingObjectWithID(parent->id));
            if (collection)
                cases = collection->cases();
        } else {
            for (ManagedObject *object : context.executeFetchRequest(FetchRequest(LKCase::EntityName))) {
                auto *c = dynamic_cast<LKCase *>(object);
                // A case inside a collection is skipped here, as it is listed under its parent;
                // otherwise it would appear twice in the tree.
                if (c && !c->collection())
                    cases.append(c);
            }
        }
        // The fetch asks for no order, so the order is made here. Cases with equal orderIndex keep
        // the order they arrived in.
        std::stable_sort(cases.begin(), cases.end(),
                         [](LKCase *a, LKCase *b) { return a->orderIndex() < b->orderIndex(); });
        QList<RowKey> keys;
        for (LKCase *c : cases)
            keys.append(RowKey::object(c->objectID()));
        return keys;
    }
    // Looks the object up again on each call, so a changed title shows without the client keeping
    // anything. A missing object or a role other than display gives an empty QVariant.
    QVariant data(ManagedObjectContext &context, const RowKey &row, int, int role) override
    {
        auto *c = dynamic_cast<LKCase *>(context.existingObjectWithID(row.id));
        return c && role == Qt::DisplayRole ? QVariant(c->title()) : QVariant();
    }
    // Decides from the key alone, without loading the object. The entity is tested first because a
    // key need not have one.
    bool mayHaveChildren(const RowKey &row) const override
    {
        return row.id.entity() && row.id.entity()->name() == LKCollectionCase::EntityName;
    }
    // Counts requests for child lists; calls to data() are not counted.
    int reads = 0;
};

// What the model's signals said, by kind.
struct SignalCounts
{
    // The spies record from the moment they are made, so what the model emitted earlier is not in
    // the counts.
    explicit SignalCounts(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved), moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged), reset(model, &QAbstractItemModel::modelReset),
          layout(model, &QAbstractItemModel::layoutChanged)
    {
    }
    void clear()
    {
        for (QSignalSpy *spy : {&inserted, &removed, &moved, &changed, &reset, &layout})
            spy->clear();
    }
    QSignalSpy inserted, removed, moved, changed, reset, layout;
};

// Collects what QAbstractItemModelTester reports, to fail the test on it.
QStringList g_testerFailures;
// Qt takes a plain function as message handler, which can carry no state, so the list and the
// previous handler live outside the fixtures.
QtMessageHandler g_previousHandler = nullptr;

// Keeps what the model tester says above debug level and passes every message on, so the usual
// output is not lost. The category may be null, and is compared as text rather than by pointer.
void testerHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "qt.modeltest" && type != QtDebugMsg)
        g_testerFailures.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class KitObjectItemModel : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The old handler goes back first. The model and its tester live on until the fixture is
        // destroyed, and what they report after this point is no longer collected.
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_testerFailures.isEmpty()) << g_testerFailures.join(QLatin1Char('\n')).toStdString();
    }

    void SetUp() override
    {
        // The list is shared by all tests of this program part, so failures left from an earlier
        // test would otherwise be charged to this one.
        g_testerFailures.clear();
        // Installed before the tester exists, so that its first checks are heard as well.
        g_previousHandler = qInstallMessageHandler(testerHandler);
        ASSERT_NO_FATAL_FAILURE(lib.open({test::TestLibrary::Stores::Sqlite}));
        // The gaps in orderIndex leave room to place rows between others: a case with order 15
        // lands between A at 10 and B at 20. The save that follows makes this the state a rollback
        // returns to.
        folder = collection(QStringLiteral("Folder"), 0);
        inFolder1 = manual(QStringLiteral("In folder 1"), 10, folder);
        inFolder2 = manual(QStringLiteral("In folder 2"), 20, folder);
        a = manual(QStringLiteral("A"), 10);
        b = manual(QStringLiteral("B"), 20);
        c = manual(QStringLiteral("C"), 30);
        ASSERT_NO_FATAL_FAILURE(lib.save());
        model = std::make_unique<LKObjectItemModel>(client, lib.context.get(), *lib.environment);
        // In this mode the tester logs what it finds instead of ending the program, and
        // testerHandler picks it up from the log.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        counts = std::make_unique<SignalCounts>(model.get());
        // Read the folder's rows, as a view that expands it would.
        model->rowCount(model->indexOf(key(folder)));
    }

    LKCollectionCase *collection(const QString &title, int order)
    {
        auto *made = lib.context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
        made->setTitle(title);
        made->setOrderIndex(order);
        return made;
    }
    // Inserts without saving, so a rollback takes the case away again. With a collection given,
    // the case becomes its child and is not a top-level row.
    LKManualCase *manual(const QString &title, int order, LKCollectionCase *in = nullptr)
    {
        auto *made = lib.context->insert<LKManualCase>(LKManualCase::EntityName);
        made->setTitle(title);
        made->setOrderIndex(order);
        if (in)
            in->addCase(made);
        return made;
    }
    static RowKey key(ManagedObject *object) { return RowKey::object(object->objectID()); }

    // Ends the event-loop pass: the context announces its changes and the
    // model reads once.
    void endPass()
    {
        // The changes have to be announced before the scheduler runs, or the model would have
        // nothing to react to. The second pass gives a turn to work that may be left over from the
        // first.
        lib.context->processPendingChanges();
        lib.environment->scheduler().runPass();
        lib.environment->scheduler().runPass();
    }

    // The rows as "title; title(child, child)", read back from the model.
    std::string rows() const { return rowList().join(QStringLiteral("; ")).toStdString(); }
    // Walks the tree through the model's public interface, calling itself for rows with children:
    // a folder with two cases reads "Folder(In folder 1, In folder 2)". An invalid parent is the
    // top level.
    QStringList rowList(const QModelIndex &parent = {}) const
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            QString text = index.data().toString();
            if (model->hasChildren(index))
                text += QLatin1Char('(') + rowList(index).join(QStringLiteral(", ")) + QLatin1Char(')');
            out.append(text);
        }
        return out;
    }

    // Members are destroyed from the last to the first: the spies and the tester go before the
    // model they watch, and the model before the client and the library it reads from.
    test::TestLibrary lib;
    LKCollectionCase *folder = nullptr;
    LKManualCase *inFolder1 = nullptr, *inFolder2 = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    CaseTreeClient client;
    std::unique_ptr<LKObjectItemModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<SignalCounts> counts;
};

// Runs each kind of change from the same saved tree and checks the exact signals. A view keeps its
// selection and expanded rows through inserts, removals and moves, but loses them in a reset.
TEST_F(KitObjectItemModel, ChangesArriveAsRowOperationsNeverAReset)
{
    const std::string start = "Folder(In folder 1, In folder 2); A; B; C";
    ASSERT_EQ(rows(), start);
    struct Case
    {
        const char *what;
        std::function<void()> change;
        std::string after;
        // Numbers of signals, not of rows: several neighbouring rows inserted together count as
        // one.
        int inserted, removed, moved;
    };
    const Case cases[] = {
        {"insert", [&] { manual(QStringLiteral("A2"), 15); }, "Folder(In folder 1, In folder 2); A; A2; B; C",
         1, 0, 0},
        {"remove", [&] { lib.context->deleteObject(b); }, "Folder(In folder 1, In folder 2); A; C", 0, 1, 0},
        {"move within a parent", [&] { c->setOrderIndex(-1); }, "C; Folder(In folder 1, In folder 2); A; B",
         0, 0, 1},
        {"move across parents",
         [&] {
             // The new order 30 puts A behind "In folder 2" at 20. Changing the parent must come
             // out as one move, not as a removal and an insertion, which would drop A's persistent
             // indexes.
             folder->addCase(a);
             a->setOrderIndex(30);
         },
         "Folder(In folder 1, In folder 2, A); B; C", 0, 0, 1},
        {"move out of a collection",
         [&] {
             // Order 40 puts the case behind C at 30, so its new place at the top level is
             // certain.
             folder->removeCasesObject(inFolder1);
             inFolder1->setOrderIndex(40);
         },
         "Folder(In folder 2); A; B; C; In folder 1", 0, 0, 1},
    };
    for (const Case &step : cases) {
        SCOPED_TRACE(step.what);
        // Each case from the same saved start.
        lib.context->rollback();
        endPass();
        // Undoing an insertion is not announced by the context: read again.
        model->refresh();
        // Stops the test if the start was not restored, since the remaining cases would be
        // measured against the wrong rows.
        ASSERT_EQ(rows(), start);
        // No case moves or deletes this row itself, but its surroundings shift: C moving to the
        // front pushes the folder from row 0 to 1, and taking out "In folder 1" brings this row
        // from 1 to 0.
        const QPersistentModelIndex kept = model->indexOf(key(inFolder2));
        // Restoring the start emits signals of its own, which must not count for the case.
        counts->clear();

        step.change();
        endPass();
        EXPECT_EQ(rows(), step.after);
        EXPECT_EQ(counts->inserted.count(), step.inserted);
        EXPECT_EQ(counts->removed.count(), step.removed);
        EXPECT_EQ(counts->moved.count(), step.moved);
        EXPECT_EQ(counts->reset.count(), 0);
        EXPECT_EQ(counts->layout.count(), 0);
        // A row that stays keeps its persistent index (a view's selection).
        ASSERT_TRUE(kept.isValid());
        // Checks the row behind the index too, since a valid index could still have ended up on a
        // neighbour.
        EXPECT_EQ(model->keyAt(kept), key(inFolder2));
    }
}

TEST_F(KitObjectItemModel, HundredChangesInOnePassAreReadOnce)
{
    const int readsBefore = client.reads;
    QList<LKManualCase *> made;
    // The orders 100 to 199 all lie behind C at 30, so the new rows are neighbours and can be
    // announced as one range. The number is padded to three digits: 7 gives "N007".
    for (int i = 0; i < 100; ++i)
        made.append(manual(QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')), 100 + i));
    b->setTitle(QStringLiteral("B renamed"));
    endPass();
    // The four rows of the start (the folder, A, B and C) and the 100 new ones; the folder's two
    // cases are not counted at the top level.
    EXPECT_EQ(model->rowCount(), 104);
    EXPECT_EQ(counts->inserted.count(), 1) << "one run of 100 rows";
    // The folder is asked again because SetUp already read its rows, so the model holds a list for
    // it that may have changed.
    EXPECT_EQ(client.reads - readsBefore, 2) << "the top level and the folder, once each";
    // The renamed row is announced by itself.
    bool bAnnounced = false;
    // The first argument of dataChanged is the top left index. A wider range that merely contained
    // B, starting at another row, would not be found here.
    for (const QList<QVariant> &signal : counts->changed)
        bAnnounced = bAnnounced || model->keyAt(signal.at(0).toModelIndex()) == key(b);
    EXPECT_TRUE(bAnnounced);
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("A"));
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("B renamed"));
}

TEST_F(KitObjectItemModel, AChangeToAnUnlistedObjectEmitsNothing)
{
    // A tag is no row of the case tree.
    ManagedObject *tag = lib.context->insertNewObject(QStringLiteral("LKTag"));
    // Ends the pass so that the insertion is announced apart from the renaming and the deletion,
    // which then share the next one.
    endPass();
    tag->setValue(QStringLiteral("renamed"), QStringLiteral("label"));
    lib.context->deleteObject(tag);
    endPass();
    EXPECT_EQ(counts->changed.count(), 0);
    // Counts cannot be negative, so a sum of zero means that none of the three signals came.
    EXPECT_EQ(counts->inserted.count() + counts->removed.count() + counts->moved.count(), 0);
    EXPECT_EQ(rows(), "Folder(In folder 1, In folder 2); A; B; C");
}

TEST_F(KitObjectItemModel, AContextResetKeepsTheSavedRows)
{
    const RowKey keyOfB = key(b); // b itself goes with the reset
    const QPersistentModelIndex kept = model->indexOf(keyOfB);
    // Order 7 puts the unsaved case between the folder at 0 and A at 10, making five rows. It is
    // not in the file, so the reset will lose it.
    manual(QStringLiteral("Unsaved"), 7);
    endPass();
    ASSERT_EQ(model->rowCount(), 5);
    counts->clear();

    // The reset is enclosed by two calls: the first stops the model reading while its objects
    // disappear, the second makes it compare its rows with what the context now finds.
    model->contextWillReset();
    lib.context->reset();
    EXPECT_EQ(model->rowCount(), 5) << "nothing is read while the objects go";
    model->contextDidReset();
    EXPECT_EQ(rows(), "Folder(In folder 1, In folder 2); A; B; C");
    EXPECT_EQ(counts->removed.count(), 1) << "only the unsaved row goes";
    EXPECT_EQ(counts->reset.count(), 0);
    // The store stays the same over a reset, so the key taken before it still equals the row's
    // key; no translation is needed, unlike after a reload.
    EXPECT_EQ(model->keyAt(kept), keyOfB);
}

TEST_F(KitObjectItemModel, AReloadCarriesRowsOverByURIAndDropsWhatNoLongerResolves)
{
    // Both URIs are taken as text while the objects exist. After the reload, text is what can
    // still be looked up in the new context.
    const QString gone = b->objectID().uriRepresentation();
    const QString uriOfC = c->objectID().uriRepresentation();
    // Stops the reading first, so the deletion and the save below do not take B's row out yet; the
    // removal has to come from the reload.
    model->contextWillReset();
    // B leaves the file while the model does not read.
    lib.context->deleteObject(b);
    ASSERT_NO_FATAL_FAILURE(lib.save());
    // Made before reopen(), while c and its key still belong to the context the model knows.
    const QPersistentModelIndex kept = model->indexOf(key(c));
    lib.reopen();
    // The model gets the new context before it is told of the reload, because carrying the rows
    // over means looking their URIs up there.
    model->setContext(lib.context.get());
    model->storesDidReload();

    EXPECT_EQ(rows(), "Folder(In folder 1, In folder 2); A; C");
    // One removal for B and no insertion, so the rows for the folder, A and C are the same rows
    // under new keys, and views keep their place.
    EXPECT_EQ(counts->removed.count(), 1);
    EXPECT_EQ(counts->inserted.count(), 0) << "the other rows were carried over, not made again";
    EXPECT_EQ(counts->reset.count(), 0);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(model->keyAt(kept), RowKey::object(lib.context->objectIDForURIRepresentation(uriOfC)));
    // The text of the key could match while it still pointed at the closed store, so the store
    // itself is compared too.
    EXPECT_EQ(model->keyAt(kept).id.persistentStore(), lib.diskStore) << "the key names the new store";
    EXPECT_EQ(kept.data().toString(), QStringLiteral("C"));
    // Accepts either outcome: the URI gives no ID at all, or an ID with no object behind it. The
    // null test comes first, so a null ID is not looked up.
    EXPECT_TRUE(lib.context->objectIDForURIRepresentation(gone).isNull() ||
                !lib.context->existingObjectWithID(lib.context->objectIDForURIRepresentation(gone)));
}

// Shows that reported ranges are applied as told: the row count follows them and the client is not
// asked for a list, even though the inserted row stands for no object.
TEST_F(KitObjectItemModel, AClientThatKnowsTheIndexesPushesThem)
{
    const int readsBefore = client.reads;
    model->clientInsertedRows({}, 1, {RowKey::client(QStringLiteral("group"))});
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->keyAt(model->index(1, 0)), RowKey::client(QStringLiteral("group")));
    model->clientRemovedRows({}, 1, 1);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(client.reads, readsBefore);
    // Out of range: ignored.
    model->clientRemovedRows({}, 3, 5);
    // Rows 3 to 7 were reported but 3 is the last one. The report is dropped as a whole, so row 3
    // stays although it was within the range.
    EXPECT_EQ(model->rowCount(), 4);
}

} // namespace
} // namespace lk

namespace lk {
namespace {

// A long list over a real SQLite library: the note templates in order of
// orderIndex (0 .. n-1), read a window at a time by that range, as a list
// of 100,000 notes would be. It counts what it is asked.
class TemplateWindowClient : public LKObjectItemModel::Client
{
public:
    // Gives the model the length of the list without loading a key. The parent is ignored, as this
    // list is flat.
    int childCount(ManagedObjectContext &context, const RowKey *) override
    {
        ++counts;
        return int(context.countForFetchRequest(FetchRequest(LKNoteTemplate::EntityName)));
    }
    // Works because orderIndex runs from 0 without gaps, so it equals the row number: a window of
    // 64 from row 64 asks for 64 <= orderIndex < 128. A gap would make a window come back short.
    // The request is noted before it is answered.
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *, int first, int count) override
    {
        windows.append({first, count});
        FetchRequest request(LKNoteTemplate::EntityName,
                             Predicate::withFormat(QStringLiteral("orderIndex >= %@ AND orderIndex < %@"),
                                                   {first, first + count + extraRows}),
                             {SortDescriptor(QStringLiteral("orderIndex"), true)});
        QList<RowKey> keys;
        for (ManagedObject *object : context.executeFetchRequest(request))
            keys.append(RowKey::object(object->objectID()));
        return keys;
    }
    // The way to ask for everything at once. It gives no rows and is counted, so that the tests
    // can require that a windowed list is not read like this.
    QList<RowKey> childKeys(ManagedObjectContext &, const RowKey *) override
    {
        ++wholeReads;
        return {};
    }
    QVariant data(ManagedObjectContext &context, const RowKey &row, int, int role) override
    {
        auto *made = dynamic_cast<LKNoteTemplate *>(context.existingObjectWithID(row.id));
        return made && role == Qt::DisplayRole ? QVariant(made->title()) : QVariant();
    }

    int counts = 0;
    int wholeReads = 0;
    QList<std::pair<int, int>> windows; // first, count
    int extraRows = 0;                  // a faulty source answers this many rows too many
};

class KitWindowedItemModel : public ::testing::Test
{
protected:
    // Not a multiple of 64 on purpose of the checks below: 5000 rows make 78 full windows, 4992
    // rows, and a last one of 8.
    static constexpr int Rows = 5000;

    void SetUp() override
    {
        g_testerFailures.clear();
        g_previousHandler = qInstallMessageHandler(testerHandler);
        ASSERT_NO_FATAL_FAILURE(lib.open({test::TestLibrary::Stores::Sqlite}));
        for (int i = 0; i < Rows; ++i)
            addTemplate(i);
        ASSERT_NO_FATAL_FAILURE(lib.save());
        lib.context->reset(); // nothing registered: every read goes to the file
        // The tests make their own model tester, because it reads rows by itself and so affects
        // which windows are asked for.
        model = std::make_unique<LKObjectItemModel>(client, lib.context.get(), *lib.environment);
        counts = std::make_unique<SignalCounts>(model.get());
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_testerFailures.isEmpty()) << g_testerFailures.join(QLatin1Char('\n')).toStdString();
    }
    // The title repeats the order, so a row's text shows whether it was fetched for the right
    // position. Saving is left to the caller.
    LKNoteTemplate *addTemplate(int order)
    {
        auto *made = lib.insert<LKNoteTemplate>();
        made->setTitle(QStringLiteral("Template %1").arg(order));
        made->setOrderIndex(order);
        return made;
    }
    void endPass()
    {
        lib.context->processPendingChanges();
        lib.environment->scheduler().runPass();
        lib.environment->scheduler().runPass();
    }
    // Adds up the rows asked for, not those answered; extraRows does not show here.
    int rowsRead() const
    {
        int read = 0;
        for (const auto &window : client.windows)
            read += window.second;
        return read;
    }

    test::TestLibrary lib;
    TemplateWindowClient client;
    std::unique_ptr<LKObjectItemModel> model;
    std::unique_ptr<SignalCounts> counts;
};

TEST_F(KitWindowedItemModel, AViewReadsTheCountAndTheWindowsItShows)
{
    // Its own look at the model is part of the expected reads below, so it must not cause more
    // than the first window.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // A list view with uniform item sizes measures the last row; a tree with
    // uniform row heights measures the first, so the first screen is all
    // it reads.
    QTreeView view;
    // With uniform heights the tree can work out its scroll range from one row and the count.
    // Otherwise it would have to measure every row, and so read them all.
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setHeaderHidden(true);
    view.resize(300, 400);
    view.setModel(model.get());
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), Rows);
    // Still one after the view, the tester and rowCount() have asked, so the model keeps the count
    // instead of asking again.
    EXPECT_EQ(client.counts, 1);
    EXPECT_EQ(client.wholeReads, 0);
    EXPECT_EQ(client.windows, (QList<std::pair<int, int>>{{0, 64}})) << "the first screen: one window";
    EXPECT_EQ(view.indexAt(QPoint(5, 5)).data().toString(), QStringLiteral("Template 0"));

    const int last = Rows - 1;
    view.scrollToBottom();
    QApplication::processEvents();
    EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(model->index(last, 0))));
    EXPECT_EQ(model->index(last, 0).data().toString(), QStringLiteral("Template %1").arg(last));
    // The last window has 8 rows, too few to fill the view, so the one before it is needed as
    // well: 64 + 64 + 8 = 136 rows, under the limit of 192. Reading the rows between would cost
    // thousands.
    EXPECT_LE(rowsRead(), 3 * 64) << "the last screen, not the rows between";
    // The last row is 4999 and 4999 % 64 is 7, so its window starts at 4992. It asks for the 8
    // rows that exist, not for a full 64.
    EXPECT_EQ(client.windows.last(), (std::pair<int, int>{last - last % 64, Rows - (last - last % 64)}));

    // Every row, each window once, and the index of a row stays the index
    // it was before its row was read.
    const QPersistentModelIndex middle = model->index(Rows / 2, 0);
    for (int row = 0; row < Rows; ++row)
        ASSERT_EQ(model->index(row, 0).data().toString(), QStringLiteral("Template %1").arg(row));
    // The persistent index was made before the loop read the rows around it; filling in a window
    // must not move it.
    EXPECT_EQ(QModelIndex(middle), model->index(Rows / 2, 0));
    // Together with the check on the starts this shows that the windows cover the list once: 78 *
    // 64 + 8 = 5000 rows, with no start appearing twice.
    EXPECT_EQ(rowsRead(), Rows);
    QSet<int> firsts;
    for (const auto &window : client.windows)
        firsts.insert(window.first);
    EXPECT_EQ(firsts.size(), client.windows.size()) << "no window read twice";
    EXPECT_EQ(client.counts, 1);
}

TEST_F(KitWindowedItemModel, ChangesArriveAsRangesNeverAsReadsOrResets)
{
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model->rowCount(), Rows);
    // Marks how far the log of windows had come, since the tester has already caused reads.
    // Windows after this mark are the ones judged below.
    const int windowsRead = int(client.windows.size());
    counts->clear();

    // A read row's object changes: its data, from the context's notification.
    auto *third = dynamic_cast<LKNoteTemplate *>(
        lib.context->existingObjectWithID(model->keyAt(model->index(2, 0)).id));
    // Later lines use the object, so a failed lookup or cast has to stop the test here.
    ASSERT_NE(third, nullptr);
    third->setTitle(QStringLiteral("Renamed"));
    // New templates at the end, saved: the source tells of them by range.
    addTemplate(Rows);
    // Orders 5000 and 5001 continue the sequence without a gap, which the client's range query
    // relies on.
    addTemplate(Rows + 1);
    ASSERT_NO_FATAL_FAILURE(lib.save());
    endPass();
    // The renamed row is the one signal. The two saved templates are not visible yet, as the model
    // learns about them by the call below.
    EXPECT_EQ(counts->changed.size(), 1);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(counts->inserted.size(), 0) << "a windowed list is not re-read";
    model->clientInsertedRows({}, Rows, 2);
    // The new rows 5000 and 5001 fall into the window that starts at 5000 - 5000 % 64 = 4992. That
    // is the lowest start the loop below accepts for a new read.
    EXPECT_EQ(model->rowCount(), Rows + 2);
    EXPECT_EQ(counts->inserted.size(), 1);
    // Only the window of the new rows may be read (the tester looks at
    // them); nothing read before is read again.
    for (qsizetype i = windowsRead; i < client.windows.size(); ++i)
        EXPECT_GE(client.windows[i].first, Rows - Rows % 64) << "window at " << client.windows[i].first;
    EXPECT_EQ(model->index(Rows + 1, 0).data().toString(), QStringLiteral("Template %1").arg(Rows + 1));

    // Rows the source already knows, inserted with their keys; then removed.
    const RowKey key0 = model->keyAt(model->index(0, 0));
    // The typed list chooses the overload that takes keys instead of a number of rows. Row 1 now
    // carries the same key as row 0; the removal below takes it out by position, which leaves row
    // 0 in place.
    model->clientInsertedRows({}, 1, QList<RowKey>{key0});
    EXPECT_EQ(model->rowCount(), Rows + 3);
    model->clientRemovedRows({}, 1, 1);
    // Covers rows 0 to 2. They have been read and lie side by side, so they give one signal, the
    // second after the renaming.
    model->clientChangedRows({}, 0, 3);
    EXPECT_EQ(counts->changed.size(), 2) << "one run of read rows";

    // Reports past the rows are refused, logged, and change nothing.
    SystemLogCapture log;
    counts->clear();
    // 5002 at this point, the fixed reference for the limits in the table and for the check that
    // nothing changed.
    const int rows = model->rowCount();
    struct Case
    {
        const char *what;
        std::function<void()> report;
    };
    // Each report misses by a little. Removing two rows from 5001 reaches one too far; inserting
    // is allowed at 5002, the end, but not at 5003; a change at 5002 names a row that does not
    // exist.
    const Case cases[] = {
        {"removal past the end", [&] { model->clientRemovedRows({}, rows - 1, 2); }},
        {"removal before the start", [&] { model->clientRemovedRows({}, -1, 1); }},
        {"insertion past the end", [&] { model->clientInsertedRows({}, rows + 1, 1); }},
        {"keys past the end", [&] { model->clientInsertedRows({}, rows + 5, QList<RowKey>{key0}); }},
        {"change past the end", [&] { model->clientChangedRows({}, rows, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the lines of the earlier cases would add up and the check for exactly one
        // line would fail.
        log.clear();
        c.report();
        EXPECT_EQ(log.lines().size(), 1);
        // value(0) gives an empty string when nothing was logged, so a missing line shows as a
        // failed check and does not end the program.
        EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("Refused")))
            << log.lines().value(0).toStdString();
        EXPECT_EQ(model->rowCount(), rows);
    }
    EXPECT_EQ(counts->inserted.size() + counts->removed.size() + counts->changed.size(), 0);

    // A source that answers more rows than asked: the extra ones are not
    // taken (a fresh model, so that its first window is read again).
    client.extraRows = 5;
    // Asked for rows 0 to 63, the client now answers 0 to 68. The older model already holds its
    // first window and would not ask for it again.
    LKObjectItemModel fresh(client, lib.context.get(), *lib.environment);
    QAbstractItemModelTester freshTester(&fresh, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(fresh.rowCount(), Rows + 2);
    // Row 63 is the last of the first window and row 64 the first of the next. Taking the five
    // extra keys would shift or double rows right at this border.
    EXPECT_EQ(fresh.index(63, 0).data().toString(), QStringLiteral("Template 63"));
    EXPECT_EQ(fresh.index(64, 0).data().toString(), QStringLiteral("Template 64")) << "from its own window";
    EXPECT_FALSE(log.lines().filter(QStringLiteral("rows past them are left out")).isEmpty());
    EXPECT_EQ(counts->reset.size(), 0);
    EXPECT_EQ(client.wholeReads, 0);
}

} // namespace
} // namespace lk
