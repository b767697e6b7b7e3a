// A smart case's windowed read on a library file: any range of its notes
// must be the same slice of the whole ordered list, whether the store cuts
// the window itself (a predicate and an order it translates) or the case
// falls back to the whole list, with trashed notes left out and notes of
// equal sort keys in the same order in both.

#include "model/cases/LKSmartCaseFixture.h"

#include <functional>
#include <string>

using namespace lk;
using lk::modeltest::LKSmartCaseFixture;

namespace {

constexpr int NoteCount = 400;

class LKSmartCaseWindowTest : public LKSmartCaseFixture
{
protected:
    OpenOptions options() const override { return {.stores = Stores::SqliteAndInMemory}; }

    // Notes in groups of four with the same creation date (ties), inserted
    // out of date order; every seventh in the trash, every other one flagged,
    // every fifth modified before it was made; every unflagged one with a due
    // pair, their due dates in groups of three (ties again), every eleventh
    // due without a date.
    void makeLibrary()
    {
        for (int i = 0; i < NoteCount; ++i) {
            const int group = (i * 37) % (NoteCount / 4);
            LKNote *n = note(dayStart(400 - group), i % 7 == 3);
            n->setValue(QStringLiteral("n%1").arg(i), QStringLiteral("uniqueId"));
            n->setValue(i % 2 == 1, QStringLiteral("isFlagged"));
            n->setValue(dayStart(400 - group, i % 5 == 0 ? -60 : 60), QStringLiteral("lastModifiedDate"));
            if (i % 2 == 0)
                duePair(n, i % 11 == 0 ? QDateTime() : dayStart((i * 13) % 40 / 3));
        }
        save();
    }

    void duePair(LKNote *n, const QDateTime &due)
    {
        ManagedObject *pair = context->insertNewObject(QStringLiteral("LKFacetPermutation"));
        pair->setToOne(QStringLiteral("note"), n);
        ManagedObject *progress = context->insertNewObject(QStringLiteral("LKLongTermScheduleProgress"));
        progress->setValue(due.isValid() ? QVariant(due) : QVariant(), QStringLiteral("dueDate"));
        progress->setValue(true, QStringLiteral("isDueForStudy"));
        progress->setToOne(QStringLiteral("facetPermutation"), pair);
    }

    static std::string idsOf(const QList<LKNote *> &notes)
    {
        QStringList ids;
        for (LKNote *n : notes)
            ids.append(n->uniqueId());
        return ids.join(QLatin1Char(' ')).toStdString();
    }

    LKSmartCase *sortedUserCase(const QString &format, const QList<SortDescriptor> &order)
    {
        LKSmartCase *c = userCase(format);
        c->setStoredSortDescriptors(order);
        return c;
    }
};

struct WindowCase
{
    const char *name;
    std::function<LKSmartCase *()> make;
    // The store cuts the windows: the whole list is not read for them.
    bool windowedByStore;
};

} // namespace

