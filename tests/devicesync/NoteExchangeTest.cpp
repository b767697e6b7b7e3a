/*
 * Checks how notes are turned into dictionaries for the device and how dictionaries from it change
 * the library. On the way out a note's facets become a prompt, a content and extras, with pictures
 * fitted to a size. On the way in a stage of dictionaries is applied in order: items with wrong
 * kinds of values are skipped whole, pictures pass the intake, and case membership follows the
 * caseId. The last test sends notes between two brokers over a local socket and looks at how they
 * are grouped. Most checks read the facets and cases directly after the call, since applying a
 * stage is synchronous.
 */
#include "SyncHarness.h"

#include "archive/ArchiveValues.h"
#include "devicesync/exchange/ContextDependentDialogs.h"
#include "devicesync/exchange/NoteExchange.h"
#include "foundation/Scheduler.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "support/HostilePictures.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace lk::devicesynctest {
namespace {

// A picture in one colour, where just the size matters. The buffer writes into the array that is
// returned.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class NoteExchangeTest : public DeviceSyncFixture
{
protected:
    QString plain(LKNoteFacet *facet) { return facet->scalableText()->plainString(); }
    // Goes through the same call as a picture from the device. A failed assertion leaves only this
    // helper, so tests that build on the picture wrap the call in ASSERT_NO_FATAL_FAILURE.
    void giveImage(LKNoteFacet *facet, int width, int height)
    {
        NoteExchange::addImageData(pngOf(width, height), facet);
        ASSERT_TRUE(facet->hasImage());
    }
};

TEST_F(NoteExchangeTest, TheFacetsOfANoteBecomePromptContentAndExtras)
{
    struct Case
    {
        // One flag for each side in facet order, so the length is also the number of sides the
        // note gets.
        QList<bool> canBePrompt;
        QString prompt, content; // the texts sent; empty: key absent
        int extras;
        bool reversible;
    };
    // The first side that can be a prompt becomes the prompt, and the first of the others the
    // content. With false, true, true that is side 1 as prompt, side 0 as content and side 2 as an
    // extra. If no side can be a prompt, side 0 is taken all the same. A lone side goes out as
    // content without a prompt. Only the note with exactly two sides that can both be prompts is
    // reversible here.
    const QList<Case> cases{
        {{true}, {}, "n side 0", 0, false},
        {{false, false, false}, "n side 0", "n side 1", 1, false},
        {{false, true, true}, "n side 1", "n side 0", 1, false},
        {{true, true}, "n side 0", "n side 1", 0, true},
    };
    for (const Case &c : cases) {
        LKNote *note = noteWithFacets(int(c.canBePrompt.size()), QStringLiteral("n"));
        for (int i = 0; i < c.canBePrompt.size(); ++i)
            note->orderedNoteFacets()[i]->setCanBePrompt(c.canBePrompt[i]);
        const QVariantMap map = NoteExchange::propertyListForNote(note);
        SCOPED_TRACE(QVariant(c.canBePrompt.size()).toString().toStdString() + " " + c.prompt.toStdString());
        EXPECT_EQ(map.value("uniqueId").toString(), note->uniqueId());
        EXPECT_EQ(map.value("promptText").toString(), c.prompt);
        // A missing prompt or extra must show as an absent key. Reading the value alone would not
        // tell an absent key from an empty one.
        EXPECT_EQ(map.contains("promptText"), !c.prompt.isEmpty());
        EXPECT_EQ(map.value("contentText").toString(), c.content);
        EXPECT_EQ(map.value("extraFacets").toList().size(), c.extras);
        EXPECT_EQ(map.contains("extraFacets"), c.extras > 0);
        EXPECT_EQ(map.value("isReversible").toBool(), c.reversible);
        EXPECT_EQ(map.value("contentViewTime").toDouble(), 5.0);
    }
}

TEST_F(NoteExchangeTest, ImagesAreFittedIntoTheSquareAsPng)
{
    LKNote *note = noteWithFacets(2, QStringLiteral("pic"));
    // The longer side is brought down to 1200 and the other follows in proportion: 2400 by 600 is
    // halved to 1200 by 300.
    giveImage(note->orderedNoteFacets()[1], 2400, 600);
    const QImage sent = QImage::fromData(
        NoteExchange::propertyListForNote(note).value("contentImageData").toByteArray(), "PNG");
    EXPECT_EQ(sent.size(), QSize(1200, 300));
}

TEST_F(NoteExchangeTest, PicturesFromTheDeviceGoThroughTheImageIntake)
{
    QTemporaryDir folder;
    // A local picture that a vector picture from the device could draw.
    const QString secret = folder.filePath("secret.png");
    // The file must exist and be readable, or the vector picture would be harmless for the wrong
    // reason.
    ASSERT_TRUE(QImage::fromData(pngOf(16, 16)).save(secret));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *type; // nullptr: refused, the facet keeps its picture
    };
    // The tall bitmap has just 917,508 pixels, fewer than the 2400 by 600 picture used above, so a
    // limit on the pixel count alone would let it pass. The large png would have 900 million. Of
    // the accepted ones the bmp is stored as png, while the jpeg keeps its format.
    const Case cases[] = {
        {"svg naming a local file", test::svgNamingLocalFile(secret), nullptr},
        {"bmp of 2 x 458,754", test::bmpDeclaring(2, 458754), nullptr},
        {"png of 30,000 x 30,000", test::pngDeclaring(30000, 30000), nullptr},
        {"bmp", test::encodedPicture(test::gradientPicture(30, 20), "bmp"), "png"},
        {"jpeg", test::encodedPicture(test::gradientPicture(30, 20), "jpeg"), "jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LKNoteFacet *facet = noteWithFacets(2, QStringLiteral("n"))->orderedNoteFacets()[0];
        // Each facet starts with a picture of its own, so a refusal can be told from a removal:
        // the media file must still be the very same object.
        ASSERT_NO_FATAL_FAILURE(giveImage(facet, 10, 10));
        LKMediaFile *before = facet->imageMediaFile();
        NoteExchange::addImageData(c.bytes, facet);
        ASSERT_TRUE(facet->imageMediaFile());
        if (!c.type) {
            EXPECT_EQ(facet->imageMediaFile(), before);
            continue;
        }
        EXPECT_EQ(facet->imageMediaFile()->type(), QString::fromLatin1(c.type));
        EXPECT_NE(facet->imageMediaFile()->data(), c.bytes) << "stored as a new encoding";
        // Read back from the stored file, to show that the new encoding is a whole picture of the
        // old size.
        EXPECT_EQ(QImage(facet->imagePath()).size(), QSize(30, 20));
    }

    // A vector picture stored before the intake is not sent rendered.
    LKNote *old = noteWithFacets(2, QStringLiteral("old"));
    LKNoteFacet *facet = old->orderedNoteFacets()[1];
    // Stored directly on the facet, past addImageData, so the intake has not seen it. The sending
    // side must therefore refuse it by itself and leave the image key out.
    facet->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey, test::svgNamingLocalFile(secret),
                              QStringLiteral("svg"), 0);
    ASSERT_TRUE(facet->hasImage());
    EXPECT_FALSE(NoteExchange::propertyListForNote(old).contains("contentImageData"));
}

