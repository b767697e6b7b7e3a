// Applying one downloaded change set of 10,000 changes (1,000 tag
// insertions, 7,000 note attribute changes, 2,000 tag additions to notes)
// to a library of 10,000 notes of the program's own model: a whole
// synchronisation run on a shared folder (integrity key, listing, download,
// conflict check, apply in the background context, the four saves, the
// recent-sync file), against the same edits made directly in one context of
// the same store and saved once, on a thread of the run's (lowest)
// priority. Each iteration starts from a fresh copy of
// the library and empty helper files; both report their peak resident
// memory ("peak_MB", the most any iteration added to what was resident
// before it) and the CPU time of all the process's threads per iteration
// ("all_threads_cpu_ms": the run works on a worker thread at the lowest
// priority, so on a busy machine its real time says more about the load
// than this does).
//
// Second pair: a run over 100 small sets of one device, with and without a
// third device's damaged set beside them (held back with a warning): what a
// damaged file costs the run. The two runs alternate, so that both see the
// same load; the baseline reports the clean runs made between the damaged
// ones.
#include "support/BenchEnvironment.h"
#include "support/BenchLibrary.h"
#include "support/ProcessMemory.h"

#include "foundation/MainExecutor.h"
#include "foundation/OperationQueue.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKTag.h"
#include "objectstore/FetchRequest.h"
#include "sync/QSXSynchronizationOperation.h"
#include "sync/core/QSCoreDataFactory.h"
#include "sync/core/QSXSyncChange.h"
#include "sync/core/SyncEnvironment.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int NoteCount = 10000;
constexpr int Insertions = 1000;
constexpr int AttributeChanges = 7000;
constexpr int ToManyAdditions = 2000;

const QString Other = QStringLiteral("OtherDevice-0001");
const QString This = QStringLiteral("ThisDevice-0002");

QString tagSyncID(int i)
{
    return QStringLiteral("bench-tag-%1").arg(i, 5, 10, QLatin1Char('0'));
}

