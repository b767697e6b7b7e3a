// Several processes on one store file: the test executable is started again
// in a role (ChildProcess.h), so every process has its own connection,
// locks and memory, as two copies of the program would.

#include "HostileStoreFiles.h"

#include "support/ChildProcess.h"
#include "support/SqliteIntegrity.h"
#include "foundation/MainExecutor.h"
#include "objectstore/ManagedObject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace lk;
using namespace lk::test;

namespace {

SqliteStoreOptions smallExternalData()
{
    SqliteStoreOptions options;
    options.externalDataThreshold = 1000;
    return options;
}

QByteArray pictureOf(qint64 number)
{
    return QByteArray(40000 + int(number % 7), char('a' + number % 26));
}

int childFailure(int status, const char *what, const Error &error)
{
    std::fprintf(stderr, "child: %s: %s\n", what, qPrintable(error.toString()));
    return status;
}

// path, tag, saves, notes per save: saves notes titled "<tag>-<save>-<n>".
const bool savesNotes = registerChildRole("save-notes", [](const QStringList &args) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    Error error;
    if (!coordinator->addSqliteStore(args.value(0), smallExternalData(), &error))
        return childFailure(2, "open", error);
    auto env = Environment::makeVirtual();
    ManagedObjectContext context(coordinator, env.get());
    const int saves = args.value(2).toInt(), perSave = args.value(3).toInt();
    for (int s = 0; s < saves; ++s) {
        for (int n = 0; n < perSave; ++n) {
            ManagedObject *note = context.insertNewObject(key("Note"));
            note->setValue(QStringLiteral("%1-%2-%3").arg(args.value(1)).arg(s).arg(n), key("title"));
            note->setValue(QByteArray(1500, 'p'), key("picture"));
            context.insertNewObject(key("Facet"))->setToOne(key("note"), note);
        }
        if (!context.save(&error))
            return childFailure(3, "save", error);
    }
    return 0;
});

// path, tag: waits for the test's line on its standard input, then makes
// (or opens) the store at the same moment as the others and saves one note.
const bool createsStore = registerChildRole("create-store", [](const QStringList &args) {
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 4;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    Error error;
    PersistentStore *store = coordinator->addSqliteStore(args.value(0), &error);
    if (!store)
        return childFailure(2, "open", error);
    auto env = Environment::makeVirtual();
    ManagedObjectContext context(coordinator, env.get());
    context.insertNewObject(key("Note"))->setValue(args.value(1), key("title"));
    if (!context.save(&error))
        return childFailure(3, "save", error);
    std::printf("%s\n", qPrintable(store->identifier()));
    std::fflush(stdout);
    return 0;
});

// path: changes every note in a transaction with so small a cache that the
// changed pages reach the file before the commit, then waits to be killed.
const bool spillsAndHangs = registerChildRole("spill-and-hang", [](const QStringList &args) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(args.value(0)).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN IMMEDIATE; "
                         "UPDATE Note SET title = 'uncommitted', data = zeroblob(1800);",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "child: %s\n", sqlite3_errmsg(db));
        return 2;
    }
    std::printf("spilled\n");
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the kill
});

// path[, notes per save (3), facets per note (10)]: saves notes with large
// pictures, numbered on from the notes already there, and reports the
// number of the last note of each committed save; it runs until it is
// killed.
const bool savesPicturesForever = registerChildRole("save-pictures", [](const QStringList &args) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    Error error;
    if (!coordinator->addSqliteStore(args.value(0), smallExternalData(), &error))
        return childFailure(2, "open", error);
    auto env = Environment::makeVirtual();
    ManagedObjectContext context(coordinator, env.get());
    qint64 number = context.countForFetchRequest(FetchRequest(key("Note")));
    const int notes = args.size() > 1 ? args.value(1).toInt() : 3;
    const int facets = args.size() > 2 ? args.value(2).toInt() : 10;
    for (;;) {
        for (int n = 0; n < notes; ++n) {
            ManagedObject *note = context.insertNewObject(key("Note"));
            note->setValue(++number, key("big"));
            note->setValue(pictureOf(number), key("picture"));
            for (int f = 0; f < facets; ++f)
                context.insertNewObject(key("Facet"))->setToOne(key("note"), note);
        }
        if (!context.save(&error))
            return childFailure(3, "save", error);
        context.reset();
        std::printf("%lld\n", static_cast<long long>(number));
        std::fflush(stdout);
    }
});

