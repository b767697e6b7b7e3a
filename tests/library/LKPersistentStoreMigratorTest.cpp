/*
 * Runs the store migrator on a small real library and compares the copy with its source. The
 * fixture writes and closes the library, then begins a migration that is still open when a test
 * body starts. A test copies entities by name, may first snip relationships so that copying does
 * not spread along them, and may stitch them again once both ends exist in the destination. Counts
 * come from the migrator's source and destination contexts, so they need a migration in progress.
 */
#include "support/library/LibraryFixture.h"

#include "library/LKPersistentStoreMigrator.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

namespace lk::librarytest {
namespace {

// A source store of a manual case with three notes (two facets each, every
// note filed in the case and tagged), copied into a destination file.
class StoreMigrator : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // A fatal failure inside openLibrary() leaves only that function; the wrapper ends SetUp()
        // as well, before objects are inserted into a library that did not open.
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        auto *aCase = insert<LKManualCase>();
        aCase->setTitle(QStringLiteral("Rivers"));
        auto *tag = insert<LKTag>();
        tag->setLabel(QStringLiteral("geography"));
        QList<LKNote *> notes;
        for (int n = 0; n < 3; ++n) {
            LKNote *note = noteWithFacets(2, QStringLiteral("river %1").arg(n));
            note->setTags({tag});
            notes.append(note);
        }
        aCase->insertNotes(notes, 0);
        library->saveAndSync(false);
        // Path and model are read while the library still exists. The shared model outlives it and
        // serves both the migrator and the copy reopened later.
        sourcePath = library->dataFile();
        model = library->managedObjectModel();
        library.reset();
        // Runs the main queue work posted so far, so that none of it is left to run in the middle
        // of a migration.
        runMainQueue();
        destinationPath = QDir(environment->paths().homeDirectory()).filePath(QStringLiteral("Copy.sqlite"));
        migrator = std::make_unique<LKPersistentStoreMigrator>(model, sourcePath, destinationPath, *environment);
        migrator->beginMigration();
    }
    void TearDown() override
    {
        // The migrator was built with the environment of the base fixture, so it goes before the
        // base class tears down.
        migrator.reset();
        LibraryFixture::TearDown();
    }
    qint64 destinationCount(const QString &entity)
    {
        return countOf(entity, migrator->destinationContext());
    }
    // Counts the saves of the current destination context while work runs. The observer refers to
    // the local counter and is therefore removed before returning.
    int destinationSaves(const std::function<void()> &work)
    {
        int saves = 0;
        const ObserverToken token = environment->notificationCenter().addObserver(
            ManagedObjectContext::DidSaveNotification, migrator->destinationContext(),
            [&](const Notification &) { ++saves; });
        work();
        environment->notificationCenter().removeObserver(token);
        return saves;
    }

    QString sourcePath;
    QString destinationPath;
    std::shared_ptr<const ManagedObjectModel> model;
    std::unique_ptr<LKPersistentStoreMigrator> migrator;
};

TEST_F(StoreMigrator, AGraphWithCyclesIsCopiedOnceWithItsRelationships)
{
    // Case -> occurrences -> notes -> facets, tags -> notes: every pair is a cycle.
    ASSERT_TRUE(migrator->migrateEntityWithName(LKManualCase::EntityName, 0, true));
    // The expected numbers come from the source store itself: a shortfall means a relationship was
    // not followed, an excess that an object was copied again along a cycle.
    const char *entities[] = {"LKManualCase", "LKNoteOccurrence", "LKNote", "LKNoteFacet", "LKScalableText", "LKTag"};
    for (const char *entity : entities)
        EXPECT_EQ(destinationCount(QString::fromLatin1(entity)), countOf(QString::fromLatin1(entity),
                                                                        migrator->sourceContext()))
            << entity;
    ASSERT_TRUE(migrator->migrateEntityWithName(LKNote::EntityName, 0, true));
    EXPECT_EQ(destinationCount(LKNote::EntityName), 3) << "a note copied as part of its case is not copied again";
    // Ended before the file is opened again, so that the checks read what reached the disk and not
    // objects held by the destination context.
    migrator->endMigration();

    // The copy is a library of its own.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addSqliteStore(destinationPath));
    ManagedObjectContext copy(coordinator, environment.get());
    const QList<ManagedObject *> cases = copy.executeFetchRequest(FetchRequest(LKManualCase::EntityName));
    ASSERT_EQ(cases.size(), 1);
    auto *aCase = static_cast<LKManualCase *>(cases.first());
    EXPECT_EQ(aCase->title(), QStringLiteral("Rivers"));
    QStringList texts;
    for (LKNoteOccurrence *occurrence : aCase->noteOccurrences()) {
        EXPECT_EQ(occurrence->note()->tags().size(), 1);
        for (LKNoteFacet *facet : occurrence->note()->noteFacets())
            texts.append(facet->scalableText()->plainString());
    }
    texts.sort();
    EXPECT_EQ(texts.size(), 6);
    EXPECT_EQ(texts.first(), QStringLiteral("river 0 side 0"));
}