// The library, its notes' sync ids, and a document folder holding the one
// set of the other device.
struct ApplyFixture
{
    const lk::bench::BenchLibrary &library = lk::bench::BenchLibrary::withNoteCount(NoteCount);
    QTemporaryDir shared;
    QString document;
    QStringList noteIDs;
    QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);

    ApplyFixture()
    {
        document = shared.filePath(QStringLiteral("Documents/Larkspan"));
        QDir().mkpath(document + QStringLiteral("/IntegrityKey"));
        QFile key(document + QStringLiteral("/IntegrityKey/BenchIntegrityKey"));
        key.open(QIODevice::WriteOnly);
        QDir().mkpath(document + QStringLiteral("/RecentSyncs"));
        QDir().mkpath(document + QStringLiteral("/SyncChanges/") + This);
        {
            lk::bench::OpenedLibrary opened = library.open();
            for (lk::ManagedObject *note :
                 opened.context->executeFetchRequest(lk::FetchRequest(lk::LKNote::EntityName)))
                noteIDs << note->valueForKey(QStringLiteral("qsxSyncID")).toString();
        }
        noteIDs.sort();
        writeSet();
    }

    void writeSet() const
    {
        lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
        const QString folder = document + QStringLiteral("/SyncChanges/") + Other;
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') +
                             lk::QSXSynchronizationOperation::syncChangeSetIdentifierForDate(sync, base) +
                             QStringLiteral(".syncchg");
        lk::QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), &lk::bench::environment());
        factory.setPersistentStoreType(lk::QSCoreDataFactory::SQLiteStoreType);
        factory.setPersistentStoreDataPath(path);
        lk::ManagedObjectContext &context = *factory.managedObjectContext();
        int stamp = 0;
        const auto record = [&](int type, const QString &entity, const QString &syncID) {
            lk::QSXSyncChange *change = lk::QSXSyncChange::syncChangeOfType(type, context);
            change->setObjectEntityName(entity);
            change->setObjectSyncID(syncID);
            change->setLocalTimeStamp(base.addMSecs(++stamp));
            return change;
        };
        for (int i = 0; i < Insertions; ++i) {
            record(lk::QSXSyncChange::InsertionChange, lk::LKTag::EntityName, tagSyncID(i))
                ->setChangedAttributes(QVariantMap{{QStringLiteral("qsxSyncID"), tagSyncID(i)},
                                                   {QStringLiteral("label"), QStringLiteral("tag %1").arg(i)},
                                                   {QStringLiteral("creationDate"), base}});
        }
        for (int i = 0; i < AttributeChanges; ++i) {
            lk::QSXSyncChange *change =
                record(lk::QSXSyncChange::AttributeChange, lk::LKNote::EntityName, noteIDs.at(i));
            change->setRelevantKey(QStringLiteral("numberOfResponses"));
            change->setChangedAttributes(100 + i);
        }
        for (int i = 0; i < ToManyAdditions; ++i) {
            lk::QSXSyncChange *change = record(lk::QSXSyncChange::ToManyRelationshipAddedChange,
                                               lk::LKNote::EntityName, noteIDs.at(NoteCount - 1 - i));
            change->setRelevantKey(QStringLiteral("tags"));
            change->setChangedRelationships(tagSyncID(i % Insertions));
            change->setRelatedObjectEntityName(lk::LKTag::EntityName);
        }
        lk::Error error;
        if (!context.save(&error))
            qFatal("cannot write the change set: %s", qPrintable(error.toString()));
    }

    // A fresh copy of the library's store files in folder.
    QString copyLibrary(const QString &folder) const
    {
        const QDir source = QFileInfo(library.storePath()).dir();
        for (const QString &name : source.entryList({QStringLiteral("Data.sqlite*")}, QDir::Files))
            QFile::copy(source.filePath(name), folder + QLatin1Char('/') + name);
        return folder + QStringLiteral("/Data.sqlite");
    }

    std::shared_ptr<lk::PersistentStoreCoordinator> openCopy(const QString &path) const
    {
        auto coordinator = std::make_shared<lk::PersistentStoreCoordinator>(library.model());
        lk::Error error;
        if (!coordinator->addSqliteStore(path, &error))
            qFatal("cannot open the library copy: %s", qPrintable(error.toString()));
        return coordinator;
    }
};

ApplyFixture &fixture()
{
    static ApplyFixture made;
    return made;
}

// 100 sets of another device, 50 attribute changes each, in two document
// folders; in the second a third device has also published one set of
// random bytes, which the run holds back.
constexpr int GoodSets = 100;
constexpr int ChangesPerSet = 50;

struct ManySetsFixture
{
    QTemporaryDir shared;
    QString clean;
    QString damaged;

    ManySetsFixture()
    {
        ApplyFixture &f = fixture();
        lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
        clean = shared.filePath(QStringLiteral("Clean/Larkspan"));
        damaged = shared.filePath(QStringLiteral("Damaged/Larkspan"));
        for (const QString &document : {clean, damaged}) {
            QDir().mkpath(document + QStringLiteral("/IntegrityKey/BenchIntegrityKey"));
            QDir().mkpath(document + QStringLiteral("/RecentSyncs"));
            QDir().mkpath(document + QStringLiteral("/SyncChanges/") + This);
            QDir().mkpath(document + QStringLiteral("/SyncChanges/") + Other);
        }
        for (int s = 0; s < GoodSets; ++s) {
            const QDateTime date = f.base.addSecs(s);
            const QString name = lk::QSXSynchronizationOperation::syncChangeSetIdentifierForDate(sync, date) +
                                 QStringLiteral(".syncchg");
            const QString path = clean + QStringLiteral("/SyncChanges/") + Other + QLatin1Char('/') + name;
            {
                lk::QSCoreDataFactory factory(QStringLiteral("QSXSyncChange"), &lk::bench::environment());
                factory.setPersistentStoreType(lk::QSCoreDataFactory::SQLiteStoreType);
                factory.setPersistentStoreDataPath(path);
                lk::ManagedObjectContext &context = *factory.managedObjectContext();
                for (int i = 0; i < ChangesPerSet; ++i) {
                    lk::QSXSyncChange *change =
                        lk::QSXSyncChange::syncChangeOfType(lk::QSXSyncChange::AttributeChange, context);
                    change->setObjectEntityName(lk::LKNote::EntityName);
                    change->setObjectSyncID(f.noteIDs.at(s * ChangesPerSet + i));
                    change->setLocalTimeStamp(date.addMSecs(i));
                    change->setRelevantKey(QStringLiteral("numberOfResponses"));
                    change->setChangedAttributes(s + i);
                }
                lk::Error error;
                if (!context.save(&error))
                    qFatal("cannot write a change set: %s", qPrintable(error.toString()));
            }
            QFile::copy(path, damaged + QStringLiteral("/SyncChanges/") + Other + QLatin1Char('/') + name);
        }
        const QString third = damaged + QStringLiteral("/SyncChanges/ThirdDevice-0003");
        QDir().mkpath(third);
        QFile garbage(
            third + QLatin1Char('/') +
            lk::QSXSynchronizationOperation::syncChangeSetIdentifierForDate(sync, f.base.addSecs(50)) +
            QStringLiteral(".syncchg"));
        garbage.open(QIODevice::WriteOnly);
        garbage.write(QByteArray(64 * 1024, '\x5a'));
    }
};

