// The card-set store's reply handling:
//  - CardSetReplyToNotes: a notes operation turns a 1,000-note "Quizlet"
//    reply (text only, from memory) into notes and facets, reporting its
//    progress through the main executor as the notes manager does;
//  - PlainJsonToStructs: QJsonDocument::fromJson on the same bytes and a
//    loop making two plain structs per note from "term" and "definition".
#include "cardstore/download/ORDownloadOperation.h"
#include "foundation/MainExecutor.h"
#include "model/entities/LibraryModelRegistration.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace lk::cardstore;

namespace {

// The reply's shape is known in three places: here, in the server description of
// CardSetReplyToNotes and in the fixed path of PlainJsonToStructs. A key renamed in one must be
// renamed in all three.
QByteArray makeReply()
{
    QJsonArray terms;
    for (int i = 0; i < 1000; ++i) {
        terms.append(
            QJsonObject{{"id", i},
                        {"term", QStringLiteral("term number %1 with a few words").arg(i)},
                        {"definition", QStringLiteral("the definition of term %1, a little longer").arg(i)},
                        {"image", QJsonValue::Null}});
    }
    return QJsonDocument(QJsonObject{{"response_type", "ok"},
                                     {"sets", QJsonArray{QJsonObject{{"id", 7}, {"terms", terms}}}}})
        .toJson(QJsonDocument::Compact);
}

// Built once and handed out by reference, so both benchmarks parse the very same bytes.
const QByteArray &reply()
{
    static const QByteArray bytes = makeReply();
    return bytes;
}

// Stands in for the network: whatever the address or kind, it answers at once with the prepared
// reply. QByteArray shares its data, so the bytes are not duplicated per fetch.
class ReplyFetcher : public ORHttpFetcher
{
public:
    FetchResult fetch(const QString &, FetchKind, const std::function<bool()> &) override
    {
        FetchResult result;
        result.bytes = reply();
        return result;
    }
};

// Makes main callable from outside, so the benchmark can run the operation directly on its own
// thread without a queue.
class NotesOperation : public ORNotesDownloadOperation
{
public:
    using ORNotesDownloadOperation::main;
    using ORNotesDownloadOperation::ORNotesDownloadOperation;
};

void CardSetReplyToNotes(benchmark::State &state)
{
    const auto server = ORCardSetServer::fromDescription({{"name", "Quizlet"},
                                                          {"responseTypeKey", "response_type"},
                                                          {"responseTypeValidResult", "ok"},
                                                          {"cardSetKey", "sets"},
                                                          {"notesArrayKey", "terms"}});
    const auto fetcher = std::make_shared<ReplyFetcher>();
    lk::MainExecutor executor;
    double seen = 0;
    for (auto _ : state) {
        NotesOperation operation(server, "http://bench/notes", fetcher, QString());
        // The same id as the one set in makeReply.
        operation.setCardSetID(7);
        // The posted task runs after the handler has returned, so it takes value by copy; seen and
        // executor outlive every operation and can be captured by reference.
        operation.setProgressHandler([&](double value) { executor.post([&seen, value] { seen = value; }); });
        operation.main();
        // Delivers the progress posted during main. It is part of the measured cost, and it keeps
        // tasks from piling up across iterations.
        executor.runPending();
        if (!operation.downloadSucceeded() || operation.notes()->size() != 1000)
            state.SkipWithError("the reply did not become 1,000 notes");
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(CardSetReplyToNotes)->Unit(benchmark::kMillisecond);

// The least a side needs: type 0 for the term, 1 for the definition.
struct PlainSide
{
    int type;
    QString text;
};

void PlainJsonToStructs(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(reply());
        const QJsonArray terms = document.object()["sets"].toArray().first().toObject()["terms"].toArray();
        std::vector<std::pair<PlainSide, PlainSide>> notes;
        // Reserving up front keeps reallocation out of the baseline.
        notes.reserve(terms.size());
        for (const QJsonValue &term : terms) {
            const QJsonObject object = term.toObject();
            notes.push_back({{0, object["term"].toString()}, {1, object["definition"].toString()}});
        }
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(PlainJsonToStructs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    lk::bench::printMachineLoad();
    // Has to be set before the application object exists, because its constructor picks the
    // platform plugin. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Comes before the benchmarks run, since the import fixture loads a library as soon as it is
    // first used.
    lk::registerLibraryClassesAndTransformers();
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Benchmarks are paired by name, so renaming a benchmark function means changing its string
    // here. The second pair is defined in CardSetImportBench.cpp.
    reporter.printRatios(
        {{"CardSetReplyToNotes", "PlainJsonToStructs"}, {"CardSetImport", "PlainCardSetRows"}});
    benchmark::Shutdown();
    return 0;
}
