/*
 * Runs whole syncs between a TouchDeviceSyncManager and the child-process phone, then checks both
 * ends: the library through the main context and the phone through its output file. Most tests
 * follow one path: prepare and save a library, describe the phone in a scenario map, start it, run
 * the sync, and compare. The keys "send1" to "send10" match the dialog order of the manager, so
 * "send4" feeds NewCollectionCases and "send9" feeds DeletedNotes. Tests of failures also check
 * that nothing from an unfinished sync has reached the library. Timeouts are measured in virtual
 * steps of half a second.
 */
#include "SyncHarness.h"

#include "archive/ArchiveValues.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"
#include "study/scheduling/LKStudyEvent.h"
#include "study/scheduling/LKStudyScheduler.h"

#include <QTcpServer>

namespace lk::devicesynctest {
namespace {

using Kind = TouchDeviceSyncManager::DialogKind;

// Lets a test write an item as a braced list of pairs. If a key appears twice, the later value
// wins.
QVariantMap dict(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[k, v] : entries)
        map.insert(k, v);
    return map;
}

// Keeps the order in which the items arrived. An item without the key gives an empty string rather
// than being left out, so the length still matches the number of items.
QStringList uniqueIdsOf(const QVariant &items)
{
    QStringList ids;
    for (const QVariant &item : items.toList())
        ids.append(item.toMap().value(QStringLiteral("uniqueId")).toString());
    return ids;
}

class DeviceSyncSession : public DeviceSyncFixture
{
};

// Runs a full sync for each of the eight combinations of the three options. The expected order is
// built here on its own and compared with the dialogs the manager began, while the phone builds
// its plan from the options it was sent. If the two disagreed, the phone could not end with
// "complete".
TEST_F(DeviceSyncSession, TheOptionsChooseWhichDialogsRun)
{
    struct Case
    {
        bool copyNew, applyEdits, deleteRemoved;
    };
    for (int bits = 0; bits < 8; ++bits) {
        // Bit 0 is copying, bit 1 edits and bit 2 deletions. For example, 5 is binary 101: copy
        // and delete without edits, so dialogs 1 to 3, 4 to 6, 9, 10 and 11 to 13 run.
        const Case c{bool(bits & 1), bool(bits & 2), bool(bits & 4)};
        SCOPED_TRACE(bits);
        UserDefaults &defaults = environment->userDefaults();
        // The same defaults object serves all rounds, so all three options are set each time;
        // otherwise a value from the previous round would remain.
        defaults.setBool(c.copyNew, TouchDeviceSyncOptions::CopyNewNotesKey);
        defaults.setBool(c.applyEdits, TouchDeviceSyncOptions::ApplyEditsKey);
        defaults.setBool(c.deleteRemoved, TouchDeviceSyncOptions::DeleteRemovedKey);
        const quint16 port = startPhone({});
        ASSERT_NE(port, 0);
        RecordingDelegate delegate;
        TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
        runSync(manager, delegate);
        ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();

        QList<Kind> expected{Kind::NewCaseList, Kind::DueStatus, Kind::SyncOptions};
        if (c.copyNew)
            expected << Kind::NewCollectionCases << Kind::NewManualCases << Kind::NewNotes;
        if (c.applyEdits)
            expected << Kind::ManualCaseEdits << Kind::NoteEdits;
        if (c.deleteRemoved)
            expected << Kind::DeletedNotes << Kind::DeletedManualCases;
        expected << Kind::SendCollectionCases << Kind::SendManualCases << Kind::SendNotes;
        EXPECT_EQ(manager.dialogsBegun(), expected);

        const QVariantMap phone = phoneOutput();
        EXPECT_EQ(phone.value("ended").toString(), QStringLiteral("complete"));
        // The options travel as the first item of dialog 3, under key names that differ from those
        // of the user defaults.
        const QVariantMap options = phone.value("received3").toList().value(0).toMap();
        EXPECT_EQ(options.value("transferNewNotesAndCases").toBool(), c.copyNew);
        EXPECT_EQ(options.value("transferNoteEdits").toBool(), c.applyEdits);
        EXPECT_EQ(options.value("removeDeletedNotesAndCases").toBool(), c.deleteRemoved);
        EXPECT_TRUE(phone.value("handshake").toMap().contains("appVersion"));
    }
}

// Covers a sync with data in dialogs 4 to 10 and checks what goes back in 11 to 13. Later dialogs
// build on earlier ones: the stack from dialog 5 names the collection from dialog 4, and the notes
// from dialog 6 name that stack.
TEST_F(DeviceSyncSession, PhoneChangesReachTheLibraryAndTheChosenCasesReachThePhone)
{
    // Only the deletion option is set here. Copying and edits stay at their registered defaults,
    // and the expectations below need both to be on.
    environment->userDefaults().setBool(true, TouchDeviceSyncOptions::DeleteRemovedKey);
    LKManualCase *verbs = stack(QStringLiteral("Verbs"));
    verbs->setIncludeInWiFiSync(true);
    LKManualCase *hidden = stack(QStringLiteral("Not for the phone"));
    LKManualCase *doomed = stack(QStringLiteral("Deleted on the phone"));
    LKNote *edited = noteWithFacets(2, QStringLiteral("edited"));
    edited->addToManualCase(verbs);
    LKNote *kept = noteWithFacets(2, QStringLiteral("kept"));
    kept->addToManualCase(verbs);
    LKNote *trashed = noteWithFacets(2, QStringLiteral("trashed"));
    trashed->addToManualCase(hidden);
    library->save();
    // The ids are kept as strings because the sync removes one of these stacks, whose pointer must
    // not be used afterwards.
    const QString verbsId = verbs->uniqueId(), hiddenId = hidden->uniqueId(), doomedId = doomed->uniqueId();
    const QString editedId = edited->uniqueId(), keptId = kept->uniqueId(), trashedId = trashed->uniqueId();

    QVariantMap scenario;
    // The null value stands for a collection at the top level, with no parent.
    scenario.insert("send4",
                    QVariantList{dict(
                        {{"uniqueId", "lang"}, {"name", "Languages"}, {"caseCollectionId", archiveNull()}})});
    scenario.insert("send5", QVariantList{dict({{"uniqueId", "phone-stack"},
                                                {"name", "From the phone"},
                                                {"caseCollectionId", "lang"}})});
    // The default stage size is 2, so these three entries travel as two stages: new-1 with new-2,
    // then the repeated new-1.
    scenario.insert("send6", QVariantList{dict({{"uniqueId", "new-1"},
                                                {"caseId", "phone-stack"},
                                                {"promptText", "Frage"},
                                                {"contentText", "Antwort"}}),
                                          dict({{"uniqueId", "new-2"},
                                                {"caseId", "phone-stack"},
                                                {"contentText", "only content"}}),
                                          // The same new note again in the stage: still one note.
                                          dict({{"uniqueId", "new-1"},
                                                {"caseId", "phone-stack"},
                                                {"promptText", "Frage"},
                                                {"contentText", "Antwort 2"}})});
    scenario.insert("send7", QVariantList{dict({{"uniqueId", verbsId}, {"name", "Verbs (phone)"}})});
    scenario.insert("send8", QVariantList{dict({{"uniqueId", editedId},
                                                {"caseId", verbsId},
                                                {"promptText", "edited on phone"},
                                                {"contentText", "back"}}),
                                          // Edits never create notes.
                                          dict({{"uniqueId", "unknown-note"}, {"contentText", "x"}})});
    // The deletion dialogs carry bare ids, not dictionaries.
    scenario.insert("send9", QVariantList{trashedId});
    scenario.insert("send10", QVariantList{doomedId});
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();

    auto *lang = objectWithUniqueId<LKCollectionCase>("lang");
    auto *phoneStack = objectWithUniqueId<LKManualCase>("phone-stack");
    ASSERT_TRUE(lang && phoneStack);
    // The link was sent as an id, so this shows that it was resolved to the object made in dialog
    // 4.
    EXPECT_EQ(phoneStack->collection(), lang);
    EXPECT_EQ(phoneStack->title(), QStringLiteral("From the phone"));
    auto *new1 = objectWithUniqueId<LKNote>("new-1");
    ASSERT_TRUE(new1);
    ASSERT_EQ(new1->orderedNoteFacets().size(), 2);
    EXPECT_EQ(new1->orderedNoteFacets()[0]->scalableText()->plainString(), QStringLiteral("Frage"));
    // The repeated entry updates the note made from the first one: its text wins, and the note
    // still has two facets and one stack.
    EXPECT_EQ(new1->orderedNoteFacets()[1]->scalableText()->plainString(), QStringLiteral("Antwort 2"));
    EXPECT_EQ(new1->manualCases(), QList<LKManualCase *>{phoneStack});
    auto *new2 = objectWithUniqueId<LKNote>("new-2");
    ASSERT_TRUE(new2);
    // new-2 came without promptText, so it gets one facet instead of an empty front and a back.
    EXPECT_EQ(new2->orderedNoteFacets().size(), 1);
    EXPECT_EQ(objectWithUniqueId<LKNote>("unknown-note"), nullptr);

    EXPECT_EQ(objectWithUniqueId<LKManualCase>(verbsId)->title(), QStringLiteral("Verbs (phone)"));
    // Reads through the pointer taken before the sync, so the object already in the main context
    // must show the new text without being fetched again.
    EXPECT_EQ(edited->orderedNoteFacets()[0]->scalableText()->plainString(),
              QStringLiteral("edited on phone"));
    // The two kinds of deletion differ. A note stays in the library, marked as trash and taken out
    // of its stacks, while a stack is gone and can no longer be found.
    EXPECT_TRUE(trashed->isTrash());
    EXPECT_TRUE(trashed->manualCases().isEmpty());
    EXPECT_EQ(objectWithUniqueId<LKManualCase>(doomedId), nullptr);
    EXPECT_NE(objectWithUniqueId<LKManualCase>(hiddenId), nullptr);

    const QVariantMap phone = phoneOutput();
    EXPECT_EQ(phone.value("ended").toString(), QStringLiteral("complete"));
    EXPECT_EQ(uniqueIdsOf(phone.value("received11")), QStringList{"lang"});
    // The order in which stacks are sent is not part of the check, so both lists are sorted before
    // they are compared.
    QStringList stacks = uniqueIdsOf(phone.value("received12"));
    stacks.sort();
    // The stack that the phone itself created comes back to it, so it counts as marked for the
    // device although this test never marks it.
    QStringList expectedStacks{verbsId, "phone-stack"};
    expectedStacks.sort();
    EXPECT_EQ(stacks, expectedStacks);
    const QStringList notes = uniqueIdsOf(phone.value("received13"));
    // new-1 arrived in dialog 6 and goes out again in dialog 13 of the same sync.
    EXPECT_TRUE(notes.contains(editedId) && notes.contains(keptId) && notes.contains("new-1"))
        << notes.join(',').toStdString();
    EXPECT_FALSE(notes.contains(trashedId));
    for (const QVariant &item : phone.value("received12").toList()) {
        // The parent is called caseCollectionId on the way in and groupId on the way out.
        if (item.toMap().value("uniqueId") == "phone-stack") {
            EXPECT_EQ(item.toMap().value("groupId").toString(), QStringLiteral("lang"));
        }
    }
}

// A lesson names a note, not one of its pairs. Each note here has two pairs, and a lesson should
// grade one due pair of the note and leave notes with nothing due alone.
TEST_F(DeviceSyncSession, LessonsFromThePhoneGradeOneDuePairOfEachNote)
{
    LKManualCase *verbs = stack(QStringLiteral("Verbs"));
    verbs->setIncludeInWiFiSync(true);
    verbs->changeStudyScheduler(
        mainContext()->insert<LKStudyScheduler>(QStringLiteral("LKLongTermStudyScheduler")));
    LKNote *right = noteWithFacets(2, QStringLiteral("right"));
    LKNote *wrong = noteWithFacets(2, QStringLiteral("wrong"));
    LKNote *notDue = noteWithFacets(2, QStringLiteral("not due"));
    LKNote *untouched = noteWithFacets(2, QStringLiteral("untouched"));
    for (LKNote *note : {right, wrong, notDue, untouched}) {
        // The note joins the scheduled stack before its pairs are updated, so that the pairs are
        // worked out with the stack's scheduler in place.
        note->addToManualCase(verbs);
        note->updateFacetPermutations();
    }
    for (LKNote *note : {right, wrong, notDue, untouched})
        for (LKFacetPermutation *pair : note->facetPermutations())
            if (pair->scheduleProgress())
                pair->scheduleProgress()->setIsDueForStudy(note != notDue);
    library->save();
    // Counts the pairs that have schedule progress and are due; a pair without progress counts as
    // 0.
    auto dueCount = [](LKNote *note) {
        int n = 0;
        for (LKFacetPermutation *pair : note->facetPermutations())
            n += pair->scheduleProgress() && pair->scheduleProgress()->isDueForStudy();
        return n;
    };
    // Gathers the answers of all study events over all pairs of a note, so the size of the list
    // tells how many gradings took place.
    auto answers = [](LKNote *note) {
        QList<bool> all;
        for (LKFacetPermutation *pair : note->facetPermutations())
            for (LKStudyEvent *event : pair->orderedStudyEvents())
                all.append(event->answeredCorrectly());
        return all;
    };
    // Checks the setup. With two pairs due, the single answer expected below proves that the
    // lesson did not grade both.
    ASSERT_EQ(dueCount(right), 2);

    QVariantMap scenario;
    // A lesson without markedAsWrong counts as a correct answer; the second entry sets it and must
    // give a wrong one.
    scenario.insert("send2", QVariantList{dict({{"uniqueId", right->uniqueId()}}),
                                          dict({{"uniqueId", wrong->uniqueId()}, {"markedAsWrong", true}}),
                                          dict({{"uniqueId", notDue->uniqueId()}}),
                                          // Unknown and malformed lessons are passed over.
                                          dict({{"uniqueId", "no-such-note"}}), dict({{"uniqueId", 17}}),
                                          QVariant(QStringLiteral("not a dictionary"))});
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();

    // The lists have exactly one element, so a second grading of the same note would fail here as
    // well as a wrong answer.
    EXPECT_EQ(answers(right), QList<bool>{true});
    EXPECT_EQ(answers(wrong), QList<bool>{false});
    EXPECT_TRUE(answers(notDue).isEmpty());
    EXPECT_TRUE(answers(untouched).isEmpty());
}

// Everything a sync could change in the library, as text: the cases with
// their titles and places, the notes with their texts, stacks and trash
// mark, and the study events.
QStringList librarySummary(ManagedObjectContext *context)
{
    QStringList lines;
    for (ManagedObject *o : context->executeFetchRequest(FetchRequest(LKCase::EntityName))) {
        auto *c = static_cast<LKCase *>(o);
        // A case at the top level gets "-" as its place, which is what the expected lines of the
        // test below spell out.
        lines.append(
            QStringLiteral("case %1 %2 in %3")
                .arg(c->uniqueId(), c->title(), c->collection() ? c->collection()->uniqueId() : "-"));
    }
    for (ManagedObject *o : context->executeFetchRequest(FetchRequest(LKNote::EntityName))) {
        auto *n = static_cast<LKNote *>(o);
        QStringList parts{n->uniqueId(), n->isTrash() ? "trash" : "-"};
        for (LKNoteFacet *f : n->orderedNoteFacets())
            parts.append(f->scalableText() ? f->scalableText()->plainString() : QString());
        for (LKManualCase *c : n->manualCases())
            parts.append(c->uniqueId());
        lines.append(QStringLiteral("note ") + parts.join(' '));
    }
    // Study events enter as a count alone, so a changed answer in an existing event would not
    // show.
    lines.append(QStringLiteral("events %1")
                     .arg(context->executeFetchRequest(FetchRequest(LKStudyEvent::EntityName)).size()));
    // Fetches promise no order here, so the lines are sorted to make two summaries comparable with
    // a plain ==.
    lines.sort();
    return lines;
}

// Drops the connection in each of the 13 dialogs in turn and compares the library with a summary
// taken before. The drop in dialog 13 is the strongest case: by then the phone's changes have all
// been received, yet none may be kept.
TEST_F(DeviceSyncSession, AConnectionLostInAnyDialogLeavesTheLibraryAsItWas)
{
    // With deletions also on, all 13 dialogs run, so that each number in the loop is reached.
    environment->userDefaults().setBool(true, TouchDeviceSyncOptions::DeleteRemovedKey);
    LKManualCase *verbs = stack(QStringLiteral("Verbs"));
    verbs->setIncludeInWiFiSync(true);
    verbs->changeStudyScheduler(
        mainContext()->insert<LKStudyScheduler>(QStringLiteral("LKLongTermStudyScheduler")));
    LKManualCase *doomed = stack(QStringLiteral("Deleted on the phone"));
    LKNote *studied = noteWithFacets(2, QStringLiteral("studied"));
    LKNote *edited = noteWithFacets(2, QStringLiteral("edited"));
    LKNote *trashed = noteWithFacets(2, QStringLiteral("trashed"));
    for (LKNote *note : {studied, edited, trashed}) {
        note->addToManualCase(verbs);
        note->updateFacetPermutations();
    }
    for (LKFacetPermutation *pair : studied->facetPermutations())
        if (pair->scheduleProgress())
            pair->scheduleProgress()->setIsDueForStudy(true);
    // Saved before the summary is taken, so that hasChanges below can only report changes left
    // behind by a sync.
    library->save();
    const QStringList before = librarySummary(mainContext());

    // Something for every dialog that brings changes in.
    QVariantMap scenario;
    scenario.insert("send2",
                    QVariantList{dict({{"uniqueId", studied->uniqueId()}, {"markedAsWrong", true}})});
    scenario.insert("send4", QVariantList{dict({{"uniqueId", "lang"}, {"name", "Languages"}})});
    scenario.insert("send5", QVariantList{dict({{"uniqueId", "phone-stack"}, {"name", "From the phone"}})});
    scenario.insert("send6", QVariantList{dict({{"uniqueId", "new-1"}, {"contentText", "new"}})});
    scenario.insert("send7", QVariantList{dict({{"uniqueId", verbs->uniqueId()}, {"name", "Renamed"}})});
    scenario.insert(
        "send8", QVariantList{dict({{"uniqueId", edited->uniqueId()}, {"contentText", "edited on phone"}})});
    scenario.insert("send9", QVariantList{trashed->uniqueId()});
    scenario.insert("send10", QVariantList{doomed->uniqueId()});
    for (int dialog = 1; dialog <= 13; ++dialog) {
        SCOPED_TRACE(dialog);
        // insert replaces the number from the round before; the rest of the scenario stays the
        // same.
        scenario.insert("dropInDialog", dialog);
        const quint16 port = startPhone(scenario);
        // All rounds share one library. That works because each round must leave it unchanged, and
        // a leak in one would also show in those after it.
        ASSERT_NE(port, 0);
        RecordingDelegate delegate;
        TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
        runSync(manager, delegate);
        EXPECT_TRUE(delegate.failure.has_value());
        EXPECT_FALSE(delegate.finished);
        // Confirms that the phone dropped in the intended dialog; without this, a sync that failed
        // earlier for another reason would pass as well.
        EXPECT_EQ(phoneOutput().value("dropped").toInt(), dialog);
        // Two separate demands: nothing is left unsaved in the main context, and the content
        // equals the earlier summary.
        EXPECT_FALSE(mainContext()->hasChanges());
        EXPECT_EQ(librarySummary(mainContext()), before);
    }
    // The same plan without the drop does change all of it.
    scenario.remove("dropInDialog");
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();
    // Proves that the scenario had something to lose. If it changed nothing even when it ran to
    // the end, the rounds above would show nothing.
    const QStringList after = librarySummary(mainContext());
    for (const QString &expected :
         {QStringLiteral("case lang Languages in -"),
          QStringLiteral("case %1 Renamed in -").arg(verbs->uniqueId()), QStringLiteral("events 1")})
        EXPECT_TRUE(after.contains(expected)) << after.join('\n').toStdString();
    EXPECT_TRUE(trashed->isTrash());
}

// Mixes items of the wrong type with good ones in dialogs 2, 4 and 9. The sync must finish, skip
// the bad items and still apply the good ones that follow them.
TEST_F(DeviceSyncSession, ValuesOfTheWrongKindFromThePhoneSkipTheirItemOnly)
{
    environment->userDefaults().setBool(true, TouchDeviceSyncOptions::DeleteRemovedKey);
    LKManualCase *verbs = stack(QStringLiteral("Verbs"));
    verbs->changeStudyScheduler(
        mainContext()->insert<LKStudyScheduler>(QStringLiteral("LKLongTermStudyScheduler")));
    LKNote *textYes = noteWithFacets(2, QStringLiteral("text yes"));
    LKNote *nullAnswer = noteWithFacets(2, QStringLiteral("null answer"));
    LKNote *wrong = noteWithFacets(2, QStringLiteral("wrong"));
    LKNote *keptNote = noteWithFacets(2, QStringLiteral("kept"));
    LKNote *trashed = noteWithFacets(2, QStringLiteral("trashed"));
    for (LKNote *note : {textYes, nullAnswer, wrong, keptNote, trashed}) {
        note->addToManualCase(verbs);
        note->updateFacetPermutations();
        // All the notes are due, so a missing answer below must come from the rejected value, not
        // from the schedule.
        for (LKFacetPermutation *pair : note->facetPermutations())
            if (pair->scheduleProgress())
                pair->scheduleProgress()->setIsDueForStudy(true);
    }
    library->save();
    auto answers = [](LKNote *note) {
        QList<bool> all;
        for (LKFacetPermutation *pair : note->facetPermutations())
            for (LKStudyEvent *event : pair->orderedStudyEvents())
                all.append(event->answeredCorrectly());
        return all;
    };

    QVariantMap scenario;
    // Text and null are not accepted as a flag, and such a lesson is skipped rather than read as
    // correct or wrong. The number 1 is accepted and counts as wrong.
    scenario.insert(
        "send2", QVariantList{dict({{"uniqueId", textYes->uniqueId()}, {"markedAsWrong", "YES"}}),
                              dict({{"uniqueId", nullAnswer->uniqueId()}, {"markedAsWrong", archiveNull()}}),
                              dict({{"uniqueId", archiveNull()}, {"markedAsWrong", true}}),
                              dict({{"uniqueId", wrong->uniqueId()}, {"markedAsWrong", qlonglong(1)}})});
    // Each of the first three entries has one bad field: the name, the parent and the id. The good
    // entry comes last, so it is made only if the others did not stop the list.
    scenario.insert(
        "send4",
        QVariantList{
            dict({{"uniqueId", "named-by-number"}, {"name", 5}}),
            dict({{"uniqueId", "parent-list"}, {"name", "P"}, {"caseCollectionId", QVariantList{"x"}}}),
            dict({{"uniqueId", QVariantList{"x"}}, {"name", "L"}}),
            dict({{"uniqueId", "fine"}, {"name", "Fine"}, {"caseCollectionId", archiveNull()}})});
    // The first entry is a list that holds a real id. Unwrapping it would trash keptNote, which
    // the checks below rule out.
    scenario.insert("send9",
                    QVariantList{QVariantList{keptNote->uniqueId()}, archiveNull(), 12, trashed->uniqueId()});
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();

    // An empty list means no study event at all, not an answer recorded as wrong.
    EXPECT_TRUE(answers(textYes).isEmpty());
    EXPECT_TRUE(answers(nullAnswer).isEmpty());
    EXPECT_EQ(answers(wrong), QList<bool>{false});
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("named-by-number"), nullptr);
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("parent-list"), nullptr);
    // An assertion rather than an expectation, because the next line dereferences the object.
    ASSERT_NE(objectWithUniqueId<LKCollectionCase>("fine"), nullptr);
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("fine")->title(), QStringLiteral("Fine"));
    EXPECT_FALSE(keptNote->isTrash());
    EXPECT_EQ(keptNote->manualCases(), QList<LKManualCase *>{verbs});
    EXPECT_TRUE(trashed->isTrash());
    // The content is not needed here; the call waits for the child to end before the fixture is
    // taken down.
    phoneOutput();
}

