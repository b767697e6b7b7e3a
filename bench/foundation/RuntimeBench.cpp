// Costs of the runtime layer against the plain mechanism each one wraps,
// measured in the same run:
//  - main executor post + drain vs. one queued Qt invocation per block;
//  - notification post to 10 observers vs. calling 10 std::functions;
//  - virtual-clock scheduling of 1000 delayed blocks vs. a priority queue.
#include "foundation/HeapArenas.h"
#include "foundation/MainExecutor.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"

#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

// Work per iteration of the executor and scheduler pairs, and the length of the delay list both
// timer benchmarks use.
constexpr int Blocks = 1000;

void MainExecutorPostAndDrain(benchmark::State &state)
{
    lk::MainExecutor executor;
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < Blocks; ++i)
            executor.post([&counter] { ++counter; });
        // The posted blocks run in here: the executor is woken through Qt's event handling, as the
        // queued calls of the baseline are.
        QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(MainExecutorPostAndDrain);

void QueuedInvokePerBlock(benchmark::State &state)
{
    QObject receiver;
    int counter = 0;
    for (auto _ : state) {
        // Each call becomes an event of its own in the receiver's queue, which is the cost the
        // executor is held against.
        for (int i = 0; i < Blocks; ++i)
            QMetaObject::invokeMethod(
                &receiver, [&counter] { ++counter; }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(QueuedInvokePerBlock);

void NotificationPostToTenObservers(benchmark::State &state)
{
    lk::NotificationCenter center;
    int counter = 0;
    int sender = 0;
    for (int i = 0; i < 10; ++i)
        center.addObserver("Changed", nullptr, [&counter](const lk::Notification &) { ++counter; });
    for (int i = 0; i < 20; ++i) // observers of other names, skipped by the filter
        center.addObserver(QStringLiteral("Other%1").arg(i), nullptr,
                           [&counter](const lk::Notification &) { --counter; });
    const lk::Notification n{"Changed", &sender, {}};
    for (auto _ : state)
        center.post(n);
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(NotificationPostToTenObservers);

void DirectCallOfTenFunctions(benchmark::State &state)
{
    int counter = 0;
    std::vector<std::function<void(const lk::Notification &)>> observers;
    for (int i = 0; i < 10; ++i)
        observers.push_back([&counter](const lk::Notification &) { ++counter; });
    int sender = 0;
    // Same notification as in the benchmark above, but no name is compared here, so this is the
    // bare price of ten calls through std::function.
    const lk::Notification n{"Changed", &sender, {}};
    for (auto _ : state) {
        for (const auto &o : observers)
            o(n);
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(DirectCallOfTenFunctions);

// The fixed seed gives both timer benchmarks the same 1,000 delays, drawn between 0 and 100.
std::vector<double> delays()
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> d(0, 100);
    std::vector<double> v(Blocks);
    for (double &x : v)
        x = d(random);
    return v;
}

void SchedulerVirtualAdvance(benchmark::State &state)
{
    const std::vector<double> ds = delays();
    lk::VirtualClock clock;
    lk::Scheduler scheduler(clock);
    int counter = 0;
    for (auto _ : state) {
        for (double d : ds)
            scheduler.schedule(d, [&counter] { ++counter; });
        // No delay is longer than 100, so one advance reaches every block and the next iteration
        // starts with nothing left over.
        clock.advance(100);
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(SchedulerVirtualAdvance);

void PriorityQueueOfTimedBlocks(benchmark::State &state)
{
    const std::vector<double> ds = delays();
    int counter = 0;
    // Carries over between iterations, as the virtual clock's time does; it moves to the due time
    // of each block taken out.
    double now = 0;
    using Item = std::pair<std::pair<double, unsigned>, std::function<void()>>;
    // std::priority_queue puts the greatest item on top, so the reversed comparison brings up the
    // earliest. Equal times fall back to the sequence number: (5.0, 0) leaves before (5.0, 1), the
    // order they were pushed in.
    const auto later = [](const Item &a, const Item &b) { return a.first > b.first; };
    for (auto _ : state) {
        std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
        unsigned seq = 0;
        for (double d : ds)
            queue.push({{now + d, seq++}, [&counter] { ++counter; }});
        while (!queue.empty()) {
            now = queue.top().first.first;
            // Copied out before pop destroys the item, because top gives only const access;
            // calling it after the pop leaves the queue free to be changed by the block.
            auto fn = queue.top().second;
            queue.pop();
            fn();
        }
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(PriorityQueueOfTimedBlocks);


} // namespace

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    lk::useOneHeapArena();
    // processEvents and the queued calls need an application object, so it is made before any
    // benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios come after the run, when the reporter has the times; each name is the function name
    // that BENCHMARK registered.
    reporter.printRatios({
        {"MainExecutorPostAndDrain", "QueuedInvokePerBlock"},
        {"NotificationPostToTenObservers", "DirectCallOfTenFunctions"},
        {"SchedulerVirtualAdvance", "PriorityQueueOfTimedBlocks"},
    });
    benchmark::Shutdown();
    return 0;
}