class SharedStoreWriters : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(savesNotes && createsStore && spillsAndHangs && savesPicturesForever); }

    // Kills the child `ms` milliseconds from now (the moment is what the
    // test varies) and waits until it has ended; false when it did not.
    static bool killAfter(QProcess &child, int ms)
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, &child, [&child] { child.kill(); });
        return pumpEventsUntil([&child] { return child.state() == QProcess::NotRunning; }, 10000);
    }

    static void expectClean(QProcess &process, const char *what)
    {
        EXPECT_TRUE(process.waitForFinished(120000)) << what;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(process.exitCode(), 0) << what;
    }

    QList<ManagedObject *> fetch(ManagedObjectContext &context, const char *entity)
    {
        Error error;
        const QList<ManagedObject *> objects = context.executeFetchRequest(FetchRequest(key(entity)), &error);
        EXPECT_FALSE(error) << error.toString().toStdString();
        return objects;
    }

    std::unique_ptr<Environment> env = Environment::makeVirtual();
    QTemporaryDir dir;
};

} // namespace

// Keys come from the sequence stored in the file: three processes saving
// at once never hand out one key twice, so no save fails for it.
TEST_F(SharedStoreWriters, ConcurrentSavesAllSucceedWithDistinctKeys)
{
    const QString path = dir.filePath(QStringLiteral("Shared.sqlite"));
    writeWholeStore(path, env.get());
    const int saves = 25, perSave = 3;
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char *tag : {"a", "b", "c"}) {
        children.push_back(startChild(QStringLiteral("save-notes"),
                                      {path, key(tag), QString::number(saves), QString::number(perSave)}));
        ASSERT_TRUE(children.back());
    }
    for (auto &child : children)
        expectClean(*child, "writer");

    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
    ASSERT_TRUE(coordinator->addSqliteStore(path, smallExternalData()));
    ManagedObjectContext context(coordinator, env.get());
    QSet<QString> titles;
    for (ManagedObject *note : fetch(context, "Note")) {
        titles.insert(note->valueForKey(key("title")).toString());
        EXPECT_EQ(note->toMany(key("facets")).size(), note->valueForKey(key("title")).toString().startsWith(key("note "))
                                                          ? 2
                                                          : 1);
        EXPECT_FALSE(note->valueForKey(key("picture")).toByteArray().isEmpty());
    }
    EXPECT_EQ(titles.size(), 3 + 3 * saves * perSave);
    // And this process, which opened before them, goes on without colliding.
    ManagedObject *late = context.insertNewObject(key("Note"));
    late->setValue(key("late"), key("title"));
    Error error;
    EXPECT_TRUE(context.save(&error)) << error.toString().toStdString();
}

// Processes that make a store at one path at once all end up using the
// same whole store; none fails, and nothing is left beside it.
TEST_F(SharedStoreWriters, ConcurrentCreatorsShareOneWholeStore)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir folder(dir.filePath(QStringLiteral("round-XXXXXX")));
        const QString path = folder.filePath(QStringLiteral("New.sqlite"));
        std::vector<std::unique_ptr<QProcess>> children;
        for (const char *tag : {"first", "second", "third"}) {
            children.push_back(startChild(QStringLiteral("create-store"), {path, key(tag)}));
            ASSERT_TRUE(children.back());
        }
        for (auto &child : children) {
            child->write("go\n");
            ASSERT_TRUE(child->waitForBytesWritten(10000));
        }
        QSet<QString> identifiers;
        for (auto &child : children) {
            expectClean(*child, "creator");
            identifiers.insert(QString::fromUtf8(child->readAllStandardOutput()).trimmed());
        }
        EXPECT_EQ(identifiers.size(), 1);

        auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        PersistentStore *store = coordinator->addSqliteStore(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(QSet<QString>{store->identifier()}, identifiers);
        ManagedObjectContext context(coordinator, env.get());
        QStringList titles;
        for (ManagedObject *note : fetch(context, "Note"))
            titles.append(note->valueForKey(key("title")).toString());
        titles.sort();
        EXPECT_EQ(titles, (QStringList{key("first"), key("second"), key("third")}));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{key("New.sqlite")});
    }
}

