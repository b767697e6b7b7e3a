#include "support/library/LibraryFixture.h"

#include "foundation/UndoManager.h"
#include "foundation/ext/IndexPathExtensions.h"
#include "foundation/ext/StringExtensions.h"
#include "library/LKCasesController.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKSmartCase.h"

#include <QBuffer>
#include <QImage>

#include <functional>
#include <string_view>

namespace lk::librarytest {
namespace {

namespace IP = IndexPathExtensions;

// A PNG too large to stay in its row: the store keeps it in a file of its own.
QByteArray largePicture()
{
    QImage image(320, 320, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a note was before it went, by the URIs of its objects, so that it
// can be looked for in any context, a fresh one on the reopened file too.
struct NoteRecord
{
    QString note;
    QStringList facets;
    QStringList texts;
    QStringList plain;
    QStringList html;
    QString picture;
    QByteArray pictureData;
    QSet<QString> stacks;
};

// A saved note of three facets in two stacks, Biology and Botany: two facets
// of rich text, the third with a picture kept outside the store's rows.
class NoteDeletionUndo : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(openLibrary());
        biology = stack(QStringLiteral("Biology"));
        botany = stack(QStringLiteral("Botany"));
        biology->setOrderIndex(0);
        botany->setOrderIndex(1);
        LKNote *other = noteWithFacets(1, QStringLiteral("other"));
        note = noteWithFacets(3, QStringLiteral("leaf"));
        const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
        facets[0]->scalableText()->setAllTextWithHTMLText(QStringLiteral("<b>chloro</b>phyll"));
        facets[1]->scalableText()->setAllTextWithHTMLText(QStringLiteral("<i>green</i> <u>pigment</u>"));
        auto *picture = insert<LKMediaFile>();
        picture->setData(largePicture());
        picture->setType(QStringLiteral("png"));
        facets[2]->setImageMediaFile(picture);
        biology->insertNotes({other, note}, 0);
        botany->insertNotes({note}, 0);
        library->save();
        ASSERT_FALSE(context()->hasChanges());
        undo()->removeAllActions();
        record = recordOf(note);
        ASSERT_EQ(record.texts.size(), 3);
        ASSERT_GT(record.pictureData.size(), 128 * 1024) << "the picture is to be kept outside the rows";
        if (readFromFile) {
            // As after a start of the program: nothing loaded but what is read.
            ASSERT_NO_FATAL_FAILURE(reopenLibrary());
            note = dynamic_cast<LKNote *>(live(context(), record.note));
            ASSERT_NE(note, nullptr);
            for (LKManualCase *c : note->manualCases())
                (c->title() == QStringLiteral("Biology") ? biology : botany) = c;
            ASSERT_TRUE(biology && botany && biology != botany);
        }
        controller = std::make_unique<LKCasesController>(*library);
        runQueue();
    }
    void TearDown() override
    {
        if (editorObserver.isValid())
            environment->notificationCenter().removeObserver(std::exchange(editorObserver, ObserverToken()));
        controller.reset();
        LibraryFixture::TearDown();
    }

    UndoManager *undo() const { return library->undoManager(); }
    // The note editor as the library sees it: typing not stored yet goes to
    // the first facet's text when the library asks (before a save or a note
    // command) or when the note the editor shows changes.
    void typeInEditor(const QString &html)
    {
        pendingTyping = html;
        const auto store = [this] {
            if (pendingTyping.isEmpty())
                return;
            if (auto *text = static_cast<LKScalableText *>(live(context(), record.texts[0])))
                text->setAllTextWithHTMLText(std::exchange(pendingTyping, QString()));
        };
        library->setCommitEditingHandler([store] {
            store();
            return true;
        });
        editorObserver = environment->notificationCenter().addObserver(
            LKCasesController::DidChangeEditingNoteNotification, nullptr,
            [store](const Notification &) { store(); });
    }
    // The notes browser's Delete on the note in a smart stack's box: the
    // note leaves every stack and goes to the Trash.
    void trashFromSmartStack()
    {
        controller->setRootCases({LKSmartCase::recentlyAddedCaseInManagedObjectContext(context())});
        const QList<LKNote *> shown = controller->filteredNotesInLeafCaseAtIndex(0);
        ASSERT_TRUE(shown.contains(note));
        controller->trashNotesAtIndexPaths({IP::indexPathForNote(quint64(shown.indexOf(note)), 0)});
        ASSERT_TRUE(note->isTrash());
    }
    // One pass of the event loop: the pending changes are processed and
    // the undo group of the pass is closed, as after a user's event.
    void runQueue()
    {
        environment->virtualClock()->advance(0);
        runMainQueue();
    }
    void save()
    {
        library->save();
        runQueue();
        EXPECT_FALSE(context()->hasChanges()) << "the save went through";
    }

    static NoteRecord recordOf(LKNote *n)
    {
        NoteRecord r;
        r.note = n->objectID().uriRepresentation();
        for (LKNoteFacet *facet : n->orderedNoteFacets()) {
            r.facets.append(facet->objectID().uriRepresentation());
            if (LKScalableText *text = facet->scalableText()) {
                r.texts.append(text->objectID().uriRepresentation());
                r.plain.append(text->plainString());
                r.html.append(text->htmlString());
            }
            if (LKMediaFile *picture = facet->imageMediaFile()) {
                r.picture = picture->objectID().uriRepresentation();
                r.pictureData = picture->data();
            }
        }
        for (LKManualCase *c : n->manualCases())
            r.stacks.insert(c->title());
        return r;
    }

    // The object of that id in the context, live: not deleted and its own.
    static ManagedObject *live(ManagedObjectContext *in, const QString &uri)
    {
        const ObjectID id = in->objectIDForURIRepresentation(uri);
        if (id.isNull())
            return nullptr;
        Error error;
        ManagedObject *object = in->existingObjectWithID(id, &error);
        return object && !object->isDeleted() && object->managedObjectContext() == in ? object : nullptr;
    }

    // The note is back as it was: every object live, every value equal.
    static void expectRestored(ManagedObjectContext *in, const NoteRecord &r, const QString &where)
    {
        SCOPED_TRACE(where.toStdString());
        auto *n = dynamic_cast<LKNote *>(live(in, r.note));
        ASSERT_NE(n, nullptr) << "the note is back";
        EXPECT_FALSE(n->isTrash());
        for (const QString &uri : r.facets)
            EXPECT_NE(live(in, uri), nullptr) << "facet " << uri.toStdString();
        for (const QString &uri : r.texts)
            EXPECT_NE(live(in, uri), nullptr) << "text " << uri.toStdString();
        EXPECT_NE(live(in, r.picture), nullptr) << "the picture";
        const NoteRecord now = recordOf(n);
        EXPECT_EQ(now.facets, r.facets);
        EXPECT_EQ(now.texts, r.texts);
        EXPECT_EQ(now.plain, r.plain);
        EXPECT_EQ(now.html, r.html);
        EXPECT_EQ(now.picture, r.picture);
        EXPECT_TRUE(now.pictureData == r.pictureData) << "the picture's bytes";
        EXPECT_EQ(now.stacks, r.stacks);
    }

    // Opens the library's file again in a fresh context and looks there.
    void expectRestoredAfterReopening(const NoteRecord &r, const QString &where)
    {
        controller.reset();
        reopenLibrary();
        expectRestored(context(), r, where + QStringLiteral(", reopened"));
    }

    LKManualCase *biology = nullptr;
    LKManualCase *botany = nullptr;
    LKNote *note = nullptr;
    NoteRecord record;
    // Whether the note is read back from the file before the test starts.
    bool readFromFile = false;
    std::unique_ptr<LKCasesController> controller;
    QString pendingTyping;
    ObserverToken editorObserver{};
};

// The ways a note leaves: what the notes browser's Delete does in a stack
// and in a smart stack, what the source list does when a stack is deleted,
// and the note deleted outright (its facets, texts and picture go with it).
// Each is undone with the Edit menu's Undo, with or without a save between,
// then redone and undone again; what came back must also be on disk.
TEST_F(NoteDeletionUndo, UndoingADeletionBringsTheWholeNoteBackAndSavesIt)
{
    struct Case
    {
        const char *name;
        std::function<void()> remove;
        // The stacks the note is left in, and whether it is gone altogether.
        QSet<QString> stacksLeft;
        bool noteDeleted;
    };
    const Case cases[] = {
        {"trashed from one of its stacks",
         [this] {
             controller->setRootCases({biology});
             ASSERT_EQ(controller->filteredNotesInLeafCaseAtIndex(0).value(1), note);
             controller->trashNotesAtIndexPaths({IP::indexPathForNote(1, 0)});
         },
         {QStringLiteral("Botany")},
         false},
        {"trashed from a smart stack", [this] { trashFromSmartStack(); }, {}, false},
        {"left behind by a deleted stack",
         [this] {
             for (LKNote *n : botany->notes())
                 n->trashFromCase(botany);
             context()->deleteObject(botany);
         },
         {QStringLiteral("Biology")},
         false},
        {"deleted outright", [this] { context()->deleteObject(note); }, {}, true},
    };
    for (const Case &c : cases) {
        // Not saved before the undo, saved in a later event (an autosave),
        // or saved in the event of the deletion itself; the note made in
        // this run, or read from the file.
        for (const char *saving : {"unsaved", "saved", "saved at once"}) {
            for (const bool fromFile : {false, true}) {
                readFromFile = fromFile;
                const QString name = QStringLiteral("%1, %2%3")
                                         .arg(QString::fromLatin1(c.name), QString::fromLatin1(saving),
                                              fromFile ? QStringLiteral(", read from the file") : QString());
                SCOPED_TRACE(name.toStdString());
                // Each case starts from a library of its own.
                TearDown();
                SetUp();
                ASSERT_FALSE(HasFatalFailure());
                const auto expectGone = [&](const QString &when) {
                    SCOPED_TRACE(when.toStdString());
                    auto *n = dynamic_cast<LKNote *>(live(context(), record.note));
                    if (c.noteDeleted) {
                        EXPECT_EQ(n, nullptr);
                        for (const QString &uri : record.texts)
                            EXPECT_EQ(live(context(), uri), nullptr);
                        return;
                    }
                    ASSERT_NE(n, nullptr);
                    EXPECT_EQ(recordOf(n).stacks, c.stacksLeft);
                };

                c.remove();
                ASSERT_FALSE(HasFatalFailure());
                if (saving == std::string_view("saved at once"))
                    library->save();
                runQueue();
                expectGone(QStringLiteral("after the deletion"));
                if (saving == std::string_view("saved"))
                    save();
                ASSERT_TRUE(undo()->canUndo());
                undo()->undo();
                runQueue();
                expectRestored(context(), record, name + QStringLiteral(": undone"));
                save();

                ASSERT_TRUE(undo()->canRedo());
                undo()->redo();
                runQueue();
                expectGone(QStringLiteral("redone"));
                save();
                ASSERT_TRUE(undo()->canUndo());
                undo()->undo();
                runQueue();
                expectRestored(context(), record, name + QStringLiteral(": undone again"));
                save();
                expectRestoredAfterReopening(record, name);
            }
        }
    }
}

// The text a deleted note comes back with is the last one stored, also when
// it changed after the note was read: written back by the note editor (in an
// event of its own, or still typed when the note is trashed from the editor),
// or saved by another context and merged (before the deletion, or while the
// deletion is still unsaved).
TEST_F(NoteDeletionUndo, UndoingADeletionBringsBackTheLatestText)
{
    const QString latest = QStringLiteral("<b>chlorophyll</b>-a");
    const auto writeBack = [&, this] {
        auto *text = static_cast<LKScalableText *>(live(context(), record.texts[0]));
        ASSERT_NE(text, nullptr);
        text->setAllTextWithHTMLText(latest);
    };
    const auto mergeFromAnotherContext = [&, this] {
        auto other =
            std::make_unique<LKManagedObjectContext>(ManagedObjectContext::ConcurrencyType::Confinement,
                                                     library->persistentStoreCoordinator(), *environment);
        auto *text = dynamic_cast<LKScalableText *>(
            other->existingObjectWithID(other->objectIDForURIRepresentation(record.texts[0])));
        ASSERT_NE(text, nullptr);
        text->setAllTextWithHTMLText(latest);
        Error error;
        ASSERT_TRUE(other->save(&error)) << error.toString().toStdString();
        runQueue();
    };
    const auto deleteNote = [this] { context()->deleteObject(note); };
    using Step = std::function<void()>;
    struct Case
    {
        const char *name;
        std::vector<Step> steps; // each its own event
        bool saveBeforeUndo;
    };
    const Case cases[] = {
        {"written back, then deleted", {writeBack, deleteNote}, true},
        {"written back and saved, then deleted", {writeBack, [this] { save(); }, deleteNote}, true},
        {"typed in the editor as the note is trashed",
         {[&, this] {
              controller->setRootCases({biology});
              controller->editNoteAtIndexPath(IP::indexPathForNote(1, 0));
              ASSERT_EQ(controller->editingNote(), note);
              typeInEditor(latest);
          },
          [this] { controller->trashEditingNote(); }},
         true},
        {"typed in the editor as the note is taken out of its stack",
         {[&, this] {
              controller->setRootCases({biology});
              controller->editNoteAtIndexPath(IP::indexPathForNote(1, 0));
              ASSERT_EQ(controller->editingNote(), note);
              typeInEditor(latest);
          },
          [this] { controller->removeNotesFromCasesAtIndexPaths({IP::indexPathForNote(1, 0)}); }},
         true},
        {"typed in the editor as the note is moved to another stack",
         {[&, this] {
              controller->setRootCases({biology, botany});
              controller->editNoteAtIndexPath(IP::indexPathForNote(1, 0));
              ASSERT_EQ(controller->editingNote(), note);
              typeInEditor(latest);
          },
          [this] { controller->moveNotesFromIndexPaths({IP::indexPathForNote(1, 0)}, botany, 0, false); }},
         true},
        {"merged, then deleted", {mergeFromAnotherContext, deleteNote}, true},
        {"merged, then deleted, unsaved", {mergeFromAnotherContext, deleteNote}, false},
        {"deleted, then merged before the deletion was saved", {deleteNote, mergeFromAnotherContext}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (const Step &step : c.steps) {
            step();
            ASSERT_FALSE(HasFatalFailure());
            runQueue();
        }
        if (c.saveBeforeUndo)
            save();
        NoteRecord expected = record;
        expected.plain[0] = StringExtensions::stringByConvertingHTMLToPlainText(latest);
        expected.html[0] = latest;
        ASSERT_TRUE(undo()->canUndo());
        undo()->undo();
        runQueue();
        expectRestored(context(), expected, QString::fromLatin1(c.name));
        save();
        expectRestoredAfterReopening(expected, QString::fromLatin1(c.name));
    }
}

} // namespace
} // namespace lk::librarytest
