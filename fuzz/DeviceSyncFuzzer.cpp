// Feeds what a device could send in a Wi-Fi sync through the dialogs that
// receive it and the code that applies it to a library: new and edited
// notes, stack edits, new cases and stacks, deleted notes and stacks, and
// the lessons that grade notes. The library is a real one in a temporary
// folder, with a few stacks, a case and notes; each input is applied in a
// fresh syncing context of its own, which is dropped afterwards, so every
// input meets the same library.
//
// Nothing may crash or throw, and nothing outside the received items may
// change: every note, stack and case whose uniqueId appears nowhere in what
// the dialog took in keeps its texts, media, trash flag, schedule, title,
// case and stacks (leaving out those the device named), and no object
// appears with an identifier the device did not send.
//
// An input is one byte naming what is received (below, modulo 8), then
// records, each one byte of kind (modulo 4) and what follows it:
//   0  a 16-bit little-endian length and a frame body: the keyed archive of
//      an MTMessage, as the broker hands it on
//   1  a 16-bit little-endian length and a stage's payload: the keyed
//      archive of its array
//   2  a 16-bit little-endian count: a begin message announcing that many
//   3  a conclude message
//
// Seeds are made, not kept by hand: with LARKSPAN_FUZZ_WRITE_SEEDS=<folder>
// the fuzzer writes one input per kind of dialog there and exits.

#include "archive/ArchiveValues.h"
#include "archive/KeyedArchiver.h"
#include "devicesync/exchange/ContextDependentDialogs.h"
#include "devicesync/session/TouchDeviceSyncManager.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/VirtualClock.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/FetchRequest.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using namespace lk;

enum class Target
{
    NewNotes,
    NoteEdits,
    CaseEdits,
    NewCollectionCases,
    NewManualCases,
    DeletedNotes,
    DeletedManualCases,
    Lessons,
};
constexpr int TargetCount = 8;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

[[noreturn]] void finding(const QString &what)
{
    std::fprintf(stderr, "device sync fuzzer: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::abort();
}

// The library, and a broker on a loopback connection that the dialogs are
// told their messages came through (they never send through it).
struct World
{
    QTemporaryDir folder{QDir(QStringLiteral("/dev/shm")).exists()
                             ? QStringLiteral("/dev/shm/device-sync-fuzzer-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/device-sync-fuzzer-XXXXXX")};
    std::unique_ptr<Environment> environment;
    std::unique_ptr<LKLibrary> library;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<MTMessageBroker> broker;

    void runMainQueue()
    {
        while (environment->mainExecutor().runPending() > 0) {
        }
    }
    void runUntilIdle()
    {
        runMainQueue();
        environment->virtualClock()->runUntilIdle();
        runMainQueue();
    }
};

World *world = nullptr;

LKNote *makeNote(ManagedObjectContext *context, const QString &id, const QStringList &sides)
{
    auto *note = context->insert<LKNote>(LKNote::EntityName);
    note->setUniqueId(id);
    for (int i = 0; i < sides.size(); ++i) {
        auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
        text->setPlainString(sides[i]);
        text->setHtmlString(sides[i]);
        facet->setScalableText(text);
        facet->setIsFactual(true);
        facet->setAppearsInSlideshows(true);
        facet->setCanBePrompt(i == 0);
        facet->setOrderIndex(i);
        facet->setNote(note);
    }
    return note;
}

// Stacks s1 (inside case g1, studied on the long-term schedule) and s2,
// notes n1 to n4 (n4 in both stacks, n5 in none).
void fillLibrary(LKLibrary &library)
{
    LKManagedObjectContext *context = library.managedObjectContext();
    auto *group = context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
    group->setUniqueId(QStringLiteral("g1"));
    group->setTitle(QStringLiteral("Languages"));
    group->setIncludeInWiFiSync(true);
    QList<LKManualCase *> stacks;
    for (const char *id : {"s1", "s2"}) {
        auto *stack = context->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setUniqueId(QString::fromLatin1(id));
        stack->setTitle(QStringLiteral("Stack %1").arg(QString::fromLatin1(id)));
        stack->setIncludeInWiFiSync(true);
        stack->setUserCreated(true);
        stacks.append(stack);
    }
    group->addCase(stacks[0]);
    QList<LKNote *> notes;
    for (int i = 1; i <= 5; ++i)
        notes.append(makeNote(context, QStringLiteral("n%1").arg(i),
                              {QStringLiteral("prompt %1").arg(i), QStringLiteral("answer %1").arg(i)}));
    stacks[0]->insertNotes({notes[0], notes[1], notes[3]}, 0);
    stacks[1]->insertNotes({notes[2], notes[3]}, 0);
    // Every note due, so that a lesson grades one of its pairs.
    stacks[0]->changeStudyScheduler(
        context->insert<LKStudyScheduler>(QStringLiteral("LKLongTermStudyScheduler")));
    for (LKNote *note : std::as_const(notes)) {
        note->updateFacetPermutations();
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            if (pair->scheduleProgress())
                pair->scheduleProgress()->setIsDueForStudy(true);
        }
    }
    library.save();
    world->runUntilIdle();
}