// The phone sends a message with a text tag in place of its begin and then just listens. The
// manager must not take it for a begin, so the dialog stays open until the 60-second limit ends
// it.
TEST_F(DeviceSyncSession, AFrameWhoseTagIsTextIsDroppedAndTheSilentDialogTimesOut)
{
    // Covers the first dialog and one of the optional ones, since the waiting time starts
    // differently in the two.
    for (int dialog : {1, 4}) {
        SCOPED_TRACE(dialog);
        const quint16 port = startPhone({{"textTagInDialog", dialog}});
        ASSERT_NE(port, 0);
        RecordingDelegate delegate;
        TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
        // Up to the dialog, and 59.5 s into it: still waiting.
        runSync(manager, delegate, [&] { return manager.dialogsBegun().size() == dialog; });
        ASSERT_EQ(manager.dialogsBegun().size(), dialog);
        // 119 steps of half a second make 59.5 virtual seconds, just short of the limit.
        for (int i = 0; i < 119; ++i) {
            pumpRealEvents(5);
            advance(TouchDeviceSyncManager::QueueInterval);
        }
        // (In dialog 1 the wait for the lessons, begun a little earlier, may
        // have ended it already.)
        if (dialog == 4) {
            EXPECT_FALSE(delegate.done());
        }
        // Four more steps reach 61.5 seconds, so the limit at 60 falls inside this loop.
        for (int i = 0; i < 4 && !delegate.done(); ++i) {
            pumpRealEvents();
            advance(TouchDeviceSyncManager::QueueInterval);
        }
        ASSERT_TRUE(delegate.failure.has_value());
        EXPECT_TRUE(delegate.failure->startsWith(QStringLiteral("Could not connect to the iOS device.")));
        // The phone is still listening for a cancel. This call makes the manager send it, which
        // lets the child finish and record the dialog number.
        manager.cancelSyncByLocalRequest(true);
        const QVariantMap phone = phoneOutput();
        EXPECT_EQ(phone.value("cancelled").toInt(), dialog);
        // The count has not grown since the wait began, so the timeout did not lead on to the next
        // dialog.
        EXPECT_EQ(manager.dialogsBegun().size(), dialog);
    }
}

