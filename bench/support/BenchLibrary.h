#pragma once

// A saved library of the program's own model for benchmarks that measure
// work on a realistic library, shared by the benchmarks of one process.
//
//     const lk::bench::BenchLibrary &library = lk::bench::BenchLibrary::shared();
//     lk::bench::OpenedLibrary opened = library.open();          // fresh coordinator + context
//     sqlite3_open_v2(library.storePath() ..., SQLITE_OPEN_READONLY ...);  // a raw baseline
//
// shared() builds "Data.sqlite" in a temporary folder the first time it is
// called (LK_BENCH_NOTES notes, default 100,000; about a minute in Release)
// and removes it at exit; withNoteCount(n) does the same with n notes. The
// library holds, as the program itself writes them:
//  - 100 manual cases ("Case 1" ...), each with a long-term study scheduler;
//  - the notes, note i in case i % 100 at order index i / 100 through a
//    primary LKNoteOccurrence, created over the two years before the build
//    (creation dates out of insertion order), 3 % flagged, 2 % in the trash;
//  - two facets per note (order 0 and 1, both prompts), each with an
//    LKScalableText ("front <i>" / "back <i>");
//  - the four prompt/response pairs (LKFacetPermutation) that two prompt
//    facets give: the two that pair a prompt with no response are
//    scheduled and have an LKLongTermScheduleProgress, so 2 per note;
//  - due dates spread over the 5 days before and 55 days after the build's
//    day, so that about 10 % of the progress records are due today or
//    earlier; the earliest overdue pair of a note (due before today) is
//    marked isDueForStudy, as yesterday's daily update left it, so today's
//    update still has the pairs due today to mark;
//  - one LKStudyEvent for every fourth scheduled pair (4 in 5 correct), with
//    the pair's mostRecentlyStudiedDate and the note's response counts to
//    match;
//  - an image LKMediaFile on the first facet of each of the first 1,000
//    notes, its 50 KB of data kept as a file in the store's external data
//    folder (".Data_SUPPORT/_EXTERNAL_DATA" beside "Data.sqlite").
// The same LK_BENCH_NOTES always gives the same library apart from unique
// ids and the dates, which are relative to builtAt().
//
// LK_BENCH_KEEP_LIBRARIES=<folder> keeps each library built in
// <folder>/<note count>/ and uses it again in later runs of the same UTC
// day (a profile of the half-million-note library then starts in seconds,
// not minutes). A benchmark that writes into the shared file itself would
// change it for the next run: those copy it first.

#include "foundation/Calendar.h"
#include "foundation/Error.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SqliteStore.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include "support/BenchEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace lk::bench {

// A library opened afresh: its own coordinator (the SQLite store, plus an
// in-memory store for objects that never reach the file, such as the
// standard smart cases) and one context on it. Destroy the context first
// (the member order does so).
struct OpenedLibrary
{
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};

class BenchLibrary
{
public:
    static constexpr int CaseCount = 100;
    static constexpr int DefaultNoteCount = 100000;
    static constexpr int MediaFileCount = 1000;
    static constexpr int MediaFileSize = 50 * 1024;

    // The library of this process, built on first use. Aborts with a
    // message when it cannot be built (a benchmark without its data has
    // nothing to say).
    static const BenchLibrary &shared() { return withNoteCount(requestedNoteCount()); }

    // The library of this process with the given number of notes, built on
    // first use (a benchmark whose measure needs a size of its own).
    static const BenchLibrary &withNoteCount(int noteCount)
    {
        static std::map<int, std::unique_ptr<const BenchLibrary>> libraries;
        std::unique_ptr<const BenchLibrary> &library = libraries[noteCount];
        if (!library)
            library.reset(new BenchLibrary(noteCount));
        return *library;
    }

    // LK_BENCH_NOTES, or 100,000.
    static int requestedNoteCount()
    {
        const int n = qEnvironmentVariableIntValue("LK_BENCH_NOTES");
        return n > 0 ? n : DefaultNoteCount;
    }

    // The SQLite file, for raw baselines (open it read-only).
    QString storePath() const { return QDir(m_path).filePath(QStringLiteral("Data.sqlite")); }
    // The folder that holds the store and its external data folder.
    QString folderPath() const { return m_path; }
    QString externalDataPath() const
    {
        return QDir(m_path).filePath(QStringLiteral(".Data_SUPPORT/_EXTERNAL_DATA"));
    }
    int noteCount() const { return m_noteCount; }
    // The moment the dates were spread around (UTC); "today" is its day.
    QDateTime builtAt() const { return m_builtAt; }
    std::shared_ptr<const ManagedObjectModel> model() const { return m_model; }

