#pragma once

namespace lk {

class LKCase;

// Whether a case goes to the device, as the case outline's check boxes show
// it: 1 on, 0 off, -1 mixed (a collection some of whose cases go).
namespace LKCaseSyncState {

constexpr int Off = 0;
constexpr int On = 1;
constexpr int Mixed = -1;

// A case without a context, or one that cannot hold cases, is a leaf.
bool isLeaf(const LKCase *aCase);
// A collection's state comes from its cases, and reading it stores it in
// includeInWiFiSync (written only when it changes).
int syncState(LKCase *aCase);
// Stores the state (mixed stores off) and gives every case below the same
// state (off for mixed). Other values store nothing.
void setSyncState(LKCase *aCase, int state);
// A click on the check box: on goes off; off and mixed go on.
int stateAfterClick(int state);

} // namespace LKCaseSyncState
} // namespace lk