// Parents arrive as ids from the phone and could form a circle, which would keep a walk over the
// tree from ending. The link that would close the circle is refused, while the collection itself
// is still made.
TEST_F(DeviceSyncSession, ParentsThatWouldCloseALoopAreRefused)
{
    QVariantMap scenario;
    scenario.insert("send4",
                    QVariantList{dict({{"uniqueId", "a"}, {"name", "A"}, {"caseCollectionId", "b"}}),
                                 dict({{"uniqueId", "b"}, {"name", "B"}, {"caseCollectionId", "a"}}),
                                 dict({{"uniqueId", "self"}, {"name", "S"}, {"caseCollectionId", "self"}}),
                                 // A parent later in the list is found.
                                 dict({{"uniqueId", "child"}, {"name", "C"}, {"caseCollectionId", "later"}}),
                                 dict({{"uniqueId", "later"}, {"name", "L"}})});
    // With two items per stage, "child" travels in the second stage and "later" in the third, so a
    // parent must also be found when it comes after its child.
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.finished) << delegate.failure.value_or(QString()).toStdString();

    auto *a = objectWithUniqueId<LKCollectionCase>("a");
    auto *b = objectWithUniqueId<LKCollectionCase>("b");
    auto *self = objectWithUniqueId<LKCollectionCase>("self");
    ASSERT_TRUE(a && b && self);
    // The link from a to b is taken first. The one from b to a would then close the loop, so b
    // stays at the top level. The walk from b therefore gives two cases, b and a.
    EXPECT_EQ(a->collection(), b);
    EXPECT_EQ(b->collection(), nullptr);
    EXPECT_EQ(self->collection(), nullptr);
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("child")->collection(),
              objectWithUniqueId<LKCollectionCase>("later"));
    // Walking the tree ends.
    EXPECT_EQ(LKCase::allCasesDescendentFromCase(b, mainContext()).size(), 2);
}

