/*
 * Checks that a block attached to a key path runs when something on that path changes and stays
 * silent once it is detached. The fixture gives the test model derived keys whose dependencies
 * cross to-one and to-many relationships, and the tests change objects step by step while captured
 * counters record the calls. Counters are not set back, so an expected value is a running total
 * that depends on the changes before it. Linking objects is itself a counted change, so moving it
 * before or after the creation of an observer shifts the totals.
 */
#include "../ObjectStoreFixture.h"

#include "objectstore/EntityClassRegistry.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/observation/KeyPathObservation.h"
#include "objectstore/predicate/LKKeyValueObserver.h"

namespace lk::test {

namespace {

ManagedObject *plainObject(const EntityDescription *e)
{
    return new ManagedObject(e);
}

} // namespace

// Registers derived keys for the test model's classes and takes them away
// again: the registry is shared by every test of the process.
class KeyPathObservationTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        auto &registry = EntityClassRegistry::shared();
        // Each pair maps a derived key to the paths it depends on. facetReport reaches
        // facets.orderIndex through facetOrder, two derivations deep. The loop keys of a note and
        // its facets name each other, which makes the cycle for the test of bounded expansion.
        registry.registerClass(key("Note"), plainObject,
                               {{key("summary"), {key("title"), key("medium")}},
                                {key("facetOrder"), {key("facets.orderIndex")}},
                                {key("facetReport"), {key("facetOrder")}},
                                {key("loop"), {key("facets.loop")}}});
        registry.registerClass(key("Text"), plainObject, {{key("noteOrder"), {key("note.facetOrder")}}});
        registry.registerClass(key("Facet"), plainObject, {{key("loop"), {key("note.loop")}}});
    }
    void TearDown() override
    {
        // The context goes first, so it does not outlive the derived keys its objects were used
        // with. Registering a name again without a map then replaces the entry made in SetUp.
        context.reset();
        auto &registry = EntityClassRegistry::shared();
        for (const char *name : {"Note", "Text", "Facet"})
            registry.registerClass(key(name), plainObject);
    }

    ManagedObject *facetWithOrder(int orderIndex)
    {
        // The order is set before the facet is linked to anything, so this change reaches no
        // observer of a note.
        ManagedObject *facet = insert("Facet");
        facet->setValue(orderIndex, key("orderIndex"));
        return facet;
    }
};

TEST_F(KeyPathObservationTest, DerivedKeyFiresForItsDependenciesUntilStopped)
{
    ManagedObject *note = insert("Note");
    int calls = 0;
    auto observer = LKKeyValueObserver::keyValueObserverForObject(note, key("summary"), [&] { ++calls; });
    note->setValue(key("a"), key("title"));
    EXPECT_EQ(calls, 1);
    note->setValue(7, key("medium"));
    EXPECT_EQ(calls, 2);
    note->setValue(qint64(1), key("big")); // not a dependency
    EXPECT_EQ(calls, 2);

    // The observer object stays alive here, so the silence that follows comes from stopObserving
    // and not from destruction.
    observer->stopObserving();
    note->setValue(key("b"), key("title"));
    note->setValue(8, key("medium"));
    EXPECT_EQ(calls, 2);
}

TEST_F(KeyPathObservationTest, DottedPathFollowsTheChainWhenAnIntermediateObjectIsReplaced)
{
    ManagedObject *note = insert("Note");
    ManagedObject *first = insert("Text");
    ManagedObject *second = insert("Text");
    int calls = 0;
    auto observer =
        LKKeyValueObserver::keyValueObserverForObject(note, key("text.content"), [&] { ++calls; });

    // While note.text is null the path ends at its first step, so second is not watched yet.
    second->setValue(key("unrelated yet"), key("content"));
    EXPECT_EQ(calls, 0);
    note->setToOne(key("text"), first);
    EXPECT_EQ(calls, 1);
    first->setValue(key("one"), key("content"));
    EXPECT_EQ(calls, 2);

    // Replacing the text counts once, from 2 to 3, and must also move the subscription: a later
    // change to first adds nothing, and one to second gives 4.
    note->setToOne(key("text"), second);
    EXPECT_EQ(calls, 3);
    first->setValue(key("old chain"), key("content"));
    EXPECT_EQ(calls, 3);
    second->setValue(key("two"), key("content"));
    EXPECT_EQ(calls, 4);

    // Replaced from the other side: the inverse moves the note's text.
    first->setToOne(key("note"), note);
    EXPECT_EQ(note->toOne(key("text")), first);
    // The inverse update may notify more than once, so the total only gets a lower bound and the
    // later checks count from this value.
    const int afterInverse = calls;
    EXPECT_GE(afterInverse, 5);
    second->setValue(key("old again"), key("content"));
    EXPECT_EQ(calls, afterInverse);
    first->setValue(key("new again"), key("content"));
    EXPECT_EQ(calls, afterInverse + 1);

    note->setToOne(key("text"), nullptr);
    first->setValue(key("gone"), key("content"));
    EXPECT_EQ(calls, afterInverse + 2);

    observer.reset();
    note->setToOne(key("text"), second);
    second->setValue(key("after"), key("content"));
    EXPECT_EQ(calls, afterInverse + 2);
}