TEST_F(NoteExchangeTest, ReceivedNotesFollowTheirDictionaries)
{
    LKManualCase *first = stack(QStringLiteral("First"));
    LKManualCase *second = stack(QStringLiteral("Second"));
    LKNote *moved = noteWithFacets(2, QStringLiteral("moved"));
    moved->addToManualCase(first);
    // Already in its target case: left where it is.
    LKNote *stays = noteWithFacets(2, QStringLiteral("stays"));
    stays->addToManualCase(first);
    stays->addToManualCase(second);
    LKNote *orphaned = noteWithFacets(2, QStringLiteral("orphaned"));
    orphaned->addToManualCase(first);
    LKNote *pictured = noteWithFacets(2, QStringLiteral("pictured"));
    ASSERT_NO_FATAL_FAILURE(giveImage(pictured->orderedNoteFacets()[0], 10, 10));
    LKNote *unpictured = noteWithFacets(2, QStringLiteral("unpictured"));
    ASSERT_NO_FATAL_FAILURE(giveImage(unpictured->orderedNoteFacets()[0], 10, 10));
    LKNote *badImage = noteWithFacets(2, QStringLiteral("bad image"));
    ASSERT_NO_FATAL_FAILURE(giveImage(badImage->orderedNoteFacets()[0], 10, 10));
    // An id that reads like predicate text is only ever a value.
    LKNote *literal = noteWithFacets(2, QStringLiteral("literal"));
    // Pasted into a predicate as text, this id would also match the notes with other ids. The
    // bystander would then be changed, which is checked at the end.
    literal->setUniqueId(QStringLiteral("x\" OR uniqueId != \"x"));
    LKNote *bystander = noteWithFacets(2, QStringLiteral("bystander"));

    // Adds the note's own id to a copy of the given values, so each entry below lists only what it
    // is meant to change.
    auto note = [](LKNote *n, QVariantMap more) {
        more.insert("uniqueId", n->uniqueId());
        return QVariant(more);
    };
    // A caseId moves the note out of its other cases, unless it already lies in that one, and no
    // caseId takes it out of all. Without a promptText the content goes to side 0, which then can
    // no longer be a prompt. For pictures, an absent key keeps the old one, an archived null
    // removes it, and bytes that are no picture keep it.
    const QVariantList stage{
        note(moved,
             {{"caseId", second->uniqueId()}, {"promptText", "moved side 0"}, {"contentText", "new back"}}),
        note(orphaned, {{"contentText", "no case"}}),
        note(stays, {{"caseId", second->uniqueId()}, {"promptText", "stays side 0"}, {"contentText", "c"}}),
        note(pictured, {{"promptText", "p"}, {"contentText", "c"}}),
        note(unpictured, {{"promptText", "p"}, {"contentText", "c"}, {"promptImageData", archiveNull()}}),
        note(badImage,
             {{"promptText", "p"}, {"contentText", "c"}, {"promptImageData", QByteArray("not a png")}}),
        note(literal, {{"promptText", "literal hit"}, {"contentText", "c"}}),
        // Items of the wrong kind are skipped; the rest of the stage applies.
        QVariantMap{{"uniqueId", 42}, {"contentText", "numeric id"}},
        QVariant(QStringLiteral("not a dictionary")),
        QVariantMap{{"uniqueId", "numeric-case"}, {"caseId", 7}, {"contentText", "not made"}},
    };
    NoteExchange::applyReceivedNotes(mainContext(), stage, true);

    EXPECT_EQ(moved->manualCases(), QList<LKManualCase *>{second});
    EXPECT_EQ(plain(moved->orderedNoteFacets()[1]), QStringLiteral("new back"));
    EXPECT_EQ(stays->manualCases().size(), 2);
    EXPECT_TRUE(orphaned->manualCases().isEmpty());
    EXPECT_FALSE(orphaned->orderedNoteFacets()[0]->canBePrompt());
    EXPECT_EQ(plain(orphaned->orderedNoteFacets()[0]), QStringLiteral("no case"));
    EXPECT_TRUE(pictured->orderedNoteFacets()[0]->hasImage());
    EXPECT_FALSE(unpictured->orderedNoteFacets()[0]->hasImage());
    EXPECT_TRUE(badImage->orderedNoteFacets()[0]->hasImage());
    EXPECT_EQ(plain(literal->orderedNoteFacets()[0]), QStringLiteral("literal hit"));
    EXPECT_EQ(plain(bystander->orderedNoteFacets()[0]), QStringLiteral("bystander side 0"));
    // This item had a proper id but a number as its caseId, so no note may be made from it, not
    // even one without a case.
    EXPECT_EQ(objectWithUniqueId<LKNote>("numeric-case"), nullptr);
}