TEST_F(LKSmartCaseWindowTest, EveryWindowIsTheSameSliceOfTheOrderedNotes)
{
    ASSERT_NO_FATAL_FAILURE(makeLibrary());
    const SortDescriptor byCreation(QStringLiteral("creationDate"), true);
    const SortDescriptor byCreationDescending(QStringLiteral("creationDate"), false);
    const QList<WindowCase> cases = {
        {"all notes", [this] { return LKSmartCase::allNotesCaseInManagedObjectContext(context.get()); },
         true},
        {"due for study",
         [this] { return LKSmartCase::dueForStudyCaseInManagedObjectContext(context.get()); }, true},
        {"user, translated",
         [&] { return sortedUserCase(QStringLiteral("isFlagged = YES"), {byCreationDescending}); }, true},
        {"user, judged in memory",
         [&] { return sortedUserCase(QStringLiteral("creationDate < lastModifiedDate"), {byCreation}); },
         false},
        {"user, default order in memory", [this] { return userCase(QStringLiteral("isFlagged = NO")); },
         false},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
        LKSmartCase *smartCase = c.make();
        ASSERT_NE(smartCase, nullptr);
        save();
        const qsizetype count = qsizetype(smartCase->countOfNotes());
        ASSERT_GT(count, LKSmartCase::WindowPageSize + 10);
        // First, across a page's end, middle, the last notes, one past the
        // end, and past the end.
        const QList<std::pair<qsizetype, qsizetype>> windows = {
            {0, 50},        {0, 1},          {95, 10},   {count / 2, 7},
            {count - 5, 5}, {count - 3, 10}, {count, 1}, {count + 40, 5}};
        QList<QList<LKNote *>> read;
        for (const auto &[offset, length] : windows)
            read.append(smartCase->orderedNotesInRange(offset, length));
        EXPECT_EQ(smartCase->hasCachedOrderedNotes(), !c.windowedByStore);

        const QList<LKNote *> all = smartCase->orderedNotes();
        ASSERT_EQ(all.size(), count);
        for (LKNote *n : all)
            EXPECT_FALSE(n->isTrash()) << n->uniqueId().toStdString();
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const auto &[offset, length] = windows.at(i);
            EXPECT_EQ(idsOf(read.at(i)), idsOf(all.mid(offset, length))) << "window at " << offset;
        }
    }
}

TEST_F(LKSmartCaseWindowTest, WindowsFollowUnsavedAndSavedChanges)
{
    ASSERT_NO_FATAL_FAILURE(makeLibrary());
    reopen();
    LKSmartCase::createStandardSmartCasesInManagedObjectContext(context.get());
    LKSmartCase *allNotes = LKSmartCase::allNotesCaseInManagedObjectContext(context.get());
    const quint64 before = allNotes->countOfNotes();
    ASSERT_FALSE(allNotes->orderedNotesInRange(0, 10).isEmpty());

    // An unsaved note older than every other comes first: the store's rows
    // are not the whole answer, so the window is cut from the whole list.
    LKNote *oldest = note(dayStart(1000));
    oldest->setValue(QStringLiteral("oldest"), QStringLiteral("uniqueId"));
    changes();
    QList<LKNote *> first = allNotes->orderedNotesInRange(0, 3);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.first(), oldest);
    EXPECT_EQ(idsOf(first), idsOf(allNotes->orderedNotes().mid(0, 3)));

    // Saved, the store cuts the window again and still puts it first; a
    // note moved to the trash leaves the window.
    save();
    allNotes->refresh();
    EXPECT_EQ(allNotes->countOfNotes(), before + 1);
    first = allNotes->orderedNotesInRange(0, 3);
    EXPECT_FALSE(allNotes->hasCachedOrderedNotes());
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.first(), oldest);
    oldest->setIsTrash(true);
    save();
    allNotes->refresh();
    first = allNotes->orderedNotesInRange(0, 3);
    EXPECT_FALSE(first.contains(oldest));
    EXPECT_EQ(allNotes->countOfNotes(), before);
}

TEST_F(LKSmartCaseWindowTest, AnEditOfAShownNoteRefreshesTheCaseOnlyWhenItLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(makeLibrary());
    reopen();
    LKSmartCase *flagged =
        sortedUserCase(QStringLiteral("isFlagged = YES"), {SortDescriptor(QStringLiteral("creationDate"), false)});
    save();
    ASSERT_GT(flagged->countOfNotes(), 10u);
    const QList<LKNote *> shown = flagged->orderedNotesInRange(0, 10);
    ASSERT_EQ(shown.size(), 10);
    refreshed.clear();

    shown[0]->setValue(QStringLiteral("renamed"), QStringLiteral("uniqueId"));
    changes();
    EXPECT_TRUE(refreshed.isEmpty());
    EXPECT_EQ(flagged->orderedNotesInRange(0, 10), shown);

    shown[1]->setValue(false, QStringLiteral("isFlagged"));
    changes();
    EXPECT_EQ(refreshed, QList<const void *>{flagged});
    EXPECT_FALSE(flagged->orderedNotesInRange(0, 10).contains(shown[1]));
}
