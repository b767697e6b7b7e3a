/*
 * Drives copying and pasting of notes through the system clipboard, first within one process and
 * then from a second one. The base fixture builds a saved stack of three notes, hands it to a
 * cases controller and empties the clipboard. Copying follows the controller's selection, and
 * pasting reports the index paths of the notes it added. The on-screen fixture adds a helper
 * process that offers chosen bytes under the notes type: offer() waits until this process sees
 * them, and release() ends the helper before the next payload or the teardown.
 */
#include "support/library/LibraryFixture.h"

#include "archive/KeyedArchiver.h"
#include "foundation/MainExecutor.h"
#include "foundation/ext/IndexPathExtensions.h"
#include "library/LKCasesController.h"
#include "mainwindow/LKNotesPasteboard.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

namespace lk::librarytest {
namespace {

namespace IP = IndexPathExtensions;

// One stack of three notes, shown by a cases controller.
class NotesPasteboardTest : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        openLibrary();
        if (HasFatalFailure())
            return;
        stack = insert<LKManualCase>();
        stack->setTitle(QStringLiteral("Cells"));
        stack->setUserCreated(true);
        QList<LKNote *> notes;
        for (const QString &text : {QStringLiteral("membrane"), QStringLiteral("nucleus"), QStringLiteral("wall")}) {
            LKNote *note = noteWithFacets(1, text);
            // The text is set outright so that texts() can be compared with the bare words,
            // whatever wording noteWithFacets() builds from its argument.
            note->orderedNoteFacets().first()->scalableText()->setPlainString(text);
            notes.append(note);
        }
        stack->insertNotes(notes, 0);
        library->save();
        controller = std::make_unique<LKCasesController>(*library);
        controller->setRootCases({stack});
        environment->virtualClock()->advance(0);
        runMainQueue();
        // The clipboard outlives a single test, so notes left by an earlier one would break the
        // checks made before the first copy.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The controller was built on the library, so it goes before the base class takes its
        // fixture down.
        controller.reset();
        LibraryFixture::TearDown();
    }
    QStringList texts() const
    {
        QStringList result;
        for (LKNote *note : stack->orderedNotes())
            result.append(note->orderedNoteFacets().first()->scalableText()->plainString());
        return result;
    }

    LKManualCase *stack = nullptr;
    std::unique_ptr<LKCasesController> controller;
};

TEST_F(NotesPasteboardTest, CopiedNotesPasteAtTheEndOfTheBox)
{
    QClipboard &clipboard = *QGuiApplication::clipboard();
    EXPECT_FALSE(LKNotesPasteboard::copySelectedNotes(*controller, clipboard)) << "nothing selected";
    EXPECT_FALSE(LKNotesPasteboard::hasNotes(clipboard));
    EXPECT_FALSE(LKNotesPasteboard::pasteNotes(*controller, clipboard));

    // Notes 0 and 2 are picked, with a gap between them. The stack holds three notes, so the
    // copies land at 3 and 4, membrane before wall.
    controller->setSelectionIndexPaths({IP::indexPathForNote(0, 0), IP::indexPathForNote(2, 0)});
    ASSERT_TRUE(LKNotesPasteboard::copySelectedNotes(*controller, clipboard));
    ASSERT_TRUE(LKNotesPasteboard::hasNotes(clipboard));
    const auto pasted = LKNotesPasteboard::pasteNotes(*controller, clipboard);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, (QList<IndexPath>{IP::indexPathForNote(3, 0), IP::indexPathForNote(4, 0)}));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("membrane"), QStringLiteral("nucleus"), QStringLiteral("wall"),
                                    QStringLiteral("membrane"), QStringLiteral("wall")}));
}

