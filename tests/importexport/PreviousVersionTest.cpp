/*
 * Imports stores built by OldStoreWriter into an open library and checks the cases, notes,
 * schedules and media that come out. The fixture puts one case with one note into the library
 * beforehand, so tests can tell what was there from what was imported. The tests of failing,
 * cancelled or hostile imports share one pattern: count notes and cases, run the import, then
 * expect the same counts, the same undo manager, the right error and an empty temporary directory.
 * Most tests call the importer directly, while two go through the import view controller as the
 * first-start migration does.
 */
#include "importexport/LKImporterRegistry.h"
#include "importexport/previousversion/LKLarkspanOneImporter.h"
#include "importexport/sheets/LKImportViewController.h"

#include "OldStoreWriter.h"

#include "foundation/MainExecutor.h"
#include "foundation/PropertyList.h"
#include "foundation/UndoManager.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/graphics/MediaProbe.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKLongTermScheduleProgress.h"
#include "study/scheduling/LKLongTermStudyScheduler.h"
#include "study/scheduling/LKRegularStudyScheduler.h"
#include "support/library/LibraryFixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lk::importexporttest {
namespace {

using librarytest::LibraryFixture;

// Seconds from 2001-01-01 of a UTC date.
double oldDate(int year, int month, int day)
{
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC. The time is noon, so oldDate(2001, 1, 2)
    // is 86400 + 43200 = 129600.
    return double(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC).toSecsSinceEpoch() - 978307200);
}

// Undoes oldDate(). Fractions of a second are cut off, which loses nothing for the whole seconds
// oldDate() returns.
QDateTime fromOld(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds) + 978307200, Qt::UTC);
}

// A facet without a role gives a text no role in these tests has, so a comparison fails with a
// readable message instead of a crash.
QString roleOf(const LKNoteFacet *facet)
{
    return facet->noteFacetRole() ? facet->noteFacetRole()->lowercaseTitle() : QStringLiteral("(none)");
}

QString textOf(const LKNoteFacet *facet)
{
    return facet->scalableText() ? facet->scalableText()->plainString() : QString();
}

// Old stores lie in a folder of their own, apart from the directories of the test environment, so
// leftovers() lists only what the import itself put into the temporary directory.
class PreviousVersionImport : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        // The built-in roles the old sides map onto.
        for (const char *title : {"prompt", "response", "note", "first side", "second side"})
            LKNoteFacetRole::defaultNoteFacetRoleWithTitle(QString::fromLatin1(title), context());
        // Holds order index 0, so imported top-level cases are expected from 1 on. The cleanup
        // loops below also use this case to tell the kept note from imported ones.
        existing = stack(QStringLiteral("Existing"));
        existing->setOrderIndex(0);
        noteWithFacets(1, QStringLiteral("kept"))->addToManualCase(existing);
        // Attached only after the existing case and note are made, so their creation is not
        // recorded in it and canUndo() can answer for the import alone.
        undo = std::make_unique<UndoManager>(environment->notificationCenter(), &environment->scheduler());
        context()->setUndoManager(undo.get());
        library->saveAndSync(false);
    }
    void TearDown() override
    {
        // The undo manager belongs to the fixture and is destroyed after this method, so the
        // context must let go of it first. The library may be null when SetUp() stopped early.
        if (library)
            context()->setUndoManager(nullptr);
        LibraryFixture::TearDown();
    }

    // Picks the importer by the file's suffix, as the registry would for a user's file, so the
    // name a test gives its store also decides whether it is read as a library or as an archive.
    bool import(const QString &path, Error *error = nullptr, bool migrating = false,
                QList<double> *progress = nullptr)
    {
        std::unique_ptr<LKImporter> importer =
            LKImporterRegistry::standard().importerForFileType(QFileInfo(path).suffix());
        EXPECT_TRUE(dynamic_cast<LKLarkspanOneImporter *>(importer.get()));
        if (!importer)
            return false;
        // The importer's settings have to be in place before importFromPath(), which does the
        // whole import in one call.
        importer->setMigratingLibrary(migrating);
        if (progress)
            importer->setImportProgressBlock([progress](double f) { progress->append(f); });
        return importer->importFromPath(path, library.get(), error);
    }

    QString file(const QString &name) const { return temp.filePath(name); }

    void writePreferences(const QString &name, const QVariantMap &values)
    {
        const QString folder = environment->paths().configDirectory();
        QDir().mkpath(folder);
        ASSERT_TRUE(PropertyList::writeFile(values, QDir(folder).filePath(name), PropertyList::Format::Xml));
    }

    // Looks at top-level cases only: "Spanish" inside "Languages" gives null. With equal titles
    // the first one found wins.
    LKCase *rootTitled(const QString &title)
    {
        for (LKCase *root : LKCase::rootUserCasesInManagedObjectContext(context())) {
            if (root->title() == title)
                return root;
        }
        return nullptr;
    }

    // Compares the whole text of each side, so a note is found by its answer as well as by its
    // prompt. Tests that import twice must remove the first import's notes, or this could return
    // one of those.
    LKNote *noteWithText(const QString &text)
    {
        for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKNote::EntityName))) {
            auto *note = static_cast<LKNote *>(object);
            for (LKNoteFacet *facet : note->orderedNoteFacets()) {
                if (textOf(facet) == text)
                    return note;
            }
        }
        return nullptr;
    }

    QStringList leftovers() const
    {
        return QDir(environment->paths().temporaryDirectory())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // An old store with a group holding a manual collection and another
    // group, a top-level collection of an unknown schedule, and items of
    // every kind the mapping tells apart.
    OldStoreWriter typicalStore()
    {
        // Schedules and groups come before the rows that refer to them, because add() returns the
        // key a reference needs.
        OldStoreWriter w;
        const qint64 weekly = w.add("LearningSchedule", {{"uniqueId", "WeeklySchedule"}});
        const qint64 custom = w.add("LearningSchedule", {{"uniqueId", "MySchedule"}});
        const qint64 standard = w.add("LearningSchedule", {{"uniqueId", "StandardSchedule"}});
        const qint64 languages = w.add("CollectionGroup", {{"name", "Languages"},
                                                           {"syncWithTouchDevice", true},
                                                           {"uniqueId", "old-group-1"},
                                                           {"creationDate", oldDate(2009, 3, 1)}});
        w.add("CollectionGroup", {{"name", "Archive"}}, {{"group", languages}});
        // Kept in the fixture so that tests can add more items to this collection. It is valid
        // only after typicalStore() has run and only in the writer it returned.
        spanish =
            w.add("ManualKnowledgeCollection",
                  {{"name", "Spanish"}, {"overridesLearningSchedule", true}, {"uniqueId", "old-case-1"}},
                  {{"group", languages}, {"learningSchedule", weekly}});
        // Its own override makes the item inside reversible although the item says nothing about
        // it, and its schedule is the one expected to give the long-term mode.
        const qint64 odd = w.add("ManualKnowledgeCollection",
                                 {{"name", "Odd"},
                                  {"overridesLearningSchedule", true},
                                  {"overridesReversibility", true},
                                  {"reversible", true}},
                                 {{"learningSchedule", standard}});
        // Overrides nothing, so its schedule can only come from the old preferences.
        w.add("ManualKnowledgeCollection", {{"name", "Basics"}});
        w.add("ManualKnowledgeCollection", {{"name", "Unknown"}, {"overridesLearningSchedule", true}},
              {{"learningSchedule", custom}});
        // The prompt is only white space, so this item should become a note with a single side.
        w.add("KnowledgeItem",
              {{"textContent", "only a remark"}, {"prompt", "   \n"}, {"creationDate", oldDate(2010, 1, 2)}},
              {{"knowledgeCollection", spanish}});
        // The two schedule dates are 30 days apart, the interval the long-term scheduler is asked
        // about later.
        w.add("KnowledgeItem",
              {{"prompt", "uno"},
               {"textContent", "one"},
               {"uniqueId", "old-item-2"},
               {"creationDate", oldDate(2010, 1, 1)},
               {"lastScheduledDate", oldDate(2011, 5, 1)},
               {"nextDisplayDate", oldDate(2011, 5, 31)}},
              {{"knowledgeCollection", odd}});
        // Has a collection and is trash at the same time, to show which of the two decides where
        // the note goes.
        w.add("KnowledgeItem",
              {{"prompt", "dos"},
               {"textContent", "two"},
               {"isTrash", true},
               {"creationDate", oldDate(2010, 1, 3)}},
              {{"knowledgeCollection", spanish}});
        // The tags tell the two text modes apart: read as HTML the answer is "three", read as
        // plain text the tags stay.
        w.add("KnowledgeItem",
              {{"prompt", "tres"}, {"textContent", "<b>three</b>"}, {"creationDate", oldDate(2010, 1, 4)}},
              {{"knowledgeCollection", spanish}});
        return w;
    }

    QTemporaryDir temp;
    std::unique_ptr<UndoManager> undo;
    LKManualCase *existing = nullptr;
    qint64 spanish = 0;
};

