#pragma once

namespace lk {

class ManagedObjectContext;

// Before a background child context pushes its changes into its parent: an
// object that the parent changed since the child read it (the user edited
// it meanwhile) or deleted keeps the parent's state, and the child's changes
// to it are dropped, so the push never writes values computed from a stale
// copy over the user's edit. The next update works from the edited object.
//
// Run it on the parent's thread while the child's own thread waits for it
// (from the child's queue, inside the parent's performAndWait), and save the
// child in the same turn, so that no edit can slip in between.
void keepEditsMadeInParentMeanwhile(ManagedObjectContext &child, ManagedObjectContext &parent);

} // namespace lk