// A process killed in the middle of a save whose changed pages already
// reached the file leaves a hot journal. A read-only open cannot undo that
// save: it must say so rather than read the half-written pages. The next
// open for writing undoes it, and then both kinds of open read the last
// committed state.
TEST_F(SharedStoreWriters, ReadOnlyOpenAfterACrashNeverReadsAHalfWrittenSave)
{
    const QString path = dir.filePath(QStringLiteral("Library.sqlite"));
    writeWholeStore(path, env.get());
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        ASSERT_TRUE(coordinator->addSqliteStore(path, smallExternalData()));
        ManagedObjectContext context(coordinator, env.get());
        for (int n = 0; n < 300; ++n) {
            ManagedObject *note = context.insertNewObject(key("Note"));
            note->setValue(QStringLiteral("committed %1").arg(n), key("title"));
            note->setValue(QByteArray(900, 'd'), key("data"));
        }
        ASSERT_TRUE(context.save());
    }
    auto child = startChild(QStringLiteral("spill-and-hang"), {path});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->waitForReadyRead(30000));
    ASSERT_EQ(child->readLine().trimmed(), QByteArray("spilled"));
    child->kill();
    child->waitForFinished(10000);
    ASSERT_GT(QFileInfo(path + QStringLiteral("-journal")).size(), 0) << "no journal was left behind";

    auto titlesOf = [&](bool readOnly, Error *error) -> std::optional<QSet<QString>> {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        SqliteStoreOptions options = smallExternalData();
        options.readOnly = readOnly;
        if (!coordinator->addSqliteStore(path, options, error))
            return std::nullopt;
        ManagedObjectContext context(coordinator, env.get());
        QSet<QString> titles;
        for (ManagedObject *note : fetch(context, "Note"))
            titles.insert(note->valueForKey(key("title")).toString());
        return titles;
    };
    Error error;
    if (const auto titles = titlesOf(true, &error)) {
        EXPECT_FALSE(titles->contains(key("uncommitted")));
        EXPECT_EQ(titles->size(), 303);
    } else {
        EXPECT_EQ(error.code(), ManagedObjectContext::PersistentStoreOpenError);
        EXPECT_TRUE(error.localizedDescription().contains(key("cut short"))) << error.toString().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(path));
    }
    for (const bool readOnly : {false, true}) {
        const auto titles = titlesOf(readOnly, &error);
        ASSERT_TRUE(titles) << error.toString().toStdString();
        EXPECT_FALSE(titles->contains(key("uncommitted")));
        EXPECT_EQ(titles->size(), 303);
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

// A process making large saves with pictures kept in files is killed at
// arbitrary moments, round after round, on one store. After every kill the
// store opens whole with every reported save (and at most the one under
// way), every picture reads back as written, and no file of a save that
// never committed stays behind.
TEST_F(SharedStoreWriters, KilledLargeSavesWithPicturesLoseNothingAndLeaveNoOrphans)
{
    const QString path = dir.filePath(QStringLiteral("Crash.sqlite"));
    const QString data = dir.filePath(QStringLiteral(".Crash_SUPPORT/_EXTERNAL_DATA"));
    qint64 reported = 0;
    QRandomGenerator random(20261215);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto child = startChild(QStringLiteral("save-pictures"), {path});
        ASSERT_TRUE(child);
        const qint64 target = reported + 3 * (1 + random.bounded(3));
        while (reported < target) {
            if (!child->canReadLine() && !child->waitForReadyRead(30000))
                break;
            while (child->canReadLine())
                reported = std::max(reported, child->readLine().trimmed().toLongLong());
        }
        ASSERT_GE(reported, target) << "the child stopped saving";
        ASSERT_TRUE(killAfter(*child, int(random.bounded(40))));
        ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << "the child ended on its own";
        for (const QByteArray &line : child->readAllStandardOutput().split('\n'))
            reported = std::max(reported, line.trimmed().toLongLong());

        auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        Error error;
        ASSERT_TRUE(coordinator->addSqliteStore(path, smallExternalData(), &error)) << error.toString().toStdString();
        ManagedObjectContext context(coordinator, env.get());
        const QList<ManagedObject *> notes = fetch(context, "Note");
        ASSERT_GE(notes.size(), reported);
        ASSERT_LE(notes.size(), reported + 3);
        QSet<qint64> numbers;
        for (ManagedObject *note : notes) {
            const qint64 number = note->valueForKey(key("big")).toLongLong();
            numbers.insert(number);
            EXPECT_EQ(note->valueForKey(key("picture")).toByteArray(), pictureOf(number)) << number;
            EXPECT_EQ(note->toMany(key("facets")).size(), 10);
        }
        EXPECT_EQ(numbers.size(), notes.size());
        reported = notes.size();

        const QStringList named = namedPictures(path);
        EXPECT_EQ(integrityCheck(path), QStringLiteral("ok"));
        QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.sort();
        EXPECT_EQ(files, named);
        // Everything it left was listed: nothing needed keeping aside.
        EXPECT_EQ(static_cast<SqliteStore *>(coordinator->firstPersistentStore())->unreferencedFilesMoved(), 0);
    }
}