// First checks the version rule alone, then the refusal of a whole sync by a phone that is too old
// or whose handshake is not a dictionary.
TEST_F(DeviceSyncSession, VersionsBelowThreeAreRefused)
{
    // The parts are compared as numbers: "10.0.1" passes although it sorts before "3" as text, and
    // "2.99" fails although 99 is large. Text without a number is refused.
    const QList<std::pair<QString, bool>> versions{{"3.0", true},   {"3", true},      {"10.0.1", true},
                                                   {"3.0.0", true}, {"2.9.9", false}, {"2.99", false},
                                                   {"", false},     {"x.y", false}};
    for (const auto &[version, supported] : versions)
        EXPECT_EQ(TouchDeviceSyncManager::touchDeviceVersionIsSupported(version), supported)
            << version.toStdString();

    // The second phone sends the text "3.0.0" as its whole handshake. That version would pass, so
    // the refusal must come from the missing dictionary.
    for (const QVariantMap &scenario :
         {QVariantMap{{"version", "2.9.9"}}, QVariantMap{{"hostile", "handshakeNotDictionary"}}}) {
        const quint16 port = startPhone(scenario);
        ASSERT_NE(port, 0);
        RecordingDelegate delegate;
        TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
        runSync(manager, delegate);
        ASSERT_TRUE(delegate.failure.has_value());
        EXPECT_TRUE(delegate.failure->startsWith(QStringLiteral("Cannot sync with the version of Larkspan")));
        // The refusal comes before dialog 1, so no library data has been exchanged.
        EXPECT_TRUE(manager.dialogsBegun().isEmpty());
        manager.cancelSyncByLocalRequest(true);
        phoneOutput();
    }
}