// The clipboard of a real X display, filled by another program: runs under
// Xvfb on the xcb platform.
class NotesClipboardOnScreen : public NotesPasteboardTest
{
protected:
    void SetUp() override
    {
        NotesPasteboardTest::SetUp();
        // A skip here keeps the test body from running, but TearDown() still runs, so release()
        // has to accept that no helper was started.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display shared with a second program (run under xvfb-run, xcb)";
    }
    void TearDown() override
    {
        release();
        NotesPasteboardTest::TearDown();
    }
    // Starts the other program offering `payload` under our type, and waits
    // until this process sees it on the clipboard.
    void offer(const QByteArray &payload)
    {
        // The payload file is reused under one name, so the previous helper must be gone before it
        // is overwritten.
        release();
        QFile file(folder.filePath(QStringLiteral("payload")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(payload);
        file.close();
        // The display tells this process of the new owner; until then the
        // clipboard still describes the old one.
        int changes = 0;
        const QMetaObject::Connection changed = QObject::connect(
            QGuiApplication::clipboard(), &QClipboard::dataChanged, [&changes] { ++changes; });
        owner = std::make_unique<QProcess>();
        owner->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner->start(QStringLiteral(LARKSPAN_CLIPBOARD_OWNER),
                     {LKCasesController::NotesPasteboardType, file.fileName()});
        ASSERT_TRUE(owner->waitForStarted(10000));
        ASSERT_TRUE(owner->waitForReadyRead(10000));
        ASSERT_EQ(owner->readLine().trimmed(), QByteArrayLiteral("ready"));
        const QClipboard &clipboard = *QGuiApplication::clipboard();
        // The format alone proves nothing, since the previous offer may have had the same one. A
        // change must have been signalled since the connection was made, and the clipboard must
        // belong to another process.
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                const QMimeData *mime = clipboard.mimeData();
                return changes > 0 && !clipboard.ownsClipboard() && mime &&
                       mime->hasFormat(LKCasesController::NotesPasteboardType);
            },
            10000))
            << "the other program's notes reached this one";
        QObject::disconnect(changed);
    }
    void release()
    {
        if (!owner)
            return;
        // Closing its input asks the helper to quit; one that has not finished after ten seconds
        // is killed.
        owner->closeWriteChannel();
        if (!owner->waitForFinished(10000))
            owner->kill();
        owner.reset();
    }

    QTemporaryDir folder;
    std::unique_ptr<QProcess> owner;
};

TEST_F(NotesClipboardOnScreen, NotesCopiedByAnotherProgramPasteAndAHostilePayloadDoesNot)
{
    controller->setSelectionIndexPaths({IP::indexPathForNote(1, 0)});
    const QByteArray copied = controller->dataForSelectedNotes();
    ASSERT_FALSE(copied.isEmpty());

    ASSERT_NO_FATAL_FAILURE(offer(copied));
    const auto pasted = LKNotesPasteboard::pasteNotes(*controller, *QGuiApplication::clipboard());
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, QList<IndexPath>{IP::indexPathForNote(3, 0)});
    EXPECT_EQ(texts().last(), QStringLiteral("nucleus"));
    // Saving clears the pending changes of the good paste, so hasChanges() in the loop below tells
    // only of what a refused payload did.
    library->save();

    // The loop wraps an empty list 200 times, which gives 201 lists one inside another in an
    // archive that is otherwise well formed.
    QVariant nested = QVariantList{};
    for (int depth = 0; depth < 200; ++depth)
        nested = QVariantList{nested};
    const struct
    {
        const char *name;
        QByteArray payload;
    } hostile[] = {
        {"garbage", QByteArray(4096, '\x7f')},
        {"truncated", copied.left(copied.size() / 2)},
        {"nested past the bound", KeyedArchiver::archivedDataWithRootObject(nested)},
    };
    for (const auto &c : hostile) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(offer(c.payload));
        // Checked before the paste, so that a refusal is due to the content and not to bytes lost
        // on the way.
        ASSERT_EQ(QGuiApplication::clipboard()->mimeData()->data(LKCasesController::NotesPasteboardType), c.payload)
            << "the payload crossed over whole";
        EXPECT_FALSE(LKNotesPasteboard::pasteNotes(*controller, *QGuiApplication::clipboard()));
        // Three original notes and the one good paste make four; a refused payload adds none.
        EXPECT_EQ(stack->orderedNotes().size(), 4);
        EXPECT_FALSE(context()->hasChanges());
    }
}

} // namespace
} // namespace lk::librarytest
