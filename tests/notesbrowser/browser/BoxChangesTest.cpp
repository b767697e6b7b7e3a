#include "notesbrowser/browser/BoxChanges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lk::notesbrowser {
namespace {

// Notes named by numbers: the number is the object; a negative id is a
// temporary one (the note not saved yet).
ShownNote note(int object, int id = 0)
{
    const int key = id == 0 ? object : id;
    return ShownNote{reinterpret_cast<const void *>(std::uintptr_t(object)),
                     ObjectID(nullptr, nullptr, key < 0 ? -key : key, key < 0)};
}

QList<ShownNote> notes(std::initializer_list<int> objects)
{
    QList<ShownNote> made;
    for (int object : objects)
        made.append(note(object));
    return made;
}

// What the grid does with the changes: deletions first, then insertions
// in ascending order, each in the numbering the earlier ones left.
QList<ShownNote> applied(QList<ShownNote> before, const QList<ShownNote> &after, const BoxChanges &changes)
{
    for (auto it = changes.deleted.rbegin(); it != changes.deleted.rend(); ++it)
        before.removeAt(qsizetype(*it));
    for (const std::size_t k : changes.inserted)
        before.insert(qsizetype(k), after.at(qsizetype(k)));
    return before;
}

bool sameList(const QList<ShownNote> &a, const QList<ShownNote> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).object != b.at(i).object || a.at(i).id != b.at(i).id)
            return false;
    return true;
}

TEST(BoxChanges, TheBatchTurnsTheOldBoxIntoTheNewOne)
{
    struct Case
    {
        std::string name;
        QList<ShownNote> before, after;
        std::vector<std::size_t> deleted, inserted;
    };
    const std::vector<Case> cases{
        {"unchanged", notes({1, 2, 3}), notes({1, 2, 3}), {}, {}},
        {"insert at start", notes({1, 2, 3}), notes({9, 1, 2, 3}), {}, {0}},
        {"insert in the middle", notes({1, 2, 3}), notes({1, 9, 2, 3}), {}, {1}},
        {"insert at end", notes({1, 2, 3}), notes({1, 2, 3, 9}), {}, {3}},
        {"into an empty box", notes({}), notes({8, 9}), {}, {0, 1}},
        {"box emptied", notes({1, 2}), notes({}), {0, 1}, {}},
        {"delete first and last", notes({1, 2, 3, 4}), notes({2, 3}), {0, 3}, {}},
        {"delete and insert at one place", notes({1, 2, 3}), notes({1, 9, 3}), {1}, {1}},
        {"deletes and inserts apart", notes({1, 2, 3, 4, 5}), notes({7, 1, 3, 4, 8}), {1, 4}, {0, 4}},
        {"a repeated run at the ends", notes({1, 1, 2, 1}), notes({1, 1, 9, 2, 1}), {}, {2}},
    };
    for (const Case &c : cases) {
        const BoxChanges changes = changesOfBox(c.before, c.after);
        EXPECT_TRUE(changes.orderKept) << c.name;
        EXPECT_EQ(changes.deleted, c.deleted) << c.name;
        EXPECT_EQ(changes.inserted, c.inserted) << c.name;
        EXPECT_TRUE(sameList(applied(c.before, c.after, changes), c.after)) << c.name;
        EXPECT_EQ(changes.isEmpty(), c.deleted.empty() && c.inserted.empty()) << c.name;
    }
}

TEST(BoxChanges, ANoteSavedMeanwhileStaysAndAnObjectUnderANewIdIsANewNote)
{
    // Saved: the temporary id became permanent; the same card stays.
    const QList<ShownNote> unsaved{note(1), note(2, -50), note(3)};
    const QList<ShownNote> saved{note(1), note(2, 60), note(3)};
    EXPECT_TRUE(changesOfBox(unsaved, saved).isEmpty());
    // A permanent id never changes: the same address under another id is
    // another note (the first one gone, its memory taken by a new one).
    const BoxChanges replaced = changesOfBox(saved, QList<ShownNote>{note(1), note(2, 61), note(3)});
    EXPECT_EQ(replaced.deleted, (std::vector<std::size_t>{1}));
    EXPECT_EQ(replaced.inserted, (std::vector<std::size_t>{1}));
}

TEST(BoxChanges, NotesThatChangedOrderOrAppearTwiceAskForAReloadOfTheBox)
{
    EXPECT_FALSE(changesOfBox(notes({1, 2, 3, 4}), notes({1, 3, 2, 4})).orderKept);
    EXPECT_FALSE(changesOfBox(notes({1, 2, 3}), notes({3, 9, 1})).orderKept);
    EXPECT_FALSE(changesOfBox(notes({1, 2, 3}), notes({2, 9, 2})).orderKept);
    EXPECT_FALSE(changesOfBox(notes({5, 2, 6, 2}), notes({7, 2, 8})).orderKept);
}

} // namespace
} // namespace lk::notesbrowser