ManySetsFixture &manySets()
{
    static ManySetsFixture made;
    return made;
}

class RunDelegate : public lk::QSXSynchronizationOperationDelegate
{
public:
    void operationCompletedSuccessfully(lk::QSXOperation *) override { ++completed; }
    void operationWasCancelled(lk::QSXOperation *) override { ++failed; }
    void operationFailedToComplete(lk::QSXOperation *operation) override
    {
        ++failed;
        error = operation->error();
    }
    int completed = 0;
    int failed = 0;
    lk::Error error;
};

double peakAddedMB(double residentBeforeKB)
{
    return (lk::bench::residentKB("VmHWM:") - residentBeforeKB) / 1024.0;
}

// A run of this device on document, with its helper files in helper.
std::shared_ptr<lk::QSXFileManagerBasedSynchronizationOperation>
makeRun(const QString &document, const QString &helper, const std::shared_ptr<RunDelegate> &delegate,
        const std::shared_ptr<lk::PersistentStoreCoordinator> &coordinator)
{
    lk::SyncEnvironment &sync = lk::SyncEnvironment::of(lk::bench::environment());
    QDir().mkpath(helper + QStringLiteral("/UnappliedSyncChanges"));
    auto run = std::make_shared<lk::QSXFileManagerBasedSynchronizationOperation>(sync, delegate);
    run->setClientIdentifier(This);
    run->appliedSyncChangeSetsFileLocation = helper + QStringLiteral("/AppliedSyncChangeSets.qsxync");
    run->unappliedSyncChangesDirectoryLocation = helper + QStringLiteral("/UnappliedSyncChanges");
    run->unappliedSyncChangeSetsFileLocation = helper + QStringLiteral("/UnappliedSyncChangeSets.qsxync");
    run->localRecentSyncFileLocation = helper + QLatin1Char('/') + This + QStringLiteral(".recentsync");
    run->thisDocumentDirectoryPath = document;
    run->thisDocumentSyncChangesDirectoryPath = document + QStringLiteral("/SyncChanges");
    run->thisDocumentSyncChangesThisClientDirectoryPath = document + QStringLiteral("/SyncChanges/") + This;
    run->thisDocumentRecentSyncsThisClientFilePath =
        document + QStringLiteral("/RecentSyncs/") + This + QStringLiteral(".recentsync");
    run->configureBackgroundApplicationContextForPersistentStoreCoordinator(coordinator);
    return run;
}

