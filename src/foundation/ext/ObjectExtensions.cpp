/*
 * Drops empty blocks before they reach the scheduler or the main executor. The delayed calls
 * differ in the fire mode they pass, and the one for the main queue chains both: the scheduler
 * waits out the delay, then the block is posted.
 */
#include "foundation/ext/ObjectExtensions.h"

#include "foundation/MainExecutor.h"

namespace lk::ObjectExtensions {

Scheduler::TaskId afterDelayRunBlock(Scheduler &scheduler, double delaySeconds, Block block,
                                     const void *target)
{
    if (!block)
        return 0;
    return scheduler.schedule(delaySeconds, std::move(block), FireMode::Common, target);
}

Scheduler::TaskId afterDelayRunBlockInDefaultMode(Scheduler &scheduler, double delaySeconds, Block block,
                                                  const void *target)
{
    if (!block)
        return 0;
    return scheduler.schedule(delaySeconds, std::move(block), FireMode::Default, target);
}

void addBlockToMainQueue(MainExecutor &executor, Block block)
{
    if (block)
        executor.post(std::move(block));
}

Scheduler::TaskId afterDelayAddBlockToMainQueue(Scheduler &scheduler, MainExecutor &executor,
                                                double delaySeconds, Block block, const void *target)
{
    if (!block)
        return 0;
    // The executor is held by reference, so it must outlive the pending task. The target covers
    // the delay only: once the block is posted, the executor knows nothing of it.
    return scheduler.schedule(
        delaySeconds, [&executor, block = std::move(block)] { executor.post(block); }, FireMode::Common,
        target);
}

void callBlock(const Block &block)
{
    if (block)
        block();
}

} // namespace lk::ObjectExtensions