// The collection arrives completely in dialog 4 and the phone cancels in dialog 6. A finished
// dialog must not survive a sync that is cancelled later.
TEST_F(DeviceSyncSession, APhoneThatCancelsInTheNewNotesDialogLeavesTheLibraryAsItWas)
{
    QVariantMap scenario;
    scenario.insert("send4", QVariantList{dict({{"uniqueId", "lang"}, {"name", "Languages"}})});
    scenario.insert("cancelInDialog", 6);
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.cancelled.has_value());
    // False means that the cancel came from the phone; a local one gives true.
    EXPECT_FALSE(*delegate.cancelled);
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("lang"), nullptr);
    // The phone writes this key only when the computer answers its cancel with one of its own.
    EXPECT_EQ(phoneOutput().value("answeredCancel").toInt(), 6);
}

// The opposite direction: the cancel starts here while the phone sits silent in dialog 6, after a
// stack has arrived in dialog 5.
TEST_F(DeviceSyncSession, CancellingHereTellsThePhoneAndKeepsNothing)
{
    QVariantMap scenario;
    scenario.insert("send5", QVariantList{dict({{"uniqueId", "s"}, {"name", "S"}})});
    scenario.insert("stallInDialog", 6);
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    // Stops driving as soon as NewNotes has begun, which is dialog 6, the one where the phone
    // stalls. Running on would end in a timeout instead of a cancel.
    runSync(manager, delegate, [&] { return manager.dialogsBegun().contains(Kind::NewNotes); });
    ASSERT_TRUE(manager.dialogsBegun().contains(Kind::NewNotes));
    manager.cancelSyncByLocalRequest(true);
    // No events are run between the cancel and this check, so the delegate must be told within the
    // call itself.
    ASSERT_TRUE(delegate.cancelled.has_value());
    EXPECT_TRUE(*delegate.cancelled);
    // Up to 50 turns of 15 ms let the cancel reach the phone and its answer come back.
    for (int i = 0; i < 50 && m_phone->isRunning(); ++i)
        pumpRealEvents();
    EXPECT_EQ(phoneOutput().value("cancelled").toInt(), 6);
    EXPECT_EQ(objectWithUniqueId<LKManualCase>("s"), nullptr);
}