TEST_F(NoteExchangeTest, AValueOfTheWrongKindSkipsItsWholeItem)
{
    LKManualCase *kept = stack(QStringLiteral("Kept"));
    LKCollectionCase *group = mainContext()->insert<LKCollectionCase>(LKCollectionCase::EntityName);
    group->setUniqueId(QStringLiteral("group"));
    LKNote *held = noteWithFacets(2, QStringLiteral("held"));
    held->addToManualCase(kept);
    // Gives the archived null in the items below something to remove, so a half applied item would
    // show in the picture too.
    ASSERT_NO_FATAL_FAILURE(giveImage(held->orderedNoteFacets()[0], 10, 10));
    LKNote *other = noteWithFacets(2, QStringLiteral("other"));

    // One bad value each; every item would otherwise change the note.
    const std::pair<const char *, QVariant> badNoteValues[] = {
        {"caseId", QVariantList{kept->uniqueId()}},
        {"caseId", 7},
        {"promptText", 12},
        {"contentText", archiveNull()},
        {"promptImageData", QStringLiteral("not data")},
        {"contentImageData", QVariantMap{}},
        {"promptAudioData", true},
        {"contentAudioType", 3.5},
        {"uniqueId", archiveNull()},
    };
    for (const auto &[key, value] : badNoteValues) {
        SCOPED_TRACE(key);
        // Apart from the one bad value this would change both texts, remove the picture and,
        // having no caseId, take the note out of its case. A value checked only when its turn
        // comes would leave some of that behind.
        QVariantMap bad{{"uniqueId", held->uniqueId()},
                        {"promptText", "changed"},
                        {"contentText", "changed"},
                        {"promptImageData", archiveNull()}};
        bad.insert(QString::fromLatin1(key), value);
        // The same bad item for an id that no note has, to show that nothing is created from it.
        // When the id itself is the bad value, it is put back, because the line before has
        // replaced it.
        QVariantMap fresh = bad;
        fresh.insert("uniqueId", "fresh");
        if (QString::fromLatin1(key) == QStringLiteral("uniqueId"))
            fresh.insert("uniqueId", value);
        // The item must be skipped whether or not the stage may create notes.
        for (bool creating : {true, false}) {
            // The good item stands last, so it is reached only if the bad ones do not end the
            // stage. It carries the key as its text, which tells the rounds apart, and as it has
            // no prompt the text lands on side 0.
            NoteExchange::applyReceivedNotes(
                mainContext(),
                {bad, fresh, QVariantMap{{"uniqueId", other->uniqueId()}, {"contentText", QString(key)}}},
                creating);
            EXPECT_EQ(held->manualCases(), QList<LKManualCase *>{kept});
            EXPECT_EQ(plain(held->orderedNoteFacets()[0]), QStringLiteral("held side 0"));
            EXPECT_EQ(plain(held->orderedNoteFacets()[1]), QStringLiteral("held side 1"));
            EXPECT_TRUE(held->orderedNoteFacets()[0]->hasImage());
            EXPECT_EQ(objectWithUniqueId<LKNote>("fresh"), nullptr);
            // The rest of the stage applies.
            EXPECT_EQ(plain(other->orderedNoteFacets()[0]), QString::fromLatin1(key));
        }
    }

    const std::pair<const char *, QVariant> badEditValues[] = {
        {"name", 5},
        {"caseCollectionId", QVariantList{"group"}},
        {"uniqueId", 9},
    };
    for (const auto &[key, value] : badEditValues) {
        SCOPED_TRACE(key);
        // Renames the case and moves it into the group in one edit. A bad name must also stop the
        // move, and a bad collection must also stop the renaming.
        QVariantMap edit{{"uniqueId", kept->uniqueId()}, {"name", "Renamed"}, {"caseCollectionId", "group"}};
        edit.insert(QString::fromLatin1(key), value);
        NoteExchange::applyCaseEdits(mainContext(), {edit});
        EXPECT_EQ(kept->title(), QStringLiteral("Kept"));
        EXPECT_EQ(kept->collection(), nullptr);
    }
    // The good edit does both.
    NoteExchange::applyCaseEdits(
        mainContext(),
        {QVariantMap{{"uniqueId", kept->uniqueId()}, {"name", "Renamed"}, {"caseCollectionId", "group"}}});
    EXPECT_EQ(kept->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(kept->collection(), group);
}

TEST_F(NoteExchangeTest, NotesOfAStageJoinTheirStacksInStageOrder)
{
    LKManualCase *first = stack(QStringLiteral("First"));
    LKManualCase *second = stack(QStringLiteral("Second"));
    LKNote *held = noteWithFacets(2, QStringLiteral("held"));
    held->addToManualCase(first);
    LKNote *wanderer = noteWithFacets(2, QStringLiteral("wanderer"));
    // Starts in the first stack, right behind held. The stage sends it away and back, so it must
    // end up last, not in its old place.
    wanderer->addToManualCase(first);

    // A null target leaves the caseId out, which means that the note belongs to no case.
    auto dictionary = [](const QString &id, LKManualCase *target) {
        QVariantMap map{{"uniqueId", id}, {"promptText", id}, {"contentText", "back"}};
        if (target)
            map.insert("caseId", target->uniqueId());
        return QVariant(map);
    };
    QVariantList stage;
    for (int i = 0; i < 120; ++i)
        stage.append(dictionary(QStringLiteral("new-%1").arg(i), first));
    // A new note named twice ends where its last dictionary puts it; an
    // existing note moved twice in one stage as well; one sent away from
    // every case joins none.
    stage.append(dictionary(QStringLiteral("new-5"), second));
    stage.append(dictionary(wanderer->uniqueId(), second));
    stage.append(dictionary(wanderer->uniqueId(), first));
    stage.append(dictionary(QStringLiteral("new-7"), nullptr));
    NoteExchange::applyReceivedNotes(mainContext(), stage, true);

    // What was there stays in front, and the rest follows in the order of the stage. That makes
    // held, 118 of the 120 new notes and the wanderer, 120 in all. The notes new-5 and new-7 are
    // missing because their last dictionaries send them elsewhere.
    QStringList expected{held->uniqueId()};
    for (int i = 0; i < 120; ++i)
        if (i != 5 && i != 7)
            expected.append(QStringLiteral("new-%1").arg(i));
    expected.append(wanderer->uniqueId());
    QStringList inFirst;
    for (LKNoteOccurrence *occurrence : first->orderedNoteOccurrences())
        inFirst.append(occurrence->note()->uniqueId());
    EXPECT_EQ(inFirst, expected);
    // The indexes must run from 0 to 119 without gaps, although two notes named for this stack did
    // not stay and one came back to it.
    for (int k = 0; k < first->orderedNoteOccurrences().size(); ++k)
        EXPECT_EQ(first->orderedNoteOccurrences()[k]->orderIndex(), k);
    auto *five = objectWithUniqueId<LKNote>("new-5");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->manualCases(), QList<LKManualCase *>{second});
    auto *seven = objectWithUniqueId<LKNote>("new-7");
    ASSERT_TRUE(seven);
    EXPECT_TRUE(seven->manualCases().isEmpty());
    EXPECT_EQ(wanderer->manualCases(), QList<LKManualCase *>{first});
}

