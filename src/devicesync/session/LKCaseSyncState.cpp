/*
 * Works out, stores and sets the check-box state of a case tree. Reading goes depth first, with
 * each collection's flag rewritten from its children; setting goes the other way, from the case
 * down.
 */
#include "devicesync/session/LKCaseSyncState.h"

#include "model/entities/LKCollectionCase.h"

namespace lk::LKCaseSyncState {

namespace {

void store(LKCase *aCase, bool include)
{
    if (aCase->includeInWiFiSync() != include)
        aCase->setIncludeInWiFiSync(include);
}

} // namespace

bool isLeaf(const LKCase *aCase)
{
    return !aCase->managedObjectContext() || !aCase->canContainDescendentCases();
}

int syncState(LKCase *aCase)
{
    if (!aCase->managedObjectContext())
        return Off;
    auto *collection = dynamic_cast<LKCollectionCase *>(aCase);
    if (!collection)
        return aCase->includeInWiFiSync() ? On : Off;
    const QList<LKCase *> children = collection->cases();
    // An empty collection reads as off: without this test, "all on" would hold for no children at
    // all.
    bool allOn = !children.isEmpty();
    bool anyOn = false;
    for (LKCase *child : children) {
        const int state = syncState(child);
        allOn = allOn && state == On;
        anyOn = anyOn || state != Off;
    }
    if (allOn) {
        store(aCase, true);
        return On;
    }
    // Mixed is stored as included. With one child on and one off, allOn is false and anyOn true,
    // so the flag becomes true and -1 is returned.
    store(aCase, anyOn);
    return anyOn ? Mixed : Off;
}

void setSyncState(LKCase *aCase, int state)
{
    if (state == On)
        store(aCase, true);
    else if (state == Off || state == Mixed)
        store(aCase, false);
    if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->cases())
            setSyncState(child, state == Mixed ? Off : state);
    }
}

int stateAfterClick(int state)
{
    return state == On ? Off : On;
}

} // namespace lk::LKCaseSyncState