    // A new coordinator on the file and a new context of the given type on
    // it, in the benchmarks' environment, with nothing loaded yet. A MainQueue context must be made, used and
    // destroyed on the main thread.
    OpenedLibrary open(
        ManagedObjectContext::ConcurrencyType type = ManagedObjectContext::ConcurrencyType::Confinement) const
    {
        OpenedLibrary opened;
        opened.coordinator = std::make_shared<PersistentStoreCoordinator>(m_model);
        Error error;
        if (!opened.coordinator->addSqliteStore(storePath(), &error))
            fail("cannot open the benchmark library", error);
        opened.coordinator->addInMemoryStore();
        opened.context =
            std::make_unique<ManagedObjectContext>(type, opened.coordinator, &bench::environment());
        return opened;
    }

private:
    explicit BenchLibrary(int noteCount) : m_noteCount(noteCount), m_builtAt(QDateTime::currentDateTimeUtc())
    {
        registerLibraryEntityClasses();
        registerStandardValueTransformers();
        Error error;
        m_model =
            ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"), &error);
        if (!m_model)
            fail("cannot load the data model", error);
        if (!m_folder.isValid())
            fail("cannot make a temporary folder", Error());
        m_path = m_folder.path();
        if (const QString kept = qEnvironmentVariable("LK_BENCH_KEEP_LIBRARIES"); !kept.isEmpty()) {
            m_path = QDir(kept).filePath(QString::number(noteCount));
            if (reuseKept())
                return;
            QDir(m_path).removeRecursively();
            QDir().mkpath(m_path);
        }
        build();
        if (m_path != m_folder.path()) {
            QFile stamp(QDir(m_path).filePath(QStringLiteral("builtAt")));
            if (stamp.open(QIODevice::WriteOnly))
                stamp.write(m_builtAt.toString(Qt::ISODateWithMs).toUtf8());
        }
    }

    // A kept library of today, with its build time; false when there is none.
    bool reuseKept()
    {
        QFile stamp(QDir(m_path).filePath(QStringLiteral("builtAt")));
        if (!stamp.open(QIODevice::ReadOnly) || !QFile::exists(storePath()))
            return false;
        const QDateTime builtAt =
            QDateTime::fromString(QString::fromUtf8(stamp.readAll()), Qt::ISODateWithMs);
        if (!builtAt.isValid() || builtAt.date() != m_builtAt.date())
            return false;
        m_builtAt = builtAt.toUTC();
        return true;
    }

    [[noreturn]] static void fail(const char *what, const Error &error)
    {
        std::fprintf(stderr, "BenchLibrary: %s: %s\n", what, qPrintable(error.toString()));
        std::abort();
    }