TEST_F(NoteExchangeTest, AudioTypesNeverBecomePaths)
{
    // An extension passes with up to eight characters: abcdefgh is kept, and one letter more gives
    // an empty string. Separators, dots and a trailing space are refused as a whole, not cut out,
    // and so are values that are no strings.
    const QList<std::pair<QVariant, QString>> types{{QStringLiteral("m4a"), "m4a"},
                                                    {QStringLiteral("../../etc/x"), ""},
                                                    {QStringLiteral("a/b"), ""},
                                                    {QStringLiteral(".."), ""},
                                                    {QString(300, 'a'), ""},
                                                    {QStringLiteral("mp3 "), ""},
                                                    {QStringLiteral("abcdefgh"), "abcdefgh"},
                                                    {QStringLiteral("abcdefghi"), ""},
                                                    {42, ""},
                                                    {QVariant(), ""}};
    for (const auto &[type, expected] : types)
        EXPECT_EQ(NoteExchange::safeAudioExtension(type), expected) << type.toString().toStdString();

    LKNote *note = noteWithFacets(2, QStringLiteral("sound"));
    LKNoteFacet *facet = note->orderedNoteFacets()[1];
    // A refused type does not refuse the sound. The data is stored with an empty type, so nothing
    // of the given path reaches the file's name.
    NoteExchange::addAudioData(QByteArray("RIFF....WAVE"), QStringLiteral("../../evil"), facet);
    ASSERT_TRUE(facet->hasAudio());
    EXPECT_EQ(facet->audioMediaFile()->type(), QString());
    // An archived null in place of the data removes the sound, just as it removes a picture.
    NoteExchange::addAudioData(archiveNull(), QVariant(), facet);
    EXPECT_FALSE(facet->hasAudio());
}

