// Sending notes to a phone: the note dialog over the message broker against
// the same dictionaries archived into the same frames beforehand and sent
// over a plain socket, both to the same peer process (this executable started
// with --peer), which acknowledges every stage.

#include "support/LoadedLibrary.h"
#include "support/MachineLoad.h"
#include "support/RatioReporter.h"

#include "archive/KeyedArchiver.h"
#include "devicesync/exchange/ContextDependentDialogs.h"
#include "devicesync/exchange/NoteExchange.h"
#include "devicesync/wire/MTMessageBroker.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/Scheduler.h"
#include "foundation/VirtualClock.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LibraryModelRegistration.h"
#include "objectstore/FetchRequest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace lk {
namespace {

constexpr int NoteCount = 10'000;

// The wire format: the body's length as eight little-endian bytes, then the body. A body of 300
// bytes starts with 2C 01 and six zero bytes and makes a frame of 308.
QByteArray frame(const QByteArray &body)
{
    char header[8];
    qToLittleEndian<quint64>(quint64(body.size()), header);
    return QByteArray(header, 8) + body;
}

// Blocks until one whole frame has arrived. The header is only peeked at first and taken off once
// the body is complete: for a body of 300 bytes it waits for 308, drops 8 and reads 300. The 30
// seconds apply to each wait, not to the whole frame. On a timeout or a closed connection it
// returns false and leaves body as it was.
bool readFrame(QTcpSocket &socket, QByteArray &body)
{
    while (socket.bytesAvailable() < 8)
        if (!socket.waitForReadyRead(30000))
            return false;
    char header[8];
    socket.peek(header, 8);
    const qint64 n = qint64(qFromLittleEndian<quint64>(header));
    while (socket.bytesAvailable() < 8 + n)
        if (!socket.waitForReadyRead(30000))
            return false;
    socket.read(8);
    body = socket.read(n);
    return true;
}

// The phone: announces nothing, acknowledges each stage, concludes.
int runPeer()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is why it has to be reported to the parent.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    // The Fixture reads this line and skips its first five characters, so the "PORT " prefix must
    // keep its length.
    std::printf("PORT %d\n", int(server.serverPort()));
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // wait for the port in vain.
    std::fflush(stdout);
    // Connections are served one after another, one per benchmark iteration. The inner loop ends
    // when the sender disconnects, and the process ends by itself after a minute without a new
    // connection.
    while (server.waitForNewConnection(60000)) {
        QTcpSocket *socket = server.nextPendingConnection();
        QByteArray body;
        while (readFrame(*socket, body)) {
            const auto message = MTMessage::fromArchive(body);
            if (!message)
                break;
            if (message->tag() == MTMessage::BeginDialog)
                socket->write(frame(MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(0)).archived()));
            else if (message->tag() == MTMessage::Stage)
                socket->write(frame(MTMessage(MTMessage::AcknowledgeStage).archived()));
            else if (message->tag() == MTMessage::ConcludeDialog)
                socket->write(frame(MTMessage(MTMessage::ConcludeDialog).archived()));
            socket->flush();
        }
        delete socket;
    }
    return 0;
}

// The library, the notes to send and the running peer, shared by both benchmarks. The syncing
// context is declared after the library it depends on, so it is destroyed first.
struct Fixture
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    std::unique_ptr<LKManagedObjectContext> syncing;
    QList<LKNote *> notes;
    QList<QVariantMap> dictionaries;
    std::unique_ptr<QProcess> peer;
    quint16 port = 0;

    // Builds and saves the notes, loads them again in a child context, and starts the peer last.
    Fixture()
    {
        library =
            bench::loadLibraryAt(folder.filePath(QStringLiteral("Sync/Library.larkspan2lib")), *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        auto *stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Vocabulary"));
        QList<LKNote *> made;
        for (int i = 0; i < NoteCount; ++i) {
            auto *note = context->insert<LKNote>(LKNote::EntityName);
            made.append(note);
            // Facet 0 is the front and facet 1 the back, so note 5 gets "front side of note 5" and
            // "back side of note 5".
            for (int f = 0; f < 2; ++f) {
                auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
                auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
                text->setPlainString(QStringLiteral("%1 side of note %2").arg(f ? "back" : "front").arg(i));
                text->setHtmlString(text->plainString());
                facet->setScalableText(text);
                facet->setCanBePrompt(true);
                facet->setOrderIndex(f);
                facet->setNote(note);
            }
        }
        stack->insertNotes(made, 0);
        library->saveAndSync(false);
        // A task may post further tasks, so this repeats until runPending has nothing more to
        // report.
        while (environment->mainExecutor().runPending()) {
        }
        // The dialog works in this child context, so the notes are fetched again through it
        // instead of reusing the objects in made, which belong to the main context.
        syncing = std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                           library->managedObjectContext());
        for (ManagedObject *o : syncing->executeFetchRequest(FetchRequest(LKNote::EntityName)))
            notes.append(static_cast<LKNote *>(o));
        // Loaded before timing; these are also the baseline's dictionaries.
        for (LKNote *note : std::as_const(notes))
            dictionaries.append(NoteExchange::propertyListForNote(note));

        peer = std::make_unique<QProcess>();
        // Only the error channel is passed through; standard output stays piped because the port
        // is read from it.
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
        if (peer->waitForReadyRead(30000)) {
            const QByteArray line = peer->readLine();
            // "PORT 49152" without its first five characters gives 49152.
            port = quint16(line.mid(5).trimmed().toInt());
        }
    }
    // The peer would otherwise keep waiting for another connection, so it is killed, and then
    // waited for so that the process has ended before its QProcess is destroyed.
    ~Fixture()
    {
        peer->kill();
        peer->waitForFinished(5000);
    }
    // Returns after the connection attempt has been waited for, and the caller owns the socket.
    // Both benchmarks call it inside their timed loop, so the cost of connecting counts equally
    // for each.
    std::unique_ptr<QTcpSocket> connect() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(10000);
        return socket;
    }
};

