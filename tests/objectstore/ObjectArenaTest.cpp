#include "ObjectStoreFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/internal/ObjectArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace lk;
using lk::test::key;

// Small blocks, blocks that fill a chunk's tail, and blocks too large to
// share a chunk: each keeps what was written into it while the others are
// made and written, and the arena serves again after being cleared.
TEST(ObjectArena, BlocksAreAlignedKeepTheirBytesAndComeAgainAfterClearing)
{
    const std::vector<size_t> sizes = {1, 8, 24, 120, 4096, 65536, 65537, 200000, 3, 300 * 1024, 16, 40000};
    ObjectArena arena;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<unsigned char *, size_t>> blocks;
        for (int repeat = 0; repeat < 40; ++repeat) {
            for (size_t size : sizes) {
                auto *p = static_cast<unsigned char *>(arena.allocate(size));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
                std::memset(p, int(blocks.size() % 251), size);
                blocks.emplace_back(p, size);
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [p, size] = blocks[i];
            ASSERT_EQ(p[0], i % 251) << i;
            ASSERT_EQ(p[size - 1], i % 251) << i;
        }
        arena.clear();
    }
}

// A constructor that throws inside an arena's scope gives nothing back to
// the heap that the heap never gave; outside one it gives its memory back.
TEST(ObjectArena, AConstructorThatThrowsLeavesBothArenaAndHeapSound)
{
    ObjectArena arena;
    {
        const ObjectArena::Scope scope(&arena);
        EXPECT_THROW(new ManagedObject(nullptr), InvalidArgumentException);
        EXPECT_NE(arena.allocate(64), nullptr);
    }
    EXPECT_THROW(new ManagedObject(nullptr), InvalidArgumentException);
    // An object made with no scope is the heap's, even when it is deleted
    // inside one.
    auto *plain = new ManagedObject(test::testModel()->entityNamed(key("Media")));
    {
        const ObjectArena::Scope scope(&arena);
        delete plain;
    }
}

namespace {
class ContextArenas : public test::StoreFixture
{
};
} // namespace

// A child context reads notes and their facets that its parent loads only
// then, so both make objects in the same stretch; resetting the child (and
// with it its arena) leaves every object of the parent whole. Enough rows to
// fill many chunks, so a parent object placed in the child's chunks would be
// read back from memory given away.
TEST_F(ContextArenas, ResettingAChildLeavesTheObjectsItsParentMadeMeanwhileWhole)
{
    constexpr int Notes = 3000;
    for (int i = 0; i < Notes; ++i) {
        ManagedObject *note = insert("Note");
        note->setValue(QStringLiteral("note %1").arg(i), key("title"));
        for (int j = 0; j < 2; ++j) {
            ManagedObject *facet = insert("Facet");
            facet->setValue(i * 2 + j, key("orderIndex"));
            facet->setToOne(key("note"), note);
        }
    }
    save();
    reopen(); // the parent holds nothing yet

    QList<ObjectID> ids;
    for (ManagedObject *note : fetchAll("Note"))
        ids.append(note->objectID());
    context->reset();

    auto child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                        context.get());
    Error error;
    const QList<ManagedObject *> childNotes = child->existingObjectsWithIDs(ids, &error);
    ASSERT_EQ(childNotes.size(), Notes) << error.toString().toStdString();
    int facets = 0;
    for (ManagedObject *note : childNotes) {
        facets += int(note->toMany(key("facets")).size());
        note->setValue(note->valueForKey(key("title")).toString() + QStringLiteral("!"), key("title"));
    }
    EXPECT_EQ(facets, 2 * Notes);
    child->reset();
    child.reset();

    int checked = 0;
    for (const ObjectID &id : ids) {
        ManagedObject *note = context->objectRegisteredForID(id);
        ASSERT_NE(note, nullptr);
        ASSERT_FALSE(note->hasChanges());
        const QString title = note->valueForKey(key("title")).toString();
        ASSERT_TRUE(title.startsWith(QStringLiteral("note "))) << title.toStdString();
        ASSERT_FALSE(title.endsWith(QLatin1Char('!')));
        const int index = title.mid(5).toInt();
        std::vector<int> orders;
        for (ManagedObject *facet : note->toMany(key("facets")))
            orders.push_back(facet->valueForKey(key("orderIndex")).toInt());
        std::sort(orders.begin(), orders.end());
        ASSERT_EQ(orders, (std::vector<int>{index * 2, index * 2 + 1}));
        ++checked;
    }
    EXPECT_EQ(checked, Notes);
}