// The phone completes the handshake and then says nothing. The limit is tested from both sides: no
// failure at 59.5 seconds, failure by 61.5.
TEST_F(DeviceSyncSession, ASilentPhoneFailsAfterSixtySecondsNotBefore)
{
    const quint16 port = startPhone({{"silentAfterHandshake", true}});
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    // 59.5 s of virtual time.
    runSync(manager, delegate, {}, 119);
    EXPECT_FALSE(delegate.failure.has_value());
    for (int i = 0; i < 4 && !delegate.done(); ++i) {
        pumpRealEvents();
        advance(TouchDeviceSyncManager::QueueInterval);
    }
    ASSERT_TRUE(delegate.failure.has_value());
    EXPECT_TRUE(delegate.failure->startsWith(QStringLiteral("Could not connect to the iOS device.")));
    manager.cancelSyncByLocalRequest(true);
    phoneOutput();
}

// Sends nine kinds of bad data in place of dialog 1. They fall into two groups: frames that cannot
// be read as a message, and proper messages whose content breaks a rule of the dialog. In the
// second group the connection still works, so the phone must also be told with a cancel.
TEST_F(DeviceSyncSession, UnreadableDataFromThePhoneFailsTheSyncAndSavesNothing)
{
    const QString unreadable = QStringLiteral("The iOS device sent data that could not be read.");
    struct Case
    {
        const char *hostile;
        bool cancelSent; // a readable frame with bad content: the dialog is cancelled
    };
    const Case cases[] = {{"oversized", false},    {"notMessage", false},  {"garbage", false},
                          {"truncated", false},    {"countText", true},    {"countHuge", true},
                          {"stageNotArray", true}, {"tooManyItems", true}, {"earlyConclude", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hostile);
        const quint16 port = startPhone({{"hostile", QString::fromLatin1(c.hostile)}});
        ASSERT_NE(port, 0);
        RecordingDelegate delegate;
        TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
        runSync(manager, delegate);
        ASSERT_TRUE(delegate.failure.has_value());
        EXPECT_FALSE(delegate.finished);
        // For the frames that cannot be read, the test asks for a failure but leaves its text
        // open.
        if (c.cancelSent) {
            EXPECT_EQ(*delegate.failure, unreadable);
        }
        manager.cancelSyncByLocalRequest(true);
        const QVariantMap phone = phoneOutput();
        // A misspelt kind in the table would end as "unknown hostile", so this also proves that
        // the bad data was really sent.
        EXPECT_EQ(phone.value("ended").toString(), QStringLiteral("hostile"));
        if (c.cancelSent) {
            EXPECT_EQ(phone.value("cancelled").toInt(), 1);
        }
    }
}