    // A fixed-seed generator, so that every run builds the same library.
    struct Random
    {
        quint64 state = 0x2545F4914F6CDD1DULL;
        quint32 next()
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return quint32(state >> 33);
        }
        int below(int n) { return int(next() % quint32(n)); }
    };

    void build()
    {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(m_model);
        Error error;
        // The media data goes to files, as a library's larger media do.
        SqliteStoreOptions options;
        options.externalDataThreshold = MediaFileSize / 2;
        if (!coordinator->addSqliteStore(storePath(), options, &error))
            fail("cannot create the benchmark library", error);
        auto context = std::make_unique<ManagedObjectContext>(coordinator, &bench::environment());

        const Calendar &calendar = Calendar::sharedGregorianCalendar();
        const QDateTime startOfToday = calendar.startOfDayOnDate(m_builtAt);
        constexpr qint64 day = 86400;
        constexpr qint64 twoYears = 730 * day;

        std::vector<ObjectID> caseIds;
        for (int c = 0; c < CaseCount; ++c) {
            auto *manualCase = context->insert<LKManualCase>(LKManualCase::EntityName);
            manualCase->setTitle(QStringLiteral("Case %1").arg(c + 1));
            manualCase->setOrderIndex(c);
            manualCase->setCreationDate(m_builtAt.addSecs(-twoYears - day));
            auto *scheduler = context->insert<LKStudyScheduler>(LKLongTermStudyScheduler::EntityName);
            scheduler->setManualCase(manualCase);
        }
        save(*context);
        {
            const QList<ManagedObject *> cases = context->executeFetchRequest(FetchRequest(
                LKManualCase::EntityName, nullptr, {SortDescriptor(LKCase::OrderIndexKey, true)}));
            for (ManagedObject *c : cases)
                caseIds.push_back(c->objectID());
        }

        // Saved in slices so that memory stays flat; each slice starts from
        // an empty context.
        constexpr int slice = 10000;
        Random random;
        for (int first = 0; first < m_noteCount; first += slice) {
            context->reset();
            std::vector<LKManualCase *> cases;
            for (const ObjectID &id : caseIds)
                cases.push_back(dynamic_cast<LKManualCase *>(context->objectWithID(id)));
            const int end = std::min(m_noteCount, first + slice);
            for (int i = first; i < end; ++i)
                insertNote(*context, i, cases.at(size_t(i % CaseCount)), startOfToday, random);
            save(*context);
        }
    }

    void insertNote(ManagedObjectContext &context, int i, LKManualCase *manualCase,
                    const QDateTime &startOfToday, Random &random) const
    {
        constexpr qint64 day = 86400;
        constexpr qint64 twoYears = 730 * day;
        // Spread over two years, out of insertion order.
        const qint64 age = (qint64(i) * 7919 % m_noteCount) * twoYears / m_noteCount;
        const QDateTime created = m_builtAt.addSecs(-age - 3600);

        auto *note = context.insert<LKNote>(LKNote::EntityName);
        note->setCreationDate(created);
        note->setLastModifiedDate(created);
        note->setIsFlagged(random.below(100) < 3);
        note->setIsTrash(random.below(100) < 2);

        LKNoteFacet *facets[2];
        for (int f = 0; f < 2; ++f) {
            auto *facet = context.insert<LKNoteFacet>(LKNoteFacet::EntityName);
            facet->setOrderIndex(f);
            auto *text = context.insert<LKScalableText>(LKScalableText::EntityName);
            const QString plain =
                QStringLiteral("%1 %2").arg(f == 0 ? QLatin1String("front") : QLatin1String("back")).arg(i);
            text->setPlainString(plain);
            text->setHtmlString(QStringLiteral("<p>%1</p>").arg(plain));
            facet->setScalableText(text);
            facet->setNote(note);
            facets[f] = facet;
        }
        if (i < MediaFileCount) {
            auto *media = context.insert<LKMediaFile>(LKMediaFile::EntityName);
            // A generator of its own, so the rest of the library stays as
            // it was built before the media were added.
            Random bytes{quint64(i) * 0x9E3779B97F4A7C15ULL + 1};
            QByteArray data(MediaFileSize, Qt::Uninitialized);
            for (int b = 0; b < MediaFileSize; ++b)
                data[b] = char(bytes.next() >> 24);
            media->setData(data);
            media->setType(QStringLiteral("image"));
            facets[0]->setImageMediaFile(media);
        }

        auto *occurrence = context.insert<LKNoteOccurrence>(LKNoteOccurrence::EntityName);
        occurrence->setCreationDate(created);
        occurrence->setOrderIndex(i / CaseCount);
        occurrence->setManualCaseIsPrimary(true);
        occurrence->setNote(note);
        occurrence->setManualCase(manualCase);

        int responses = 0, correct = 0;
        bool newestWasWrong = false;
        QDateTime newestEvent;
        bool markedDue = false;
        for (int p = 0; p < 2; ++p) {
            LKNoteFacet *prompt = facets[p];
            // Prompt against the other facet: listed, not scheduled.
            auto *listed = context.insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
            listed->setPromptFacet(prompt);
            listed->setResponseFacet(facets[1 - p]);
            listed->setNote(note);

            auto *pair = context.insert<LKFacetPermutation>(LKFacetPermutation::EntityName);
            pair->setPromptFacet(prompt);
            pair->setCanBeScheduled(true);
            pair->setNote(note);

            // 6 of every 60 due days lie on or before today.
            const qint64 dueDay = random.below(60) - 5;
            const QDateTime due = startOfToday.addSecs(dueDay * day + random.below(int(day)));
            const int interval = 1 + random.below(30);
            auto *progress =
                context.insert<LKLongTermScheduleProgress>(LKLongTermScheduleProgress::EntityName);
            progress->setIntervalIndex(1 + interval / 6);
            progress->setLengthOfCurrentInterval(interval);
            progress->setEaseFactor(2.5);
            const QDateTime changed = std::max(created, due.addSecs(-interval * day));
            progress->setLastScheduleChangeDate(changed);
            progress->setDueDate(due);
            if (!markedDue && due < startOfToday) {
                progress->setIsDueForStudy(true);
                markedDue = true;
            }
            pair->setScheduleProgress(progress);

            if (random.below(4) == 0) {
                auto *event = context.insert<LKStudyEvent>(LKStudyEvent::EntityName);
                const bool right = random.below(5) != 0;
                event->setDate(changed);
                event->setAnsweredCorrectly(right);
                event->setFacetPermutation(pair);
                pair->setMostRecentlyStudiedDate(changed);
                ++responses;
                correct += right ? 1 : 0;
                if (!newestEvent.isValid() || changed > newestEvent) {
                    newestEvent = changed;
                    newestWasWrong = !right;
                }
            }
        }
        if (responses > 0) {
            note->setNumberOfResponses(responses);
            note->setNumberOfCorrectResponses(correct);
            note->setNumberOfIncorrectResponses(responses - correct);
            note->setNumberOfConsecutiveCorrectResponses(newestWasWrong ? 0 : 1);
            note->setNumberOfConsecutiveIncorrectResponses(newestWasWrong ? 1 : 0);
        }
    }

    static void save(ManagedObjectContext &context)
    {
        Error error;
        if (!context.save(&error))
            fail("cannot save the benchmark library", error);
    }

    QTemporaryDir m_folder;
    QString m_path;
    int m_noteCount;
    QDateTime m_builtAt;
    std::shared_ptr<const ManagedObjectModel> m_model;
};

} // namespace lk::bench
