// The source list reloading its rows:
//  - SourceListReload: 1,000 stacks under STACKS rebuilt through the node
//    cache from their fetched list (every row keeps its node) and re-read by
//    the item-model adapter, then every row's title and two badge numbers
//    read as a view draws them; against
//  - StandardItemModelBuild: a plain QStandardItemModel built with the same
//    1,000 rows, titles and numbers, read back the same way.
// Ceiling: 2x. SourceListReloadWithFetch adds the fetch of the root cases,
// which the object store answers, as a figure of its own.
#include "support/LoadedLibrary.h"
#include "support/WidgetBenchMain.h"

#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "library/LKCaseCounter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCasesViewController.h"
#include "model/entities/LKManualCase.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace lk {
namespace {

constexpr int Cases = 1000;

quint64 readRows(QAbstractItemModel *model, const QModelIndex &parent)
{
    quint64 sum = 0;
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        sum += quint64(index.data(Qt::DisplayRole).toString().size());
        sum += index.data(LKCasesViewController::CountRole).toULongLong();
        sum += index.data(LKCasesViewController::DueCountRole).toULongLong();
    }
    return sum;
}

struct Fixture
{
    Fixture()
    {
        library = bench::loadLibraryAt(folder.filePath(QStringLiteral("Library.larkspan2lib")), *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        for (int i = 0; i < Cases; ++i) {
            auto *c = context->insert<LKManualCase>(LKManualCase::EntityName);
            c->setTitle(QStringLiteral("Stack %1").arg(i));
            c->setOrderIndex(i);
        }
        if (!context->save())
            std::abort();
        controller = std::make_unique<LKCasesViewController>();
        controller->setLibrary(library.get());
        model = controller->itemModel();
        stacks = controller->indexForNode(controller->casesGroup());
        if (model->rowCount(stacks) != Cases)
            std::abort();
        // The badges come from the case counter once the rows have asked.
        readRows(model, stacks);
        controller->caseCounter()->waitUntilIdle();
        for (int row = 0; row < Cases; ++row) {
            const QModelIndex index = model->index(row, 0, stacks);
            titles.append(index.data().toString());
            counts.append(index.data(LKCasesViewController::CountRole).toULongLong());
            dueCounts.append(index.data(LKCasesViewController::DueCountRole).toULongLong());
        }
    }

    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    std::unique_ptr<LKCasesViewController> controller;
    QAbstractItemModel *model = nullptr;
    QModelIndex stacks;
    QStringList titles;
    QList<quint64> counts;
    QList<quint64> dueCounts;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void SourceListReload(benchmark::State &state)
{
    Fixture &f = fixture();
    const QList<LKCase *> roots =
        LKCase::rootUserCasesInManagedObjectContext(f.library->managedObjectContext());
    for (auto _ : state) {
        f.controller->rebuildCasesGroup(roots);
        f.controller->reloadOutline();
        benchmark::DoNotOptimize(readRows(f.model, f.controller->indexForNode(f.controller->casesGroup())));
    }
    state.counters["rows"] = double(f.model->rowCount(f.stacks));
}
BENCHMARK(SourceListReload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the fetch of the root cases that a rebuild starts with (the
// object store's share of a reload), for information; no ratio.
void SourceListReloadWithFetch(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        f.controller->refreshCasesGroup();
        f.controller->reloadOutline();
        benchmark::DoNotOptimize(readRows(f.model, f.controller->indexForNode(f.controller->casesGroup())));
    }
}
BENCHMARK(SourceListReloadWithFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void StandardItemModelBuild(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        QStandardItemModel model;
        auto *stacks = new QStandardItem(QStringLiteral("STACKS"));
        model.appendRow(stacks);
        QList<QStandardItem *> rows;
        rows.reserve(Cases);
        for (int i = 0; i < Cases; ++i) {
            auto *item = new QStandardItem(f.titles.at(i));
            item->setData(f.counts.at(i), LKCasesViewController::CountRole);
            item->setData(f.dueCounts.at(i), LKCasesViewController::DueCountRole);
            rows.append(item);
        }
        stacks->appendRows(rows);
        benchmark::DoNotOptimize(readRows(&model, stacks->index()));
    }
}
BENCHMARK(StandardItemModelBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    return lk::bench::runWidgetBenchmarks(argc, argv, {{"SourceListReload", "StandardItemModelBuild"}});
}