TEST_F(PreviousVersionImport, ALibraryBecomesCasesNotesAndSchedules)
{
    // The two keys act on different rows: the first makes texts HTML, which "tres" shows, the
    // second gives the default schedule, which only "Basics" takes up.
    writePreferences(QStringLiteral("com.tarnwick.larkspan.mac.plist"),
                     {{"AllowXMLTagsInNote", true}, {"learningScheduleUniqueId", "DailySchedule"}});
    ASSERT_TRUE(typicalStore().writeLibrary(file("Library.larkspanlib")));
    QList<double> progress;
    Error error;
    ASSERT_TRUE(import(file("Library.larkspanlib"), &error, false, &progress))
        << error.toString().toStdString();
    // The list must not be empty here: first() and last() need at least one report.
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(context()->undoManager(), undo.get()) << "the undo manager comes back";
    EXPECT_FALSE(undo->canUndo()) << "the import leaves nothing to undo";

    // Cases: the top level follows the existing case, collections first,
    // each group by title; a collection's children sorted by title.
    const QList<LKCase *> roots = LKCase::rootUserCasesInManagedObjectContext(context());
    // The fetch may return the roots in any order, so index and title are joined into one text and
    // sorted. All indexes have one digit, so sorting as text agrees with sorting by number.
    QStringList order;
    for (LKCase *root : roots)
        order.append(QStringLiteral("%1:%2").arg(root->orderIndex()).arg(root->title()));
    order.sort();
    EXPECT_EQ(order, (QStringList{"0:Existing", "1:Languages", "2:Basics", "3:Odd", "4:Unknown"}));
    auto *languages = dynamic_cast<LKCollectionCase *>(rootTitled("Languages"));
    ASSERT_TRUE(languages);
    EXPECT_TRUE(languages->includeInWiFiSync());
    EXPECT_EQ(languages->uniqueId(), QStringLiteral("old-group-1"));
    EXPECT_EQ(languages->creationDate(), fromOld(oldDate(2009, 3, 1)));
    // "Archive" is a group and "Spanish" a manual collection. Inside a group both kinds are sorted
    // together by title.
    QStringList children;
    for (LKCase *child : languages->orderedCases())
        children.append(child->title());
    EXPECT_EQ(children, (QStringList{"Archive", "Spanish"}));

    // Schedulers: the case's own, the preferences' default, or unchanged.
    auto *spanishCase = dynamic_cast<LKManualCase *>(languages->orderedCases().value(1));
    // value(1) gives null when the list is shorter, so a wrong list ends the test here instead of
    // crashing it.
    ASSERT_TRUE(spanishCase);
    auto *weekly = dynamic_cast<LKRegularStudyScheduler *>(spanishCase->studyScheduler());
    ASSERT_TRUE(weekly);
    // Comes from WeeklySchedule, which the collection names itself and which wins over the daily
    // default in the preferences.
    EXPECT_EQ(weekly->timePeriodInDays(), 7.0);
    auto *daily = dynamic_cast<LKRegularStudyScheduler *>(
        static_cast<LKManualCase *>(rootTitled("Basics"))->studyScheduler());
    ASSERT_TRUE(daily) << "the old preferences' default schedule";
    EXPECT_EQ(daily->timePeriodInDays(), 1.0);
    auto *oddCase = static_cast<LKManualCase *>(rootTitled("Odd"));
    EXPECT_EQ(oddCase->studyMode(), int(LKStudyScheduler::LongTermStudyMode));
    // Compared with a newly made case rather than a fixed number, so the test holds whatever mode
    // new cases start with.
    EXPECT_EQ(static_cast<LKManualCase *>(rootTitled("Unknown"))->studyMode(),
              stack(QStringLiteral("fresh"))->studyMode())
        << "an unknown schedule keeps the scheduler the case was made with";

    // Notes.
    LKNote *remark = noteWithText(QStringLiteral("only a remark"));
    ASSERT_TRUE(remark);
    ASSERT_EQ(remark->orderedNoteFacets().size(), 1) << "a blank prompt makes no prompt side";
    EXPECT_EQ(roleOf(remark->orderedNoteFacets().first()), QStringLiteral("note"));
    EXPECT_TRUE(remark->wasInLastImport());

    LKNote *uno = noteWithText(QStringLiteral("uno"));
    ASSERT_TRUE(uno);
    // Reversibility shows in two ways: the sides get the roles "first side" and "second side"
    // instead of "prompt" and "response", and both sides can be asked.
    ASSERT_EQ(uno->orderedNoteFacets().size(), 2);
    EXPECT_EQ(roleOf(uno->orderedNoteFacets().at(0)), QStringLiteral("first side"));
    EXPECT_EQ(roleOf(uno->orderedNoteFacets().at(1)), QStringLiteral("second side"));
    EXPECT_TRUE(uno->orderedNoteFacets().at(0)->canBePrompt());
    EXPECT_TRUE(uno->orderedNoteFacets().at(1)->canBePrompt()) << "reversible through its collection";
    EXPECT_EQ(uno->uniqueId(), QStringLiteral("old-item-2"));
    EXPECT_EQ(uno->creationDate(), fromOld(oldDate(2010, 1, 1)));
    EXPECT_EQ(uno->primaryManualCase(), oddCase);

    LKNote *dos = noteWithText(QStringLiteral("dos"));
    ASSERT_TRUE(dos);
    // The trash note is still imported, but into no case, although its row names the Spanish
    // collection.
    EXPECT_TRUE(dos->isTrash());
    EXPECT_TRUE(dos->manualCases().isEmpty());

    LKNote *tres = noteWithText(QStringLiteral("tres"));
    ASSERT_TRUE(tres) << "HTML from the old preferences";
    EXPECT_EQ(textOf(tres->orderedNoteFacets().at(1)), QStringLiteral("three"));
    EXPECT_EQ(roleOf(tres->orderedNoteFacets().at(0)), QStringLiteral("prompt"));
    EXPECT_EQ(roleOf(tres->orderedNoteFacets().at(1)), QStringLiteral("response"));
    // "Spanish" sets no reversibility and the preferences hold none, so only the first side can be
    // asked.
    EXPECT_FALSE(tres->orderedNoteFacets().at(1)->canBePrompt());
    QStringList inSpanish;
    for (LKNote *note : spanishCase->orderedNotes())
        inSpanish.append(textOf(note->orderedNoteFacets().first()));
    EXPECT_EQ(inSpanish, (QStringList{"only a remark", "tres"})) << "oldest first, trash left out";

    // The schedule 30 days apart, as the long-term scheduler reads it.
    quint32 index = 0;
    // The expected index and length come from the scheduler's own function for 30 * 86400 =
    // 2,592,000 seconds, so the test needs no change when the table of intervals does.
    quint32 length = 0;
    LKLongTermStudyScheduler::intervalIndex(&index, &length, 30 * 86400.0);
    // Counts the pairs that were checked. Without it the loop would pass even if no pair had any
    // progress of the long-term kind.
    int carried = 0;
    for (LKFacetPermutation *pair : uno->facetPermutations()) {
        auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pair->scheduleProgress());
        if (!progress)
            continue;
        ++carried;
        EXPECT_EQ(progress->dueDate(), fromOld(oldDate(2011, 5, 31)));
        EXPECT_EQ(progress->lastScheduleChangeDate(), fromOld(oldDate(2011, 5, 1)));
        EXPECT_EQ(progress->intervalIndex(), int(index));
        EXPECT_EQ(progress->lengthOfCurrentInterval(), int(length));
    }
    EXPECT_EQ(carried, 2) << "both pairs of the reversible note";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();

    // What was imported is saved with the library.
    library->saveAndSync(false);
    // Opening the library again shows that the notes reached the disk and were not just held by
    // the context.
    reopenLibrary();
    EXPECT_TRUE(noteWithText(QStringLiteral("uno")));
}