// Notes sent to a collecting dialog over localhost: the stage sizes.
class StageRecorder : public MTArrayMessageDialog
{
public:
    using MTArrayMessageDialog::MTArrayMessageDialog;
    QList<int> stageSizes;

protected:
    // Called once for each stage that arrives, so the sizes come in the order of sending. The base
    // class still has to handle the items, or itemsReceived would stay empty.
    void processReceivedPayloadItems(const QVariantList &items) override
    {
        stageSizes.append(int(items.size()));
        MTArrayMessageDialog::processReceivedPayloadItems(items);
    }
};

TEST_F(NoteExchangeTest, NotesWithMediaTravelAloneAndDeletedNotesAreLeftOut)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto *client = new QTcpSocket;
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    // Waits for both ends, because the client may be connected before the server has taken note of
    // it, and nextPendingConnection would then give null.
    for (int i = 0;
         i < 400 && !(client->state() == QAbstractSocket::ConnectedState && server.hasPendingConnections());
         ++i)
        pumpRealEvents(5);
    // The dialogs further down get bare pointers to these brokers, so the brokers are declared
    // first and outlive them.
    auto here = MTMessageBroker::withSocket(client);
    auto there = MTMessageBroker::withSocket(server.nextPendingConnection());
    ASSERT_TRUE(here && there);

    LKNote *a = noteWithFacets(2, QStringLiteral("a"));
    LKNote *b = noteWithFacets(2, QStringLiteral("b"));
    ASSERT_NO_FATAL_FAILURE(giveImage(b->orderedNoteFacets()[0], 20, 20));
    LKNote *c = noteWithFacets(2, QStringLiteral("c"));
    LKNote *gone = noteWithFacets(2, QStringLiteral("gone"));
    LKNote *d = noteWithFacets(2, QStringLiteral("d"));
    // Deleted before the sender is made, yet still in the list it gets. The sender has to leave it
    // out when it counts, which gives 4 of 5.
    mainContext()->deleteObject(gone);

    Scheduler &scheduler = environment->scheduler();
    SendNotesMessageDialog sender(here.get(), scheduler, {a, b, c, gone, d});
    StageRecorder receiver(there.get(), scheduler);
    EXPECT_EQ(sender.numberOfPayloadItemsToSend(), 4);
    sender.beginDialog();
    receiver.beginDialog();
    // The bytes travel with the real events and the dialogs' scheduled work runs in the
    // scheduler's pass, so neither would finish without the other. A dialog that stalls ends the
    // loop after 400 rounds and fails the assertion.
    for (int i = 0; i < 400 && !(sender.isFinished() && receiver.isFinished()); ++i) {
        pumpRealEvents(5);
        environment->scheduler().runPass();
    }
    ASSERT_TRUE(receiver.isFinished());
    // The picture makes b travel alone. So a is sent before it as a stage of one, b is the next,
    // and c and d share the last. The grouping must not change the order of the notes, which the
    // ids show.
    EXPECT_EQ(receiver.stageSizes, (QList<int>{1, 1, 2}));
    QStringList ids;
    for (const QVariant &item : receiver.itemsReceived())
        ids.append(item.toMap().value("uniqueId").toString());
    EXPECT_EQ(ids, (QStringList{a->uniqueId(), b->uniqueId(), c->uniqueId(), d->uniqueId()}));
}

} // namespace
} // namespace lk::devicesynctest
