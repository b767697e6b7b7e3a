#pragma once

#include "foundation/Scheduler.h"

#include <functional>

namespace lk {
class MainExecutor;
}

// The program's common ways to defer work: run a block after a delay on a
// thread's scheduler, or hand it to the main queue (the main executor's FIFO).
//
// Delays are in seconds; a delay of 0 runs the block on the scheduler's next
// pass, never inside the call. Blocks run on the scheduler's thread. A block
// owns what it captures: capture shared or guarded pointers (QPointer) to
// keep an object alive or to notice it has gone. `target` only tags the work
// so that an owner can cancel it (Scheduler::cancelPreviousRequests) before it
// dies. An empty block schedules nothing and answers id 0. The scheduler and
// executor are always given: those of the caller's environment.
namespace lk::ObjectExtensions {

using Block = std::function<void()>;

// Runs the block after the delay, in modal loops (dialogs, menus, drags) too.
Scheduler::TaskId afterDelayRunBlock(Scheduler &scheduler, double delaySeconds, Block block,
                                     const void *target = nullptr);

// Runs the block after the delay, but only outside modal loops: while a
// modal dialog or menu runs it waits until the modal depth is back to 0.
Scheduler::TaskId afterDelayRunBlockInDefaultMode(Scheduler &scheduler, double delaySeconds, Block block,
                                                  const void *target = nullptr);

// Queues the block on the main executor; it runs on the main thread after
// the blocks queued before it, never inside the call.
void addBlockToMainQueue(MainExecutor &executor, Block block);

// After the delay (counted on the scheduler, in modal loops too) queues the
// block on the main executor.
Scheduler::TaskId afterDelayAddBlockToMainQueue(Scheduler &scheduler, MainExecutor &executor,
                                                double delaySeconds, Block block,
                                                const void *target = nullptr);

// Calls the block; an empty block does nothing.
void callBlock(const Block &block);

} // namespace lk::ObjectExtensions