// Saves of a hundred pictures each, killed again and again at arbitrary
// moments: every file a killed save placed was listed first, so the next
// open removes exactly those, and nothing is ever found that it cannot
// account for (which it would keep aside as unreferenced).
TEST_F(SharedStoreWriters, KilledSavesOfAHundredPicturesLeaveNoUnlistedFile)
{
    // In memory where there is a memory file system: every file a save
    // places is synced, and a disk would make the rounds wait for them (a
    // kill leaves the same files either way).
    QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                             ? QStringLiteral("/dev/shm/store-kills-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/store-kills-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Crash.sqlite"));
    const QString data = folder.filePath(QStringLiteral(".Crash_SUPPORT/_EXTERNAL_DATA"));
    QRandomGenerator random(20261216);
    int midSave = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        auto child = startChild(QStringLiteral("save-pictures"), {path, QStringLiteral("100"), QStringLiteral("0")});
        ASSERT_TRUE(child);
        // Killed at a moment anywhere in a save's round, as long as the
        // last round took.
        QElapsedTimer cycle;
        for (int saves = 0; saves < 2; ++saves) {
            if (saves == 1)
                cycle.start();
            while (!child->canReadLine())
                ASSERT_TRUE(child->waitForReadyRead(60000)) << "the child did not save";
            child->readLine();
        }
        ASSERT_TRUE(killAfter(*child, int(random.bounded(quint32(std::max<qint64>(1, cycle.elapsed()))))));
        ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << "the child ended on its own";
        midSave += QDir(data).entryList(QDir::Files | QDir::Hidden).size() != namedPictures(path).size();

        auto coordinator = std::make_shared<PersistentStoreCoordinator>(testModel());
        Error error;
        auto *store =
            static_cast<SqliteStore *>(coordinator->addSqliteStore(path, smallExternalData(), &error));
        ASSERT_TRUE(store) << error.toString().toStdString();
        ASSERT_EQ(store->unreferencedFilesMoved(), 0);
        QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.sort();
        ASSERT_EQ(files, namedPictures(path));
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(SqliteStore::UnreferencedFilesFolderName)));
    // The kills did land inside saves, files placed and not yet committed.
    EXPECT_GT(midSave, 15);
}