TEST_F(PreviousVersionImport, AnArchiveGetsNewIdentitiesAndIgnoresThePreferences)
{
    // Would make the notes reversible if it were read. That "tres" keeps the role "prompt" below
    // shows that an archive leaves the file alone.
    writePreferences(QStringLiteral("com.brevane.larkspan.plist"), {{"reversible", true}});
    ASSERT_TRUE(typicalStore().writeArchive(file("Old.larkspan")));
    Error error;
    ASSERT_TRUE(import(file("Old.larkspan"), &error)) << error.toString().toStdString();
    LKNote *uno = noteWithText(QStringLiteral("uno"));
    ASSERT_TRUE(uno);
    // The same rows as in the library test, where the old id and date were kept. Here both must
    // differ.
    EXPECT_NE(uno->uniqueId(), QStringLiteral("old-item-2"));
    EXPECT_NE(uno->creationDate(), fromOld(oldDate(2010, 1, 1)));
    LKNote *tres = noteWithText(QStringLiteral("tres"));
    ASSERT_TRUE(tres);
    EXPECT_EQ(textOf(tres->orderedNoteFacets().at(1)), QStringLiteral("<b>three</b>")) << "plain text";
    EXPECT_EQ(roleOf(tres->orderedNoteFacets().at(0)), QStringLiteral("prompt")) << "not reversible";
    ASSERT_TRUE(rootTitled("Languages"));
    EXPECT_NE(rootTitled("Languages")->uniqueId(), QStringLiteral("old-group-1"));
}