void setUp(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    world = new World;
    if (!world->folder.isValid())
        finding(QStringLiteral("no temporary folder"));
    world->environment = Environment::makeVirtual(world->folder.filePath(QStringLiteral("home")));
    world->library = LKLibrary::withRootPath(world->folder.filePath(QStringLiteral("Library.larkspan2lib")),
                                             *world->environment);
    if (!world->library)
        finding(QStringLiteral("no library"));
    bool loaded = false;
    world->library->loadWithCloudStorageAllowed(false,
                                                [&](bool success, const Error &) { loaded = success; });
    world->runUntilIdle();
    if (!loaded)
        finding(QStringLiteral("the library did not load"));
    fillLibrary(*world->library);

    if (!world->server.listen(QHostAddress::LocalHost))
        finding(QStringLiteral("no loopback server"));
    auto *socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, world->server.serverPort());
    if (!world->server.waitForNewConnection(5000) || !socket->waitForConnected(5000))
        finding(QStringLiteral("no loopback connection"));
    world->peer = world->server.nextPendingConnection();
    world->broker = MTMessageBroker::withSocket(socket);
    if (!world->broker)
        finding(QStringLiteral("no broker"));
    world->broker->setPaused(true);
}

// --- What must not change ------------------------------------------------

QString idOf(const LKManagedObject *object)
{
    return object ? object->uniqueId() : QStringLiteral("-");
}

QString noteState(LKNote *note, const QSet<QString> &received)
{
    QStringList parts{note->isTrash() ? QStringLiteral("trash") : QStringLiteral("kept")};
    for (LKNoteFacet *facet : note->orderedNoteFacets()) {
        LKScalableText *text = facet->scalableText();
        parts << QStringLiteral("[%1 %2 %3 %4]")
                     .arg(text ? text->plainString() : QStringLiteral("-"))
                     .arg(facet->hasImage())
                     .arg(facet->hasAudio())
                     .arg(facet->canBePrompt());
    }
    QStringList stacks;
    for (LKManualCase *stack : note->manualCases()) {
        if (!received.contains(stack->uniqueId()))
            stacks << stack->uniqueId();
    }
    stacks.sort();
    parts << stacks.join(QLatin1Char(','));
    // The pairs are a set: sorted, so that two contexts compare.
    QStringList pairs;
    for (LKFacetPermutation *pair : note->facetPermutations())
        pairs << pair->nextDueForStudyDate().toString(Qt::ISODateWithMs) + QLatin1Char('/') +
                     QString::number(pair->orderedStudyEvents().size());
    pairs.sort();
    return (parts + pairs).join(QLatin1Char(' '));
}

QString caseState(LKCase *aCase, const QSet<QString> &received)
{
    QStringList parts{aCase->title(), idOf(aCase->collection()),
                      aCase->includeInWiFiSync() ? QStringLiteral("sync") : QStringLiteral("local")};
    if (auto *stack = dynamic_cast<LKManualCase *>(aCase)) {
        for (LKNote *note : stack->orderedNotes()) {
            if (!received.contains(note->uniqueId()))
                parts << note->uniqueId();
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Entity and uniqueId to state, of every note, stack and case the device
// did not name.
QHash<QString, QString> stateOutside(ManagedObjectContext *context, const QSet<QString> &received)
{
    QHash<QString, QString> states;
    for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKNote::EntityName))) {
        auto *note = static_cast<LKNote *>(object);
        if (!received.contains(note->uniqueId()))
            states.insert(QStringLiteral("note ") + note->uniqueId(), noteState(note, received));
    }
    for (const QString &entity : {LKManualCase::EntityName, LKCollectionCase::EntityName}) {
        for (ManagedObject *object : context->executeFetchRequest(FetchRequest(entity))) {
            auto *aCase = static_cast<LKCase *>(object);
            if (!received.contains(aCase->uniqueId()))
                states.insert(entity + QLatin1Char(' ') + aCase->uniqueId(), caseState(aCase, received));
        }
    }
    return states;
}