void sync_apply_10000_changes(benchmark::State &state)
{
    ApplyFixture &f = fixture();
    auto delegate = std::make_shared<RunDelegate>();
    lk::OperationQueue queue(QStringLiteral("apply bench"));
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto work = std::make_unique<QTemporaryDir>();
        std::shared_ptr<lk::PersistentStoreCoordinator> coordinator = f.openCopy(f.copyLibrary(work->path()));
        auto run = makeRun(f.document, work->filePath(QStringLiteral("helper")), delegate, coordinator);
        lk::bench::startFromReturnedMemory();
        const double before = lk::bench::residentKB("VmRSS:");
        const double cpuBefore = lk::bench::processCpuSeconds();
        state.ResumeTiming();

        queue.addOperation(run);
        lk::pumpEventsUntil([&] { return run->isFinished(); });

        state.PauseTiming();
        cpu += lk::bench::processCpuSeconds() - cpuBefore;
        peak = std::max(peak, peakAddedMB(before));
        if (delegate->failed > 0) {
            state.SkipWithError(delegate->error.toString().toUtf8().constData());
            break;
        }
        run.reset();
        coordinator.reset();
        work.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.counters["all_threads_cpu_ms"] =
        1000 * cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// One run over the 100 good sets of document, timed from its queuing to
// its end; every good set must be applied, so that the two runs differ by
// the damaged set alone: its copy is all the damaged run may leave
// unapplied (a run that held back a good device's stream would do less work
// and look cheaper than it is). False, with *failure, when it was not so.
struct ManySetsRun
{
    double seconds = 0;
    double cpuSeconds = 0;
};

bool runOverManySets(const QString &document, qsizetype leftUnapplied, lk::OperationQueue &queue,
                     ManySetsRun *measured, std::string *failure)
{
    ApplyFixture &f = fixture();
    auto delegate = std::make_shared<RunDelegate>();
    auto work = std::make_unique<QTemporaryDir>();
    std::shared_ptr<lk::PersistentStoreCoordinator> coordinator = f.openCopy(f.copyLibrary(work->path()));
    auto run = makeRun(document, work->filePath(QStringLiteral("helper")), delegate, coordinator);
    const double cpuBefore = lk::bench::processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    queue.addOperation(run);
    lk::pumpEventsUntil([&] { return run->isFinished(); });
    measured->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured->cpuSeconds = lk::bench::processCpuSeconds() - cpuBefore;
    if (delegate->failed > 0) {
        *failure = delegate->error.toString().toStdString();
        return false;
    }
    const QDir unapplied(work->filePath(QStringLiteral("helper/UnappliedSyncChanges")));
    if (unapplied.entryList({QStringLiteral("*.syncchg")}, QDir::Files).size() != leftUnapplied) {
        *failure = "a good set was left unapplied";
        return false;
    }
    return true;
}

// The clean runs made in alternation with the damaged ones, for the
// baseline that reports them.
std::vector<ManySetsRun> &cleanRunsBesideDamaged()
{
    static std::vector<ManySetsRun> runs;
    return runs;
}

void reportCpu(benchmark::State &state, double cpuSeconds)
{
    state.counters["all_threads_cpu_ms"] =
        1000 * cpuSeconds / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void sync_apply_100_sets(benchmark::State &state)
{
    lk::OperationQueue queue(QStringLiteral("apply bench"));
    const QString document = manySets().clean;
    double cpu = 0;
    for (auto _ : state) {
        ManySetsRun measured;
        std::string failure;
        if (!runOverManySets(document, 0, queue, &measured, &failure)) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(measured.seconds);
        cpu += measured.cpuSeconds;
    }
    reportCpu(state, cpu);
}

// Each iteration makes a damaged run and a clean one, in turn first: the
// worker runs at the lowest priority, so on a machine shared with builders
// the load, not the damaged set, decided a ratio of two blocks of runs made
// one after the other (0.6 to 1.6 over the same code). Alternating, both
// halves of the ratio see the same load.
void sync_apply_with_damaged_set(benchmark::State &state)
{
    lk::OperationQueue queue(QStringLiteral("apply bench"));
    ManySetsFixture &sets = manySets();
    std::vector<ManySetsRun> &clean = cleanRunsBesideDamaged();
    clean.clear();
    double cpu = 0;
    for (auto _ : state) {
        ManySetsRun damaged;
        ManySetsRun beside;
        std::string failure;
        const bool cleanFirst = clean.size() % 2 == 1;
        const bool ok = cleanFirst ? runOverManySets(sets.clean, 0, queue, &beside, &failure) &&
                                         runOverManySets(sets.damaged, 1, queue, &damaged, &failure)
                                   : runOverManySets(sets.damaged, 1, queue, &damaged, &failure) &&
                                         runOverManySets(sets.clean, 0, queue, &beside, &failure);
        if (!ok) {
            clean.clear();
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(damaged.seconds);
        cpu += damaged.cpuSeconds;
        clean.push_back(beside);
    }
    reportCpu(state, cpu);
}

// The baseline of the damaged run: the clean runs made beside it, one per
// iteration (so it runs only after sync_apply_with_damaged_set).
void sync_apply_100_sets_beside_damaged(benchmark::State &state)
{
    const std::vector<ManySetsRun> &clean = cleanRunsBesideDamaged();
    if (clean.size() != size_t(state.max_iterations)) {
        state.SkipWithError("runs only after sync_apply_with_damaged_set");
        for (auto _ : state) {
        }
        return;
    }
    double cpu = 0;
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(clean[i].seconds);
        cpu += clean[i].cpuSeconds;
        ++i;
    }
    reportCpu(state, cpu);
}

// The set's edits made directly in one context on coordinator, saved once.
bool editDirectly(const ApplyFixture &f, const std::shared_ptr<lk::PersistentStoreCoordinator> &coordinator,
                  lk::Error *error)
{
    lk::ManagedObjectContext context(coordinator, &lk::bench::environment());
    // Found by sync id, as any edit made from another device's record must
    // find its object.
    QHash<QString, lk::ManagedObject *> notes;
    for (lk::ManagedObject *note : context.executeFetchRequest(lk::FetchRequest(lk::LKNote::EntityName)))
        notes.insert(note->valueForKey(QStringLiteral("qsxSyncID")).toString(), note);
    std::vector<lk::ManagedObject *> tags;
    for (int i = 0; i < Insertions; ++i) {
        lk::ManagedObject *tag = context.insertNewObject(lk::LKTag::EntityName);
        tag->setValue(tagSyncID(i), QStringLiteral("qsxSyncID"));
        tag->setValue(QStringLiteral("tag %1").arg(i), QStringLiteral("label"));
        tag->setValue(f.base, QStringLiteral("creationDate"));
        tags.push_back(tag);
    }
    for (int i = 0; i < AttributeChanges; ++i)
        notes.value(f.noteIDs.at(i))->setValue(100 + i, QStringLiteral("numberOfResponses"));
    for (int i = 0; i < ToManyAdditions; ++i)
        notes.value(f.noteIDs.at(NoteCount - 1 - i))
            ->addToMany(QStringLiteral("tags"), tags.at(size_t(i % Insertions)));
    return context.save(error);
}

void context_edit_10000_changes(benchmark::State &state)
{
    ApplyFixture &f = fixture();
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto work = std::make_unique<QTemporaryDir>();
        std::shared_ptr<lk::PersistentStoreCoordinator> coordinator = f.openCopy(f.copyLibrary(work->path()));
        lk::bench::startFromReturnedMemory();
        const double before = lk::bench::residentKB("VmRSS:");
        const double cpuBefore = lk::bench::processCpuSeconds();
        state.ResumeTiming();
        lk::Error error;
        bool saved = false;
        // On a thread of the run's priority, so that both sides meet the
        // same scheduling on a busy machine.
        std::thread worker([&] {
            ::setpriority(PRIO_PROCESS, ::gettid(), 19);
            saved = editDirectly(f, coordinator, &error);
        });
        worker.join();
        if (!saved) {
            state.SkipWithError(error.toString().toUtf8().constData());
            break;
        }
        state.PauseTiming();
        cpu += lk::bench::processCpuSeconds() - cpuBefore;
        peak = std::max(peak, peakAddedMB(before));
        coordinator.reset();
        work.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.counters["all_threads_cpu_ms"] =
        1000 * cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

BENCHMARK(sync_apply_10000_changes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(context_edit_10000_changes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(sync_apply_100_sets)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(sync_apply_with_damaged_set)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(sync_apply_100_sets_beside_damaged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