TEST_F(KeyPathObservationTest, ToManyStepObservesEveryMemberAndOnlyCurrentMembers)
{
    ManagedObject *note = insert("Note");
    ManagedObject *a = facetWithOrder(1);
    ManagedObject *b = facetWithOrder(2);
    int calls = 0;
    int counts = 0;
    // Both observations live on the stack and end with the test body, before TearDown drops the
    // context. They share the step facets, so the two additions fire both, while the two
    // orderIndex changes raise calls to 4 and leave counts at 2.
    KeyPathObservation members(note, key("facets.orderIndex"), [&] { ++calls; });
    KeyPathObservation count(note, key("facets.@count"), [&] { ++counts; });

    note->addToMany(key("facets"), a);
    note->addToMany(key("facets"), b);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(counts, 2);
    a->setValue(5, key("orderIndex"));
    b->setValue(6, key("orderIndex"));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(counts, 2); // the count does not look into the members

    note->removeFromToMany(key("facets"), a);
    EXPECT_EQ(calls, 5);
    a->setValue(9, key("orderIndex"));
    EXPECT_EQ(calls, 5);
    b->setValue(9, key("orderIndex"));
    EXPECT_EQ(calls, 6);
}

TEST_F(KeyPathObservationTest, MemberPathDependenciesFireTheDerivedKey)
{
    ManagedObject *note = insert("Note");
    ManagedObject *text = insert("Text");
    // Setting this side also gives text its note through the inverse, which the two cases that
    // start at text need.
    note->setToOne(key("text"), text);
    ManagedObject *facet = facetWithOrder(1);

    struct Case
    {
        ManagedObject *object;
        const char *keyPath;
    };
    // Declared directly, through a plain dependency, on a derived key of a
    // related object, and along a dotted path ending in a derived key.
    const Case cases[] = {
        {note, "facetOrder"}, {note, "facetReport"}, {text, "noteOrder"}, {text, "note.facetOrder"}};
    std::vector<int> calls(std::size(cases), 0);
    std::vector<std::unique_ptr<LKKeyValueObserver>> observers;
    for (size_t i = 0; i < std::size(cases); ++i)
        observers.push_back(LKKeyValueObserver::keyValueObserverForObject(
            cases[i].object, key(cases[i].keyPath), [&calls, i] { ++calls[i]; }));

    // One added facet must give one call per observer, even where the change passes through two
    // derived keys; a path subscribed to twice would show up here as 2.
    note->addToMany(key("facets"), facet);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 1) << cases[i].keyPath;
    facet->setValue(4, key("orderIndex"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 2) << cases[i].keyPath;
    facet->setValue(key("not a dependency"), key("content"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 2) << cases[i].keyPath;

    for (auto &observer : observers)
        observer->stopObserving();
    facet->setValue(5, key("orderIndex"));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(calls[i], 2) << cases[i].keyPath;
}

TEST_F(KeyPathObservationTest, CyclicMemberPathDependenciesStayBounded)
{
    ManagedObject *note = insert("Note");
    ManagedObject *facet = facetWithOrder(1);
    note->addToMany(key("facets"), facet);
    int calls = 0;
    // Expanding loop leads from the note to the facet and back to the note, so creating the
    // observer has to cut the cycle or it would not return. How often one change is reported is
    // left open, hence at least 1.
    auto observer = LKKeyValueObserver::keyValueObserverForObject(note, key("loop"), [&] { ++calls; });
    facet->willChangeValueForKey(key("loop"));
    facet->didChangeValueForKey(key("loop"));
    EXPECT_GE(calls, 1);
    observer.reset();
    const int before = calls;
    facet->didChangeValueForKey(key("loop"));
    EXPECT_EQ(calls, before);
}

TEST_F(KeyPathObservationTest, ObserverMayBeDestroyedDuringItsNotification)
{
    ManagedObject *note = insert("Note");
    ManagedObject *text = insert("Text");
    note->setToOne(key("text"), text);

    // The first block destroys itself and the second observer of the same key.
    std::unique_ptr<LKKeyValueObserver> first, second;
    int firstCalls = 0, secondCalls = 0;
    // The block goes on using its captures after first.reset(), so it must be kept alive for the
    // whole call although its observer is gone. second was registered later and is destroyed
    // before its turn, so its block has to be skipped.
    first = LKKeyValueObserver::keyValueObserverForObject(note, key("title"), [&] {
        ++firstCalls;
        first.reset();
        second.reset();
    });
    second = LKKeyValueObserver::keyValueObserverForObject(note, key("title"), [&] { ++secondCalls; });
    note->setValue(key("x"), key("title"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    note->setValue(key("y"), key("title"));
    EXPECT_EQ(firstCalls, 1);

    // A dotted path, destroyed while its chain is being moved, and one that
    // stops itself from a member's notification.
    int chainCalls = 0;
    // The type is spelled out because the block names chain inside chain's own initializer, which
    // auto does not allow.
    std::unique_ptr<LKKeyValueObserver> chain =
        LKKeyValueObserver::keyValueObserverForObject(note, key("text.content"), [&] {
            ++chainCalls;
            chain.reset();
        });
    note->setToOne(key("text"), insert("Text"));
    EXPECT_EQ(chainCalls, 1);

    ManagedObject *facet = facetWithOrder(1);
    note->addToMany(key("facets"), facet);
    int memberCalls = 0;
    std::unique_ptr<LKKeyValueObserver> member =
        LKKeyValueObserver::keyValueObserverForObject(note, key("facetOrder"), [&] {
            ++memberCalls;
            member->stopObserving();
        });
    // The first change stops the observer from within its own call, so the second must not be
    // counted. The stopped observer still exists and reports a null object.
    facet->setValue(2, key("orderIndex"));
    facet->setValue(3, key("orderIndex"));
    EXPECT_EQ(memberCalls, 1);
    EXPECT_EQ(member->object(), nullptr);
}

} // namespace lk::test