// Every text anywhere in what arrived: the identifiers the device named.
void collectTexts(const QVariant &value, QSet<QString> &texts)
{
    if (value.metaType() == QMetaType::fromType<QString>()) {
        texts.insert(value.toString());
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant &item : value.toList())
            collectTexts(item, texts);
    } else if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            texts.insert(it.key());
            collectTexts(it.value(), texts);
        }
    } else if (value.metaType() == QMetaType::fromType<ArchiveSet>()) {
        for (const QVariant &item : value.value<ArchiveSet>().objects)
            collectTexts(item, texts);
    }
}

// --- The dialogs ---------------------------------------------------------

// A receiving dialog that remembers what it was given to apply.
template <class Dialog> class Recording : public Dialog
{
public:
    using Dialog::Dialog;
    QVariantList applied;

protected:
    void processReceivedPayloadItems(const QVariantList &items) override
    {
        applied.append(items);
        Dialog::processReceivedPayloadItems(items);
    }
};
using NotesDialog = Recording<ReceiveNotesMessageDialog>;
using CaseEditsDialog = Recording<ReceiveCaseEditsMessageDialog>;

class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_at++]; }
    quint16 word()
    {
        const quint16 low = byte();
        return quint16(low | (quint16(byte()) << 8));
    }
    QByteArray bytes(quint16 length)
    {
        const size_t n = std::min<size_t>(length, m_size - std::min(m_at, m_size));
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Hands the records to the dialog as the broker would.
void feed(Reader &reader, MTMessageDialog &dialog)
{
    while (!reader.atEnd()) {
        std::optional<MTMessage> message;
        switch (reader.byte() % 4) {
        case 0: {
            message = MTMessage::fromArchive(reader.bytes(reader.word()));
            // The broker never hands on a message whose tag it cannot read.
            if (message && !message->hasReadableTag())
                message.reset();
            break;
        }
        case 1:
            message = MTMessage(MTMessage::Stage, reader.bytes(reader.word()));
            break;
        case 2:
            message = MTMessage::withPayload(MTMessage::BeginDialog, qlonglong(reader.word()));
            break;
        default:
            message = MTMessage(MTMessage::ConcludeDialog);
            break;
        }
        if (message)
            dialog.messageBrokerDidReceiveMessage(*world->broker, *message);
    }
    // Our own conclude has gone out: the dialog finishes if the device's came.
    dialog.messageBrokerDidSendMessage(*world->broker, MTMessage(MTMessage::ConcludeDialog));
    world->runUntilIdle();
}

void applyInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    Reader reader(data, size);
    const auto target = Target(reader.byte() % TargetCount);

    TouchDeviceSyncManager manager(QHostAddress(), 0, world->library.get(), nullptr);
    manager.continueSync();
    LKManagedObjectContext *context = manager.syncingManagedObjectContext();
    Scheduler &scheduler = world->environment->scheduler();

    QVariantList received;
    switch (target) {
    case Target::NewNotes:
    case Target::NoteEdits: {
        NotesDialog dialog(nullptr, scheduler, target == Target::NewNotes);
        dialog.setManagedObjectContext(context);
        dialog.beginDialog();
        feed(reader, dialog);
        received = dialog.applied;
        break;
    }
    case Target::CaseEdits: {
        CaseEditsDialog dialog(nullptr, scheduler);
        dialog.setManagedObjectContext(context);
        dialog.beginDialog();
        feed(reader, dialog);
        received = dialog.applied;
        break;
    }
    default: {
        MTArrayMessageDialog dialog(nullptr, scheduler);
        dialog.beginDialog();
        feed(reader, dialog);
        // As the sync applies them: once the dialog has finished.
        if (!dialog.isFinished())
            break;
        received = dialog.itemsReceived();
        if (target == Target::NewCollectionCases)
            manager.addCaseCollectionsForPropertyLists(received);
        else if (target == Target::NewManualCases)
            manager.addManualCasesForPropertyLists(received);
        else if (target == Target::DeletedNotes)
            manager.deleteNotesWithUniqueIdentifiers(received);
        else if (target == Target::DeletedManualCases)
            manager.deleteManualCasesWithUniqueIdentifiers(received);
        else
            manager.updateLearningProgressForUpdatePropertyLists(received);
        break;
    }
    }
    context->processPendingChanges();

    QSet<QString> named;
    for (const QVariant &item : std::as_const(received))
        collectTexts(item, named);
    // The main context still holds the library as it was: the syncing
    // context is never saved here.
    const QHash<QString, QString> before = stateOutside(world->library->managedObjectContext(), named);
    const QHash<QString, QString> after = stateOutside(context, named);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            finding(QStringLiteral("%1 is gone").arg(it.key()));
        if (after.value(it.key()) != it.value())
            finding(QStringLiteral("%1 changed: \"%2\" became \"%3\"")
                        .arg(it.key(), it.value(), after.value(it.key())));
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            finding(QStringLiteral("%1 appeared without being sent").arg(it.key()));
    }
}