TEST_F(PreviousVersionImport, PreferencesComeFromTheFirstFileThatHoldsThem)
{
    // One case of the table: the contents of the two possible files and the three defaults
    // expected from them.
    struct Row
    {
        const char *name;
        QVariantMap first;  // com.tarnwick.larkspan.mac.plist; empty: none
        QVariantMap second; // com.brevane.larkspan.plist; empty: none
        bool reversible;
        bool html;
        QString schedule;
    };
    // In the first row the second file's false must not win over the first file's true. In the
    // third the first file exists but holds none of the wanted keys, so the second is used. In the
    // fourth a text stands for a bool and a number for an id, and both are ignored.
    const QList<Row> rows = {
        {"first file",
         {{"reversible", true}, {"AllowXMLTagsInNotes", true}},
         {{"reversible", false}},
         true,
         true,
         {}},
        {"first file, other spelling", {{"AllowXMLTagsInNote", true}}, {}, false, true, {}},
        {"first without keys",
         {{"other", 1}},
         {{"learningScheduleUniqueId", "YearlySchedule"}},
         false,
         false,
         "YearlySchedule"},
        {"wrong types", {{"reversible", "yes"}, {"learningScheduleUniqueId", 7}}, {}, false, false, {}},
        {"none", {}, {}, false, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the files of the row before, which would otherwise still be read in a row that
        // writes none.
        QDir(environment->paths().configDirectory()).removeRecursively();
        if (!row.first.isEmpty())
            writePreferences(QStringLiteral("com.tarnwick.larkspan.mac.plist"), row.first);
        if (!row.second.isEmpty())
            writePreferences(QStringLiteral("com.brevane.larkspan.plist"), row.second);
        LKLarkspanOneImporter importer;
        importer.setDefaultsForFileType(QStringLiteral("larkspanlib"), environment->paths());
        EXPECT_EQ(importer.notesAreReversibleDefault(), row.reversible);
        EXPECT_EQ(importer.textIsHTMLDefault(), row.html);
        EXPECT_EQ(importer.learningScheduleIdDefault(), row.schedule);
        // The same importer object is used again for an archive, so this also shows that values
        // taken over for a library are reset.
        importer.setDefaultsForFileType(QStringLiteral("larkspan"), environment->paths());
        EXPECT_FALSE(importer.notesAreReversibleDefault() || importer.textIsHTMLDefault());
    }
}

TEST_F(PreviousVersionImport, SoundsAndImagesComeAcrossAndDamagedOnesAreLeftOut)
{
    OldStoreWriter w;
    // Exactly one second long, so the duration checked after the import has a known value.
    const qint64 sound =
        w.add("AudioMedia", {{"contentData", archivedSound(silentWav(1.0))}, {"mimeType", "audio/x-wav"}});
    // The sound itself is good and only its type is a path. The note must keep the sound, and the
    // type must not become part of a file name.
    const qint64 hostile =
        w.add("AudioMedia", {{"contentData", archivedSound(silentWav(0.5))}, {"mimeType", "../../../etc/x"}});
    // The unequal sides, 8 by 6, would show up swapped dimensions as well as a wrong picture.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const qint64 image = w.add("ImageMedia", {{"contentData", archivedImage(picture)}});
    // These bytes are no keyed archive at all, while the broken image is a valid archive whose
    // root is plain data instead of an image object. The two fail at different steps of the
    // reading.
    const qint64 brokenSound =
        w.add("AudioMedia", {{"contentData", QByteArray("garbage")}, {"mimeType", "audio/mpeg"}});
    const qint64 brokenImage = w.add("ImageMedia", {{"contentData", archivedSound("not a picture")}});
    const qint64 box = w.add("ManualKnowledgeCollection", {{"name", "Media"}});
    // Puts the sound on the prompt side and the picture on the answer side, so a medium on the
    // wrong side is noticed.
    w.add("KnowledgeItem", {{"prompt", "with media"}, {"textContent", "answer"}},
          {{"knowledgeCollection", box}, {"promptAudioMedia", sound}, {"imageContent", image}});
    w.add("KnowledgeItem", {{"textContent", "odd type"}},
          {{"knowledgeCollection", box}, {"audioMedia", hostile}});
    w.add("KnowledgeItem", {{"prompt", "damaged"}, {"textContent", "still here"}},
          {{"knowledgeCollection", box}, {"promptAudioMedia", brokenSound}, {"imageContent", brokenImage}});
    // Only a damaged medium on the prompt side still makes that side.
    w.add("KnowledgeItem", {{"textContent", "sound only prompt"}},
          {{"knowledgeCollection", box}, {"promptAudioMedia", brokenSound}});

    // The writer keeps its rows, so both formats are written from the same data and must give the
    // same notes.
    for (const QString &name : {QStringLiteral("Media.larkspanlib"), QStringLiteral("Media.larkspan")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(name.endsWith("lib") ? w.writeLibrary(file(name)) : w.writeArchive(file(name)));
        Error error;
        ASSERT_TRUE(import(file(name), &error)) << error.toString().toStdString();

        LKNote *withMedia = noteWithText(QStringLiteral("with media"));
        ASSERT_TRUE(withMedia);
        LKNoteFacet *prompt = withMedia->orderedNoteFacets().at(0);
        ASSERT_TRUE(prompt->hasAudio());
        // Allows 0.05 seconds either way, as the length is measured from the sound and not stored
        // in the old data.
        EXPECT_NEAR(prompt->audioMediaFile()->timeLength(), 1.0, 0.05) << "duration read from the sound";
        LKNoteFacet *other = withMedia->orderedNoteFacets().at(1);
        ASSERT_TRUE(other->hasImage());
        EXPECT_EQ(QImage::fromData(other->imageMediaFile()->data()).size(), picture.size());

        LKNote *odd = noteWithText(QStringLiteral("odd type"));
        ASSERT_TRUE(odd);
        EXPECT_TRUE(odd->orderedNoteFacets().last()->hasAudio()) << "a type that is no name still imports";

        LKNote *damaged = noteWithText(QStringLiteral("damaged"));
        ASSERT_TRUE(damaged);
        // Losing a medium must not cost the note: both sides are still there, and the second keeps
        // its text.
        EXPECT_FALSE(damaged->orderedNoteFacets().at(0)->hasAudio());
        EXPECT_FALSE(damaged->orderedNoteFacets().at(1)->hasImage());
        EXPECT_EQ(textOf(damaged->orderedNoteFacets().at(1)), QStringLiteral("still here"));
        EXPECT_EQ(noteWithText(QStringLiteral("sound only prompt"))->orderedNoteFacets().size(), 2);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();

        // Removes what this round imported. Otherwise noteWithText() could find the notes of the
        // first format during the second round and hide a failure.
        for (LKNote *note : LKNote::allNotesInManagedObjectContext(context())) {
            if (note->primaryManualCase() != existing)
                context()->deleteObject(note);
        }
        context()->processPendingChanges();
    }
}

TEST_F(PreviousVersionImport, MimeTypesBecomeSafeExtensions)
{
    // The pairs are a type and the extension expected for it. Types with a known audio name lose
    // their "audio/" and "x-" parts and their capitals, and short plain names pass through. An
    // unknown type, a path, a blank inside or an overlong name gives an empty extension.
    const QList<std::pair<QString, QString>> rows = {
        {"audio/mpeg", "mp3"},
        {"audio/x-m4a", "m4a"},
        {"AUDIO/WAV", "wav"},
        {"audio/x-aiff", "aiff"},
        {"mp3", "mp3"},
        {"m4a", "m4a"},
        {"", ""},
        {"../../etc/passwd", ""},
        {"audio/unknown", ""},
        {"a b", ""},
        {"/tmp/x", ""},
        {"verylongextension", ""},
    };
    for (const auto &[mime, extension] : rows)
        EXPECT_EQ(LKLarkspanOneImporter::extensionForMimeType(mime), extension) << mime.toStdString();
}

TEST_F(PreviousVersionImport, SchedulesThatMakeNoSenseAreNotCarried)
{
    OldStoreWriter w;
    const qint64 box = w.add("ManualKnowledgeCollection", {{"name", "Dates"}});
    // An invalid variant leaves the key out, so the library column is NULL and the archive has no
    // such attribute. The earlier date is given as lastViewedDate with no lastScheduledDate, so
    // the "sane" item also shows that the viewing date serves as the start of the interval.
    const auto item = [&](const char *text, const QVariant &last, const QVariant &next) {
        QVariantMap values{{"prompt", text}, {"textContent", "x"}};
        if (last.isValid())
            values.insert("lastViewedDate", last);
        if (next.isValid())
            values.insert("nextDisplayDate", next);
        w.add("KnowledgeItem", values, {{"knowledgeCollection", box}});
    };
    // Four ways to be unusable: the next date lies before the last one, it lies 2,922,000 days or
    // about 8000 years after 2001, it is text, or it is absent. Only the last item, with 6 days
    // between its dates, is to be carried over.
    item("backwards", oldDate(2012, 1, 1), oldDate(2011, 12, 1));
    item("year 10000", oldDate(2012, 1, 1), 252460800000.0);
    item("text date", oldDate(2012, 1, 1), QStringLiteral("tomorrow"));
    item("no next", oldDate(2012, 1, 1), QVariant());
    item("sane", oldDate(2012, 1, 1), oldDate(2012, 1, 7));
    for (const QString &name : {QStringLiteral("Dates.larkspanlib"), QStringLiteral("Dates.larkspan")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(name.endsWith("lib") ? w.writeLibrary(file(name)) : w.writeArchive(file(name)));
        ASSERT_TRUE(import(file(name)));
        for (const char *text : {"backwards", "year 10000", "text date", "no next", "sane"}) {
            LKNote *note = noteWithText(QString::fromLatin1(text));
            ASSERT_TRUE(note) << text;
            // Looks for the exact start date, not just for progress of the long-term kind, since a
            // note could have such progress without anything carried over from the old store.
            bool carried = false;
            for (LKFacetPermutation *pair : note->facetPermutations()) {
                if (auto *progress = dynamic_cast<LKLongTermScheduleProgress *>(pair->scheduleProgress()))
                    carried = carried || progress->lastScheduleChangeDate() == fromOld(oldDate(2012, 1, 1));
            }
            // One line covers both directions: "sane" must carry its dates and the other four must
            // not.
            EXPECT_EQ(carried, QByteArray(text) == "sane") << text;
        }
        for (LKNote *note : LKNote::allNotesInManagedObjectContext(context())) {
            if (note->primaryManualCase() != existing)
                context()->deleteObject(note);
        }
        context()->processPendingChanges();
    }
}

TEST_F(PreviousVersionImport, UnreadableStoresFailWithError100AndChangeNothing)
{
    // A valid SQLite file without a single table of the old model, so opening it works and the
    // refusal has to come from looking at its contents.
    const QString sqliteNotOld = file("plain.larkspanlib");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(sqliteNotOld.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    OldStoreWriter w = typicalStore();
    // Has every table except the one for the items. A store like this must fail as a whole and not
    // import its groups and collections alone.
    ASSERT_TRUE(w.writeLibrary(file("noitems.larkspanlib"), {"ZKNOWLEDGEITEM"}));
    QFile text(file("text.larkspanlib"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Long enough that the file is not refused for being short or empty. It lacks SQLite's header.
    text.write(QByteArray(4096, 'x'));
    text.close();
    QDir().mkpath(file("folder.larkspanlib"));
    // Each entity repeats the one before it six times: a is 10 characters, b 60 and c 360. No
    // object refers to them, so the file has to be refused for the declarations alone.
    ASSERT_TRUE(
        w.writeArchive(file("laughs.larkspan"),
                       "<!DOCTYPE database [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>"));
    // Declares an entity that points to a file outside the archive. It too is never referred to in
    // the objects.
    ASSERT_TRUE(w.writeArchive(file("external.larkspan"), "<!DOCTYPE database [<!ENTITY x SYSTEM "
                                                          "\"file:///etc/passwd\">]>"));
    QFile wrongRoot(file("wrongroot.larkspan"));
    ASSERT_TRUE(wrongRoot.open(QIODevice::WriteOnly));
    // Well-formed XML, but with another root element than "database".
    wrongRoot.write("<?xml version=\"1.0\"?><plist><dict/></plist>");
    wrongRoot.close();
    QFile cut(file("cut.larkspan"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Ends in the middle of a start tag, as a copy that was broken off would.
    cut.write("<?xml version=\"1.0\"?><database><object type=\"KNOWLEDGEITEM\" id=\"z1\"><attribute "
              "name=\"prompt\"");
    cut.close();
    QFile reference(file("undeclared.larkspan"));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    // Uses an entity that is declared nowhere, which is an error in the XML itself.
    reference.write("<?xml version=\"1.0\"?><database><object type=\"KNOWLEDGEITEM\" id=\"z1\">"
                    "<attribute name=\"prompt\" type=\"string\">&x;</attribute></object></database>");
    reference.close();

    const qint64 notes = countOf(LKNote::EntityName);
    const qint64 cases = countOf(LKCase::EntityName);
    // "missing.larkspanlib" is the one name that was never created, so a path without a file goes
    // through the same checks.
    for (const char *name :
         {"plain.larkspanlib", "noitems.larkspanlib", "text.larkspanlib", "folder.larkspanlib",
          "missing.larkspanlib", "laughs.larkspan", "external.larkspan", "wrongroot.larkspan", "cut.larkspan",
          "undeclared.larkspan"}) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(import(file(QString::fromLatin1(name)), &error));
        // The same domain, code and text for every cause, so callers can treat an unreadable store
        // as one kind of failure.
        EXPECT_EQ(error.domain(), LKLibrary::ErrorDomain);
        EXPECT_EQ(error.code(), 100);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not import Larkspan data."));
        EXPECT_EQ(countOf(LKNote::EntityName), notes);
        EXPECT_EQ(countOf(LKCase::EntityName), cases);
        // The undo manager must be back even when the import fails, not just after a success.
        EXPECT_EQ(context()->undoManager(), undo.get());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
}

TEST_F(PreviousVersionImport, TheOldLibraryIsOnlyRead)
{
    const QString path = file("Library.larkspanlib");
    ASSERT_TRUE(typicalStore().writeLibrary(path));
    // Owner may only read, so an import that needs to open the file for writing fails here, at
    // least for a user whom permissions bind.
    QFile::setPermissions(path, QFile::ReadOwner);
    const QByteArray before = contentsOf(path);
    ASSERT_TRUE(import(path));
    EXPECT_EQ(contentsOf(path), before);
    // A journal or log beside the file would mean that the old library had been opened in a way
    // that leaves traces in the user's folder.
    EXPECT_FALSE(QFileInfo::exists(path + "-journal") || QFileInfo::exists(path + "-wal"));
}

TEST_F(PreviousVersionImport, NotesStillInTheWriteAheadLogAreRead)
{
    const QString path = file("Library.larkspanlib");
    ASSERT_TRUE(typicalStore().writeLibrary(path, {}, true));
    // Checks the setup: with an empty log the test would pass without showing anything.
    ASSERT_TRUE(QFileInfo(path + "-wal").size() > 0) << "the rows are in the log, not the file";
    // File and log are both remembered, because reading the rows needs the log while neither of
    // the two may change.
    const QByteArray log = contentsOf(path + "-wal");
    const QByteArray main = contentsOf(path);
    ASSERT_TRUE(import(path));
    EXPECT_TRUE(noteWithText(QStringLiteral("uno")));
    EXPECT_EQ(contentsOf(path + "-wal"), log);
    EXPECT_EQ(contentsOf(path), main) << "the log is not checkpointed into the user's file";
}

TEST_F(PreviousVersionImport, AGroupThatIsItsOwnAncestorEndsAtTheTop)
{
    OldStoreWriter w;
    const qint64 a = w.add("CollectionGroup", {{"name", "A"}});
    const qint64 b = w.add("CollectionGroup", {{"name", "B"}}, {{"group", a}});
    // A is created before B exists, so its parent is set afterwards. Now A lies in B and B in A,
    // and "Self" below is the shortest loop of all.
    w.row(a).references.insert("group", b);
    const qint64 self = w.add("CollectionGroup", {{"name", "Self"}});
    w.row(self).references.insert("group", self);
    w.add("ManualKnowledgeCollection", {{"name", "Inside"}}, {{"group", b}});
    ASSERT_TRUE(w.writeLibrary(file("loop.larkspanlib")));
    ASSERT_TRUE(import(file("loop.larkspanlib")));
    for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(LKCase::EntityName))) {
        auto *aCase = static_cast<LKCase *>(object);
        QSet<LKCase *> seen;
        // Climbs from each case to the top and remembers what it passed. The assertion has to end
        // the test at the first repeat, since the climb would never end in a loop.
        for (LKCase *at = aCase; at; at = at->collection()) {
            ASSERT_FALSE(seen.contains(at)) << aCase->title().toStdString() << " is in a loop";
            seen.insert(at);
        }
    }
    // With its reference to itself dropped, the group has no parent left and appears at the top
    // level.
    EXPECT_TRUE(rootTitled("Self"));
}

TEST_F(PreviousVersionImport, AMigrationLeavesTheNotesOutOfTheLastImport)
{
    OldStoreWriter w;
    const qint64 box = w.add("ManualKnowledgeCollection", {{"name", "Box"}});
    // Enough items that the import saves several times on its way, so notes lost or doubled at
    // such a save would change the count of 230.
    for (int i = 0; i < 230; ++i)
        w.add("KnowledgeItem", {{"prompt", QStringLiteral("q%1").arg(i)}, {"textContent", "a"}},
              {{"knowledgeCollection", box}});
    ASSERT_TRUE(w.writeLibrary(file("Library.larkspanlib")));
    QList<double> progress;
    ASSERT_TRUE(import(file("Library.larkspanlib"), nullptr, true, &progress));
    auto *made = dynamic_cast<LKManualCase *>(rootTitled("Box"));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->orderedNotes().size(), 230) << "intermediate saves lose nothing";
    for (LKNote *note : made->orderedNotes())
        EXPECT_FALSE(note->wasInLastImport());
    // Progress may stand still between two reports but never go back.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    // Integer division makes this 11, so at least one report is expected for about every 20 items.
    EXPECT_GE(progress.size(), 230 / 20);
}

TEST_F(PreviousVersionImport, TheFirstStartMigrationRunsOnTheImportQueue)
{
    OldStoreWriter w = typicalStore();
    // Uses the key typicalStore() has just left in the fixture, so the additional items belong to
    // "Spanish". The last one, "bulk 119", is looked up afterwards as a sign that the import got
    // to the end.
    for (int i = 0; i < 120; ++i)
        w.add("KnowledgeItem", {{"prompt", QStringLiteral("bulk %1").arg(i)}, {"textContent", "a"}},
              {{"knowledgeCollection", spanish}});
    ASSERT_TRUE(w.writeLibrary(file("Library.larkspanlib")));
    LKImportViewController controller;
    controller.setLibrary(library.get());
    // The run must work without a window to attach a sheet to.
    controller.setHostWindow(nullptr);
    controller.setLabelString(QStringLiteral("Updating Library..."));
    controller.setMigratingLibrary(true);
    int calls = 0;
    bool success = false;
    Error failure;
    // The callback writes to local variables by reference, so the test must not end while the run
    // could still call it. Counting the calls shows that it comes exactly once.
    controller.importFiles({file("Library.larkspanlib")}, {}, [&](bool ok, const Error &error) {
        ++calls;
        success = ok;
        failure = error;
    });
    // An idle queue alone is not enough: work handed to the main queue is run next and time is
    // moved on, and only then is the callback's count read.
    ASSERT_TRUE(pumpEventsUntil([&] { return controller.importQueueIsIdle(); }, 30000));
    runMainQueue();
    advance(1.2);
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(success) << failure.toString().toStdString();
    EXPECT_EQ(context()->undoManager(), undo.get());
    LKNote *bulk = noteWithText(QStringLiteral("bulk 119"));
    ASSERT_TRUE(bulk);
    EXPECT_FALSE(bulk->wasInLastImport());
    EXPECT_FALSE(context()->hasChanges()) << "the run saves the library";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// A probe that gives way, as a damaged sound can make a decoder do.
class FailingProbe : public MediaProbe
{
public:
    // Thrown from inside the import, so importFromPath() has to turn the exception into a false
    // result and an error instead of letting it out.
    double durationOfFile(const QString &) override { throw std::runtime_error("the decoder gave way"); }
    QImage frameAtTime(const QString &, double) override { return {}; }
};

TEST_F(PreviousVersionImport, AFailureAfterIntermediateSavesTakesBackWhatWasPushed)
{
    OldStoreWriter w;
    // The group and the collection inside it are there to show that cases are taken back too, and
    // not only the notes.
    const qint64 group = w.add("CollectionGroup", {{"name", "Group"}});
    const qint64 box = w.add("ManualKnowledgeCollection", {{"name", "Box"}}, {{"group", group}});
    const qint64 sound =
        w.add("AudioMedia", {{"contentData", archivedSound(silentWav(0.2))}, {"mimeType", "wav"}});
    // These 150 items need no probe and are added first. The one item with a sound comes last, so
    // the failure is meant to come when earlier notes have already been saved.
    for (int i = 0; i < 150; ++i)
        w.add("KnowledgeItem", {{"prompt", QStringLiteral("q%1").arg(i)}, {"textContent", "a"}},
              {{"knowledgeCollection", box}});
    w.add("KnowledgeItem", {{"prompt", "last"}}, {{"knowledgeCollection", box}, {"audioMedia", sound}});
    ASSERT_TRUE(w.writeLibrary(file("Library.larkspanlib")));

    const qint64 notes = countOf(LKNote::EntityName);
    const qint64 cases = countOf(LKCase::EntityName);
    FailingProbe probe;
    // The failing probe is in force until this object goes out of scope. It is declared after the
    // probe and so is destroyed before it.
    LKNoteFacet::ScopedMediaProbe scoped(probe);
    Error error;
    EXPECT_FALSE(import(file("Library.larkspanlib"), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(countOf(LKNote::EntityName), notes) << "the hundred notes saved on the way are taken out";
    EXPECT_EQ(countOf(LKCase::EntityName), cases);
    EXPECT_FALSE(rootTitled("Group"));
    EXPECT_EQ(context()->undoManager(), undo.get());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    // A save after the failure would write anything still left in the context. Reopening then
    // shows whether the disk, too, is as it was.
    library->saveAndSync(false);
    reopenLibrary();
    EXPECT_EQ(countOf(LKNote::EntityName), notes);
}

// A cancel stops the import wherever it comes: before the old library is
// read (the reader refuses its next statement), or after notes were
// already pushed into the main context (taken out again). Either way the
// import ends with the cancel's error and nothing of it stays.
TEST_F(PreviousVersionImport, ACancelStopsTheImportWithNothingImported)
{
    OldStoreWriter w;
    const qint64 box = w.add("ManualKnowledgeCollection", {{"name", "Box"}});
    for (int i = 0; i < 250; ++i)
        w.add("KnowledgeItem", {{"prompt", QStringLiteral("q%1").arg(i)}, {"textContent", "a"}},
              {{"knowledgeCollection", box}});
    ASSERT_TRUE(w.writeLibrary(file("Library.larkspanlib")));
    const qint64 notes = countOf(LKNote::EntityName);
    const qint64 cases = countOf(LKCase::EntityName);

    struct Case
    {
        const char *name;
        double cancelAt; // the progress fraction that cancels; negative: cancelled before it starts
    };
    // The first case starts with the flag set. The second sets it from inside a progress report,
    // at a point where part of the notes has already been saved.
    for (const Case &c : {Case{"before reading", -1.0}, Case{"after two intermediate saves", 0.85}}) {
        SCOPED_TRACE(c.name);
        // Made directly and not through import(), which has no way to hand over a cancellation
        // flag.
        LKLarkspanOneImporter importer;
        // The test keeps a share of the flag so that it can set and read it while the import runs.
        auto cancelled = std::make_shared<std::atomic<bool>>(c.cancelAt < 0);
        importer.setCancellationFlag(cancelled);
        int reportsAfterCancel = 0;
        // The report that sets the flag is not counted itself. With 0.85, a report of 0.5 does
        // nothing, the first one from 0.85 up cancels, and each later one counts. The bound below
        // 1 keeps the final report from cancelling an import that is already done.
        importer.setImportProgressBlock([&](double f) {
            if (cancelled->load())
                ++reportsAfterCancel;
            else if (f >= c.cancelAt && f < 1)
                cancelled->store(true);
        });
        Error error;
        EXPECT_FALSE(importer.importFromPath(file("Library.larkspanlib"), library.get(), &error));
        // A cancel has a code of its own, so callers can tell it from the 100 of an unreadable
        // store.
        EXPECT_TRUE(error.is(LKLibrary::ErrorDomain, LKImporter::CancelledError))
            << error.toString().toStdString();
        EXPECT_LE(reportsAfterCancel, 2) << "stopped at once";
        EXPECT_EQ(countOf(LKNote::EntityName), notes);
        EXPECT_EQ(countOf(LKCase::EntityName), cases);
        EXPECT_FALSE(rootTitled("Box"));
        EXPECT_EQ(context()->undoManager(), undo.get());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
    library->saveAndSync(false);
    reopenLibrary();
    EXPECT_EQ(countOf(LKNote::EntityName), notes);
    EXPECT_EQ(countOf(LKCase::EntityName), cases);
}

// Runs SQL on an old library the writer made, to turn it hostile.
bool alter(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    // sqlite3_exec() runs all statements in the text, so one call can rename a table and create a
    // view in its place. If the open fails, the SQL is not run.
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed in either case, since SQLite hands out a connection even when opening fails.
    sqlite3_close(db);
    return ok;
}

TEST_F(PreviousVersionImport, HostileLibrariesFailWithError100AndChangeNothing)
{
    OldStoreWriter w = typicalStore();
    for (int i = 0; i < 120; ++i)
        w.add("KnowledgeItem", {{"prompt", QStringLiteral("bulk %1").arg(i)}, {"textContent", "a"}},
              {{"knowledgeCollection", spanish}});
    // 2 << 20 is 2,097,152 bytes, twice the limit of 1 << 20 = 1,048,576 set below. The row is in
    // the library of every case but exceeds the value limit only where the small limits are used.
    const qint64 sound =
        w.add("AudioMedia", {{"contentData", QByteArray(2 << 20, 's')}, {"mimeType", "wav"}});
    w.add("KnowledgeItem", {{"prompt", "loud"}}, {{"knowledgeCollection", spanish}, {"audioMedia", sound}});
    LKLarkspanOneStore::Limits small;
    small.valueBytes = 1 << 20;
    LKLarkspanOneStore::Limits fewSteps;
    // Each of the three limit sets lowers one bound and leaves the others at their defaults, so
    // each budget is tested by itself.
    fewSteps.steps = 500;
    LKLarkspanOneStore::Limits littleMemory;
    littleMemory.memoryBytes = 1;
    // Has no end condition, so a reader that runs it without counting its work would never come
    // back.
    const QString endless =
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ");

    // A case changes the file, the limits or both. Empty braces for the limits mean the importer's
    // defaults.
    struct Case
    {
        const char *name;
        QString sql; // run on the written library; empty: none
        LKLarkspanOneStore::Limits limits;
    };
    // The views and the virtual table answer to the name of an expected table but run code or a
    // query when read. The 4 in the first view is the entity number of KnowledgeItem, so its rows
    // look genuine. The computed column would produce 100,000,000 bytes for each row without
    // storing any. The long prompt is 600000 zero bytes in hex, which makes 1,200,000 characters.
    const QList<Case> cases = {
        {"items are a view over an endless recursive query",
         "ALTER TABLE ZKNOWLEDGEITEM RENAME TO ZOLD; CREATE VIEW ZKNOWLEDGEITEM AS " + endless +
             "SELECT x AS Z_PK, 4 AS Z_ENT, 'p' AS ZPROMPT FROM n",
         {}},
        {"the entity table is a view",
         "ALTER TABLE Z_PRIMARYKEY RENAME TO Z_OLD; CREATE VIEW Z_PRIMARYKEY AS SELECT * FROM Z_OLD",
         {}},
        {"a column computed on every read",
         "ALTER TABLE ZKNOWLEDGEITEM ADD COLUMN ZX BLOB GENERATED ALWAYS AS (zeroblob(100000000)) VIRTUAL",
         {}},
        {"the items' table is a virtual table",
         "DROP TABLE ZKNOWLEDGEITEM; CREATE VIRTUAL TABLE ZKNOWLEDGEITEM USING fts4(Z_PK, Z_ENT, ZPROMPT)",
         {}},
        {"a sound longer than a value may be", {}, small},
        {"a prompt longer than a value may be",
         "UPDATE ZKNOWLEDGEITEM SET ZPROMPT = hex(zeroblob(600000)) WHERE Z_PK = (SELECT max(Z_PK) FROM "
         "ZKNOWLEDGEITEM)",
         small},
        {"more work than the budget", {}, fewSteps},
        {"more memory than the budget", {}, littleMemory},
    };
    const qint64 notes = countOf(LKNote::EntityName);
    const qint64 cases0 = countOf(LKCase::EntityName);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file("Hostile.larkspanlib");
        // All cases use the same path, and creating the tables would fail in a file that already
        // has them.
        QFile::remove(path);
        ASSERT_TRUE(w.writeLibrary(path));
        if (!c.sql.isEmpty()) {
            ASSERT_TRUE(alter(path, c.sql));
        }
        // Migration is a mode of its own, so each library has to be refused in both. The file is
        // not written again in between.
        for (const bool migrating : {false, true}) {
            auto importer = std::make_unique<LKLarkspanOneImporter>();
            // Set on an importer made here, as import() gives no access to the limits.
            importer->setStoreLimits(c.limits);
            importer->setMigratingLibrary(migrating);
            Error error;
            EXPECT_FALSE(importer->importFromPath(path, library.get(), &error));
            EXPECT_TRUE(error.is(LKLibrary::ErrorDomain, 100)) << error.toString().toStdString();
            EXPECT_EQ(countOf(LKNote::EntityName), notes);
            EXPECT_EQ(countOf(LKCase::EntityName), cases0);
            EXPECT_EQ(context()->undoManager(), undo.get());
            EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        }
    }
    library->saveAndSync(false);
    reopenLibrary();
    EXPECT_EQ(countOf(LKNote::EntityName), notes);
    EXPECT_EQ(countOf(LKCase::EntityName), cases0);

    // The same library, unaltered and within the budget, comes in whole.
    ASSERT_TRUE(w.writeLibrary(file("Fine.larkspanlib")));
    Error error;
    // The counterpart to the cases above: the same rows with default limits succeed, so the
    // failures came from the changes and the low budgets and not from the rows.
    ASSERT_TRUE(import(file("Fine.larkspanlib"), &error)) << error.toString().toStdString();
    EXPECT_TRUE(noteWithText(QStringLiteral("bulk 119")));
}

// Triggers never run while a library is read (it is only read, and
// triggers are switched off), so a library that carries them imports.
TEST_F(PreviousVersionImport, TriggersInALibraryNeverRun)
{
    const QString path = file("Library.larkspanlib");
    ASSERT_TRUE(typicalStore().writeLibrary(path));
    // The trigger would leave a row in a table of its own after any update of an item, so a run
    // would change the file.
    ASSERT_TRUE(alter(
        path, "CREATE TABLE ZSPY (x); "
              "CREATE TRIGGER spy AFTER UPDATE ON ZKNOWLEDGEITEM BEGIN INSERT INTO ZSPY VALUES (1); END;"));
    // Taken after the change, so the comparison covers the import alone.
    const QByteArray before = contentsOf(path);
    Error error;
    ASSERT_TRUE(import(path, &error)) << error.toString().toStdString();
    EXPECT_TRUE(noteWithText(QStringLiteral("uno")));
    EXPECT_EQ(contentsOf(path), before);
}

// The first-start migration reads the old library through the same road:
// a hostile one ends the run with error 100 and leaves the library as it was.
TEST_F(PreviousVersionImport, AHostileLibraryAtTheFirstStartMigrationFailsWithError100)
{
    const QString path = file("Library.larkspanlib");
    ASSERT_TRUE(typicalStore().writeLibrary(path));
    // The number 4 marks the endless rows as KnowledgeItem, so the reader cannot pass over them as
    // rows of another entity.
    ASSERT_TRUE(alter(path, "ALTER TABLE ZKNOWLEDGEITEM RENAME TO ZOLD; CREATE VIEW ZKNOWLEDGEITEM AS "
                            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                            "SELECT x AS Z_PK, 4 AS Z_ENT FROM n"));
    const qint64 notes = countOf(LKNote::EntityName);
    LKImportViewController controller;
    controller.setLibrary(library.get());
    controller.setHostWindow(nullptr);
    controller.setLabelString(QStringLiteral("Updating Library..."));
    controller.setMigratingLibrary(true);
    int calls = 0;
    // Starts as true, the opposite of what is expected, so the check below passes only if the
    // callback really reported a failure.
    bool success = true;
    Error failure;
    controller.importFiles({path}, {}, [&](bool ok, const Error &error) {
        ++calls;
        success = ok;
        failure = error;
    });
    // Waits for the callback as well as the idle queue. A reader caught in the endless view would
    // let the 30 seconds run out and fail the test here.
    ASSERT_TRUE(pumpEventsUntil([&] { return calls > 0 && controller.importQueueIsIdle(); }, 30000));
    runMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(success);
    EXPECT_TRUE(failure.is(LKLibrary::ErrorDomain, 100)) << failure.toString().toStdString();
    EXPECT_EQ(countOf(LKNote::EntityName), notes);
    // Nothing may wait in the context either, since a later save would write it into the library.
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

TEST(PreviousVersionRegistry, ThePreviousVersionIsAskedFirst)
{
    const LKImporterRegistry registry = LKImporterRegistry::standard();
    // Only the first three types are compared, so further importers can be added behind them. The
    // order matters where types are offered or tried in turn.
    EXPECT_EQ(registry.importFileTypes().mid(0, 3), (QStringList{"larkspan", "larkspanlib", "larkspan2"}));
    // The second suffix is in capitals, as file names from other systems may be, and must find the
    // same importer.
    for (const char *extension : {"larkspan", "LARKSPANLIB"}) {
        std::unique_ptr<LKImporter> importer = registry.importerForFileType(QString::fromLatin1(extension));
        ASSERT_TRUE(dynamic_cast<LKLarkspanOneImporter *>(importer.get())) << extension;
        EXPECT_TRUE(importer->canImportCases());
        EXPECT_TRUE(importer->hasMigratingLibrarySetting());
    }
}

} // namespace
} // namespace lk::importexporttest