// With three roots, batch size 2 saves after the second note and again for the one left over; size
// 1 saves three times with no extra save at the end.
TEST_F(StoreMigrator, ABatchSizeSavesEveryBatchAndZeroOnlyAtTheEnd)
{
    struct Case
    {
        unsigned batchSize;
        bool save;
        int expectedSaves;
    };
    // Three notes, migrated as roots one after another.
    const Case cases[] = {{0, true, 1}, {2, true, 2}, {1, true, 3}, {2, false, 0}};
    for (const Case &c : cases) {
        // The first pass ends the migration begun in SetUp(). The file is deleted between end and
        // begin, so each count of 3 comes from one pass alone, and the snips are made anew for
        // each migration.
        migrator->endMigration();
        QFile::remove(destinationPath);
        migrator->beginMigration();
        // Each note alone, with its facets and their texts.
        for (const char *relationship : {"noteOccurrences", "tags", "facetPermutations"})
            migrator->snipRelationship(QString::fromLatin1(relationship), LKNote::EntityName);
        migrator->snipRelationship(QStringLiteral("noteFacetRole"), LKNoteFacet::EntityName);
        // ASSERT_TRUE needs a function returning void, which the lambda is. A failure leaves just
        // the lambda, and the save count is still checked.
        const int saves = destinationSaves(
            [&] { ASSERT_TRUE(migrator->migrateEntityWithName(LKNote::EntityName, c.batchSize, c.save)); });
        EXPECT_EQ(saves, c.expectedSaves) << "batch size " << c.batchSize;
        // Holds for the pass without saves too, since the context also counts objects not yet
        // saved.
        EXPECT_EQ(destinationCount(LKNote::EntityName), 3);
    }
}

TEST_F(StoreMigrator, ASnippedRelationshipIsEmptyUntilStitched)
{
    // Both directions are cut: with one left, copying notes would bring their tags along, or
    // copying tags would fill the notes' side.
    migrator->snipRelationship(QStringLiteral("tags"), LKNote::EntityName);
    migrator->snipRelationship(QStringLiteral("notes"), LKTag::EntityName);
    ASSERT_TRUE(migrator->migrateEntityWithName(LKNote::EntityName, 0, true));

    Error error;
    EXPECT_FALSE(migrator->stitchRelationship(QStringLiteral("notes"), LKTag::EntityName, true, &error))
        << "no tag was copied yet";
    EXPECT_EQ(error.domain(), LKLibrary::ErrorDomain);
    EXPECT_EQ(error.code(), LKLibrary::MigrationObjectMissingError);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not locate object during migration."));

    ASSERT_TRUE(migrator->migrateEntityWithName(LKTag::EntityName, 0, true));
    for (ManagedObject *note : migrator->destinationContext()->executeFetchRequest(FetchRequest(LKNote::EntityName)))
        EXPECT_TRUE(static_cast<LKNote *>(note)->tags().isEmpty());
    // Both ends exist now, three notes and one tag, so stitching links them without copying: the
    // tag count stays 1.
    ASSERT_TRUE(migrator->stitchRelationship(QStringLiteral("tags"), LKNote::EntityName, true, &error))
        << error.toString().toStdString();
    for (ManagedObject *note : migrator->destinationContext()->executeFetchRequest(FetchRequest(LKNote::EntityName)))
        EXPECT_EQ(static_cast<LKNote *>(note)->tags().size(), 1);
    EXPECT_EQ(destinationCount(LKTag::EntityName), 1);
}

TEST_F(StoreMigrator, AStoreThatCannotBeOpenedRaises)
{
    migrator->endMigration();
    // Model and destination are the valid ones, which leaves the absent source as the reason for
    // the exception.
    LKPersistentStoreMigrator missing(model, destinationPath + QStringLiteral(".absent"), destinationPath,
                                      *environment);
    EXPECT_THROW(missing.beginMigration(), LKException) << "the source is opened read-only and must exist";
}

} // namespace
} // namespace lk::librarytest