// --- Seeds ---------------------------------------------------------------

QByteArray record(int kind, const QByteArray &body = {}, int count = 0)
{
    QByteArray out(1, char(kind));
    if (kind == 2) {
        out.append(char(count & 0xff)).append(char((count >> 8) & 0xff));
    } else if (kind != 3) {
        out.append(char(body.size() & 0xff)).append(char((body.size() >> 8) & 0xff));
        out.append(body);
    }
    return out;
}

QByteArray frame(qint32 tag, const QVariant &payload = {})
{
    return record(0, (payload.isValid() ? MTMessage::withPayload(tag, payload) : MTMessage(tag)).archived());
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    const QVariantList notes{
        QVariantMap{{"uniqueId", "n1"}, {"caseId", "s2"}, {"promptText", "uno"}, {"contentText", "one"}},
        QVariantMap{
            {"uniqueId", "new1"}, {"caseId", "s1"}, {"contentText", "fresh"}, {"contentImageData", png}},
        QVariantMap{{"uniqueId", "n3"},
                    {"caseId", archiveNull()},
                    {"promptAudioData", QByteArray("RIFF")},
                    {"promptAudioType", "wav"}},
        QVariantMap{{"uniqueId", "n4"}, {"caseId", QVariantList{"s1"}}},
    };
    const QVariantList caseEdits{
        QVariantMap{{"uniqueId", "s2"}, {"name", "Renamed"}, {"caseCollectionId", "g1"}},
        QVariantMap{{"uniqueId", "s1"}, {"name", "Out"}, {"caseCollectionId", archiveNull()}},
    };
    const QVariantList newCases{
        QVariantMap{{"uniqueId", "g2"}, {"name", "Sciences"}, {"caseCollectionId", "g1"}},
        QVariantMap{{"uniqueId", "s3"}, {"name", archiveNull()}},
    };
    const QVariantList lessons{
        QVariantMap{{"uniqueId", "n1"}, {"markedAsWrong", true}},
        QVariantMap{{"uniqueId", "n2"}, {"markedAsWrong", "YES"}},
    };
    const QList<std::pair<Target, QVariantList>> seeds{
        {Target::NewNotes, notes},
        {Target::NoteEdits, notes},
        {Target::CaseEdits, caseEdits},
        {Target::NewCollectionCases, newCases},
        {Target::NewManualCases, newCases},
        {Target::DeletedNotes, {"n2", "nobody", qlonglong(4)}},
        {Target::DeletedManualCases, {"s2", QVariantMap()}},
        {Target::Lessons, lessons},
    };
    for (const auto &[target, items] : seeds) {
        const int n = int(target);
        // As frames, the way they travel.
        QByteArray framed(1, char(n));
        framed += frame(MTMessage::BeginDialog, qlonglong(items.size()));
        framed += frame(MTMessage::Stage, items);
        framed += frame(MTMessage::ConcludeDialog);
        // The same as bare payloads, which the mutations reach more easily.
        QByteArray bare(1, char(n));
        bare += record(2, {}, int(items.size()));
        bare += record(1, KeyedArchiver::archivedDataWithRootObject(items));
        bare += record(3);
        for (const auto &[name, bytes] :
             {std::pair{QStringLiteral("framed"), framed}, {QStringLiteral("bare"), bare}}) {
            QFile file(QDir(folder).filePath(QStringLiteral("%1-%2").arg(n).arg(name)));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                finding(QStringLiteral("could not write %1").arg(file.fileName()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setUp(argc, argv);
    const QByteArray seeds = qgetenv("LARKSPAN_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        applyInput(data, size);
    } catch (const std::exception &e) {
        finding(QStringLiteral("an exception left the sync: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        finding(QStringLiteral("an exception left the sync"));
    }
    return 0;
}