// Nothing answers on the port, so the connection itself fails and the message must be the one for
// networking errors, not the one for a silent device.
TEST_F(DeviceSyncSession, NoListeningPhoneIsANetworkingError)
{
    RecordingDelegate delegate;
    // A port nobody listens on: taken and released.
    quint16 port = 0;
    {
        // Port 0 asks the system for a free port. The probe closes at the end of the block, and
        // the number is then used with no listener behind it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TouchDeviceSyncManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    // 20 steps are 10 virtual seconds, far below the 60-second limit, so a failure here cannot
    // come from the timeout.
    runSync(manager, delegate, {}, 20);
    ASSERT_TRUE(delegate.failure.has_value());
    EXPECT_EQ(*delegate.failure,
              QStringLiteral(
                  "Could not sync due to a networking error while trying to connect to the iOS device."));
}

} // namespace
} // namespace lk::devicesynctest

namespace lk::devicesynctest {
namespace {

// A save of the syncing context that fails.
class FailingSaveManager : public TouchDeviceSyncManager
{
public:
    using TouchDeviceSyncManager::TouchDeviceSyncManager;
    // Counts the attempts, so that a test can tell a single save at the end from one after each
    // dialog.
    int saves = 0;

protected:
    // Does not call the base class, so the syncing context is really left unsaved. The error has
    // to be filled in because its text is what the delegate is given as the reason.
    bool saveSyncingContext(Error *error) override
    {
        ++saves;
        *error = Error::withDescription(QStringLiteral("TestDomain"), 1, QStringLiteral("The disk is full."));
        return false;
    }
};

class DeviceSyncSaving : public DeviceSyncFixture
{
};

// The phone sends one collection and plays every dialog to the end; then the save fails. This
// fixes the order of the last steps: dialogs first, one save, and success reported only if the
// save worked.
TEST_F(DeviceSyncSaving, TheSyncingContextIsSavedOnceAtTheEndAndAFailedSaveIsAFailure)
{
    QVariantMap scenario;
    scenario.insert("send4", QVariantList{QVariantMap{{"uniqueId", "c1"}, {"name", "C"}}});
    const quint16 port = startPhone(scenario);
    ASSERT_NE(port, 0);
    RecordingDelegate delegate;
    FailingSaveManager manager(QHostAddress::LocalHost, port, library.get(), &delegate);
    runSync(manager, delegate);
    ASSERT_TRUE(delegate.failure.has_value());
    // The description of the error reaches the delegate unchanged, without a general message in
    // front.
    EXPECT_EQ(*delegate.failure, QStringLiteral("The disk is full."));
    EXPECT_FALSE(delegate.finished);
    // Once, after the phone had everything: nothing reached the library
    // before that.
    EXPECT_EQ(manager.saves, 1);
    // SendNotes is the last dialog of the plan, so the failed save did not cut the exchange short.
    EXPECT_EQ(manager.dialogsBegun().last(), TouchDeviceSyncManager::DialogKind::SendNotes);
    // Dialog 4 delivered "c1", but it lived in the syncing context alone, and without the save the
    // main context does not see it.
    EXPECT_EQ(objectWithUniqueId<LKCollectionCase>("c1"), nullptr);
    manager.cancelSyncByLocalRequest(true);
    // The phone reports "complete" although the sync failed here, because the save comes after its
    // last dialog.
    EXPECT_EQ(phoneOutput().value("ended").toString(), QStringLiteral("complete"));
}

} // namespace
} // namespace lk::devicesynctest