// Made on the first call, before a benchmark's loop, so building the library stays untimed. The
// peer process never gets here; it would start a peer of its own.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

void SendNotesToPeer(benchmark::State &state)
{
    Fixture &f = fixture();
    // The loop below runs the scheduler but does not advance this clock.
    VirtualClock clock;
    Scheduler scheduler(clock);
    for (auto _ : state) {
        auto broker = MTMessageBroker::withSocket(f.connect().release());
        // Declared after the broker it points to, so it is destroyed while the broker still
        // exists.
        SendNotesMessageDialog dialog(broker.get(), scheduler, f.notes);
        dialog.setManagedObjectContext(f.syncing.get());
        dialog.beginDialog();
        // The check of the connection is what ends the loop if the peer goes away; the dialog
        // alone might then never finish. Socket replies come in through the event loop, and the
        // scheduler gets a pass after each round.
        while (!dialog.isFinished() && broker->socket()->state() == QAbstractSocket::ConnectedState) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            scheduler.runPass();
        }
        if (!dialog.isFinished())
            state.SkipWithError("the dialog did not finish");
    }
}
BENCHMARK(SendNotesToPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

void PlainFramesToPeer(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        auto socket = f.connect();
        QByteArray body;
        // Announces the number of notes, here 10,000, and waits for the peer's answer before the
        // first stage.
        socket->write(frame(
            MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(f.dictionaries.size())).archived()));
        readFrame(*socket, body);
        // The last stage takes what is left: if a stage held 300 notes, 10,000 would make 33 full
        // stages and one of 100. The dictionaries are ready-made, but each stage is archived here,
        // within the timing.
        for (qsizetype at = 0; at < f.dictionaries.size(); at += SendNotesMessageDialog::NotesPerStage) {
            QVariantList stage;
            for (qsizetype i = at;
                 i < std::min(at + SendNotesMessageDialog::NotesPerStage, f.dictionaries.size()); ++i)
                stage.append(f.dictionaries[i]);
            socket->write(frame(MTMessage::withPayload(MTMessage::Stage, stage).archived()));
            // One stage is under way at a time; the next is sent only after this one is
            // acknowledged.
            if (!readFrame(*socket, body))
                state.SkipWithError("no acknowledgement");
        }
        socket->write(frame(MTMessage(MTMessage::ConcludeDialog).archived()));
        readFrame(*socket, body);
    }
}
BENCHMARK(PlainFramesToPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lk

int main(int argc, char **argv)
{
    // Checked before anything else, so the peer prints no machine load ahead of its port line and
    // the benchmark library never sees the --peer argument.
    if (argc > 1 && std::string(argv[1]) == "--peer") {
        QCoreApplication app(argc, argv);
        return lk::runPeer();
    }
    lk::bench::printMachineLoad();
    // Read when QGuiApplication is constructed, so it must be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The Fixture inserts and fetches entities, so their classes are registered before any
    // benchmark runs.
    lk::registerLibraryClassesAndTransformers();
    benchmark::Initialize(&argc, argv);
    lk::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"SendNotesToPeer", "PlainFramesToPeer"}});
    benchmark::Shutdown();
    return 0;
}
