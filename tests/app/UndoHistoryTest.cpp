// Undo and Redo of the running program: runs of commands through the notes
// browser, the note editor and the source list on a real library, each run
// undone step by step and redone, compared after every step with a dump of
// what the library holds, and read back from the file after a save.

#include "AppFixture.h"

#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKFacetsViewController.h"
#include "editor/LKTextFieldWebView.h"
#include "foundation/UndoManager.h"
#include "library/LKCasesController.h"
#include "mainwindow/LKCasesSourceListModel.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKMainWindow.h"
#include "mainwindow/LKMainWindowController.h"
#include "mainwindow/sourcelist/LKCasesSourceListNode.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKTag.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKNavigationViewController.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <functional>
#include <random>

namespace lk::apptest {
namespace {

using sourcelist::DragSource;

// What a person sees of the library: every stack in the source list's order
// with its notes in order (texts, tags, flag, pictures and sounds), the
// loose notes and the Trash, and the number of notes, tags and occurrences.
// Stacks whose title starts with "Theirs" belong to another context and
// are listed apart.
struct LibraryDump
{
    QStringList ours;
    QStringList theirs;
    bool operator==(const LibraryDump &) const = default;
};

std::ostream &operator<<(std::ostream &out, const LibraryDump &dump)
{
    return out << "\n  " << dump.ours.join(QStringLiteral("\n  ")).toStdString()
               << "\n  theirs: " << dump.theirs.join(QStringLiteral("; ")).toStdString();
}

// The titles of our stacks in the order given.
template <class Case> QString ourOrder(const QList<Case *> &cases)
{
    QStringList titles;
    for (Case *aCase : cases)
        if (auto *stack = dynamic_cast<LKManualCase *>(aCase);
            stack && !stack->isDeleted() && !stack->title().startsWith(QStringLiteral("Theirs")))
            titles.append(stack->title());
    return titles.join(QStringLiteral(", "));
}

QString noteLine(LKNote *note)
{
    QStringList texts;
    int pictures = 0;
    int sounds = 0;
    for (LKNoteFacet *facet : note->orderedNoteFacets()) {
        texts.append(facet->scalableText() ? facet->scalableText()->plainString() : QStringLiteral("-"));
        pictures += facet->imageMediaFile() ? 1 : 0;
        sounds += facet->audioMediaFile() ? 1 : 0;
    }
    QStringList tags;
    for (LKTag *tag : note->tags())
        tags.append(tag->label());
    tags.sort();
    return QStringLiteral("[%1] tags(%2)%3%4%5")
        .arg(texts.join(QLatin1Char('|')), tags.join(QLatin1Char(',')),
             note->isFlagged() ? QStringLiteral(" flagged") : QString(),
             pictures ? QStringLiteral(" pictures %1").arg(pictures) : QString(),
             sounds ? QStringLiteral(" sounds %1").arg(sounds) : QString());
}

LibraryDump dumpOf(ManagedObjectContext *context)
{
    context->processPendingChanges();
    LKManualCase::clearAllCachesInManagedObjectContext(context);
    LibraryDump dump;
    qint64 theirNotes = 0;
    for (LKManualCase *stack : LKManualCase::allManualCasesInManagedObjectContext(context)) {
        if (stack->isDeleted())
            continue;
        QStringList notes;
        for (LKNote *note : stack->orderedNotes())
            notes.append(noteLine(note));
        if (stack->title().startsWith(QStringLiteral("Theirs")))
            theirNotes += notes.size();
        const QString line =
            QStringLiteral("stack %1 (in %2): %3")
                .arg(stack->title(), stack->collection() ? stack->collection()->title() : QStringLiteral("-"),
                     notes.join(QStringLiteral(" ")));
        (stack->title().startsWith(QStringLiteral("Theirs")) ? dump.theirs : dump.ours).append(line);
    }
    dump.ours.append(QStringLiteral("order: ") +
                     ourOrder(LKManualCase::allManualCasesInManagedObjectContext(context)));
    QStringList loose, trash;
    for (ManagedObject *object : context->executeFetchRequest(FetchRequest(LKNote::EntityName))) {
        auto *note = dynamic_cast<LKNote *>(object);
        if (!note || note->isDeleted())
            continue;
        if (note->isTrash())
            trash.append(noteLine(note));
        else if (note->noteOccurrences().isEmpty())
            loose.append(noteLine(note));
    }
    loose.sort();
    trash.sort();
    dump.ours.append(QStringLiteral("loose: ") + loose.join(QLatin1Char(' ')));
    dump.ours.append(QStringLiteral("trash: ") + trash.join(QLatin1Char(' ')));
    for (const QString &entity : {LKNote::EntityName, LKNoteOccurrence::EntityName, LKTag::EntityName}) {
        Error error;
        const qint64 count = context->countForFetchRequest(FetchRequest(entity), &error);
        // Each of their notes stands in one stack of theirs.
        const qint64 theirs = entity == LKTag::EntityName ? 0 : theirNotes;
        dump.ours.append(QStringLiteral("%1 %2").arg(entity).arg(count - theirs));
    }
    return dump;
}

// A short WAV of silence, the sound a facet takes.
QByteArray silentWav()
{
    const quint32 samples = 8000;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
    return bytes;
}

class UndoHistory : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        start();
        if (HasFatalFailure())
            return;
        // What the program made of its own before the test's stacks: a
        // reset keeps it.
        for (const QString &entity : resetEntities())
            for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(entity)))
                programsOwn.insert(object->objectID());
        soundPath = QDir(home()).filePath(QStringLiteral("tone.wav"));
        QFile sound(soundPath);
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        sound.write(silentWav());
        sound.close();
        makeStacks();
        startingState = shown();
        show(stackTitled(QStringLiteral("Verbs")));
    }

    // The test's three stacks of three notes each, saved, with an empty
    // history.
    void makeStacks()
    {
        ManagedObjectContext *c = context();
        int order = 0;
        for (const QString &title :
             {QStringLiteral("Verbs"), QStringLiteral("Nouns"), QStringLiteral("Colours")}) {
            auto *made = c->insert<LKManualCase>(LKManualCase::EntityName);
            made->setTitle(title);
            made->setUserCreated(true);
            made->setUserCanEdit(true);
            made->setOrderIndex(order++);
            made->setNoteTemplate(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(c));
            for (int n = 0; n < 3; ++n)
                made->insertNotes({noteWithFacets(2, QStringLiteral("%1 %2").arg(title).arg(n))}, quint64(n));
        }
        library()->saveAndSync(false);
        ASSERT_FALSE(context()->hasChanges());
        settle();
        undoManager()->removeAllActions();
    }

    // Back to the library the test started with, through the same window:
    // everything the runs made or changed is deleted and the three stacks
    // made again, so that each run starts where a run of its own would.
    void resetLibrary()
    {
        backToBrowser();
        show(trashCase());
        for (const QString &entity : resetEntities())
            for (ManagedObject *object : context()->executeFetchRequest(FetchRequest(entity)))
                if (!object->isDeleted() && !programsOwn.contains(object->objectID()))
                    context()->deleteObject(object);
        makeStacks();
        ASSERT_EQ(shown(), startingState) << "the reset left something of the runs";
        show(stackTitled(QStringLiteral("Verbs")));
    }
    static QStringList resetEntities()
    {
        return {LKManualCase::EntityName, LKNote::EntityName, LKTag::EntityName, LKMediaFile::EntityName};
    }

    // --- The program's parts ---------------------------------------------------------
    LKMainWindowController *window() const { return delegate->mainWindowController(); }
    LKCasesViewController *sources() const { return window()->casesViewController(); }
    LKCasesController *cases() const { return sources()->casesController(); }
    LKNotesCollectionViewController *browser() const
    {
        return qobject_cast<LKNotesCollectionViewController *>(
            window()->detailViewController()->notesCollectionViewController());
    }
    LKNavigationViewController *navigation() const
    {
        return qobject_cast<LKNavigationViewController *>(browser()->navigationViewController());
    }
    LKFacetsViewController *editor() const
    {
        if (!browser()->noteEditor())
            return nullptr;
        return qobject_cast<LKFacetsViewController *>(browser()->noteEditor()->editorViewController());
    }
    // The library as the window shows it: the dump, and the stacks in the
    // source list's order (which the file must give back too).
    LibraryDump shown() const
    {
        LibraryDump dump = dumpOf(context());
        QList<LKCase *> order;
        std::function<void(const LKCasesSourceListNodePtr &)> walk =
            [&](const LKCasesSourceListNodePtr &node) {
                if (!node)
                    return;
                if (LKCase *aCase = node->representedCase())
                    order.append(aCase);
                if (auto container = std::dynamic_pointer_cast<LKCasesSourceListContainerNode>(node))
                    for (const LKCasesSourceListNodePtr &child : container->builtChildren())
                        walk(child);
            };
        for (const LKCasesSourceListNodePtr &child : sources()->casesGroup()->builtChildren())
            walk(child);
        dump.ours.append(QStringLiteral("source list: ") + ourOrder(order));
        return dump;
    }
    bool editorShown() const
    {
        return editor() && navigation() && navigation()->topViewController() == editor();
    }
    UndoManager *undoManager() const { return window()->windowWillReturnUndoManager(window()->window()); }
    ActionRouter &router() const { return LKApplication::instance()->actionRouter(); }
    QAction *menuItem(const QString &selector) const
    {
        for (QAction *top : window()->mainWindow()->menuBar()->actions()) {
            if (!top->menu())
                continue;
            for (QAction *item : top->menu()->actions())
                if (ActionRouter::selector(item) == selector)
                    return item;
        }
        return nullptr;
    }
    // Edit > Undo or Redo as a person chooses it: enabled exactly when
    // there is something to undo or redo.
    void choose(const QString &selector)
    {
        QAction *item = menuItem(selector);
        ASSERT_NE(item, nullptr) << selector.toStdString();
        const bool can = selector == u"undo:" ? undoManager()->canUndo() : undoManager()->canRedo();
        ASSERT_EQ(router().validate(item, window()->window()), can) << selector.toStdString();
        ASSERT_TRUE(can) << "nothing to " << selector.toStdString();
        router().trigger(item, window()->window());
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            advance(0);
            runMainQueue();
            QApplication::processEvents();
        }
    }

    QList<LKManualCase *> stacks() const
    {
        QList<LKManualCase *> found;
        for (LKManualCase *stack : LKManualCase::allManualCasesInManagedObjectContext(context()))
            if (!stack->isDeleted() && stack->userCreated() &&
                !stack->title().startsWith(QStringLiteral("Theirs")))
                found.append(stack);
        return found;
    }
    LKManualCase *stackTitled(const QString &title) const
    {
        for (LKManualCase *stack : stacks())
            if (stack->title() == title)
                return stack;
        return nullptr;
    }
    LKCase *trashCase() const
    {
        return sources()->trashNode() ? sources()->trashNode()->representedCase() : nullptr;
    }
    // The source list selects the case; the browser shows it.
    void show(LKCase *aCase)
    {
        backToBrowser();
        sources()->selectNode(sources()->nodeForCase(aCase));
        settle();
        ASSERT_EQ(cases()->rootCases(), QList<LKCase *>{aCase});
    }
    // Back from the editor to the browser, which saves.
    void backToBrowser()
    {
        if (!editorShown())
            return;
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        navigation()->popToRootViewController();
        settle();
    }
    quint64 shownCount() { return quint64(cases()->filteredNotesInLeafCaseAtIndex(0).size()); }
    bool openEditorOn(quint64 index)
    {
        backToBrowser();
        cases()->setSelectionIndexPaths({IndexPath{0, index}});
        browser()->editSelectedNote();
        settle();
        return editorShown() && editor()->facetsCollectionView()->itemAtIndex(0);
    }

    // --- The commands -------------------------------------------------------------------
    // Each is one thing a person does; it answers false when it could not
    // be done in the library as it is (it then changed nothing).
    using Random = std::mt19937;
    struct Command
    {
        const char *name;
        bool (UndoHistory::*run)(Random &);
    };
    static int pick(Random &random, int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Shows a random user stack with notes (or any when `withNotes` is off).
    LKManualCase *showSomeStack(Random &random, bool withNotes = true)
    {
        QList<LKManualCase *> candidates;
        for (LKManualCase *stack : stacks())
            if (!withNotes || stack->countOfNotes() > 0)
                candidates.append(stack);
        if (candidates.isEmpty())
            return nullptr;
        LKManualCase *chosen = candidates.at(pick(random, int(candidates.size())));
        show(chosen);
        return chosen;
    }

    bool addNote(Random &random)
    {
        if (!showSomeStack(random, false))
            return false;
        browser()->addNote();
        settle();
        return true;
    }
    bool type(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        LKTextFieldWebView *field = editor()->facetsCollectionView()->itemAtIndex(0)->textFieldWebView();
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral(" typed%1").arg(pick(random, 100)));
        // The editing run ends: the field hands its text to the note.
        field->clearFocus();
        editor()->commitEditing();
        settle();
        return true;
    }
    bool tag(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        static const QStringList choices = {QStringLiteral("red"), QStringLiteral("red, blue"), QString(),
                                            QStringLiteral("green")};
        editor()->setTagsText(choices.at(pick(random, int(choices.size()))));
        settle();
        return true;
    }
    bool picture(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(pick(random, 360), 200, 200));
        const bool added = editor()->facetsCollectionView()->itemAtIndex(pick(random, 2))->addImage(image);
        settle();
        return added;
    }
    bool sound(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        const bool added = editor()->facetsCollectionView()->itemAtIndex(0)->addAudioAtPath(soundPath);
        settle();
        return added;
    }
    bool flag(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        editor()->changeFlagStatus();
        settle();
        return true;
    }
    bool applyTemplate(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        const QList<LKNoteTemplate *> templates =
            LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
        if (templates.isEmpty())
            return false;
        editor()->applyTemplate(templates.at(pick(random, int(templates.size()))));
        settle();
        return true;
    }
    bool deleteInEditor(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || !openEditorOn(quint64(pick(random, int(shownCount())))))
            return false;
        editor()->deleteNote();
        settle();
        return true;
    }
    bool trash(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack)
            return false;
        cases()->setSelectionIndexPaths({IndexPath{0, quint64(pick(random, int(shownCount())))}});
        browser()->deleteSelection();
        settle();
        return true;
    }
    bool untrash(Random &random)
    {
        LKCase *trash = trashCase();
        QList<LKManualCase *> targets = stacks();
        if (!trash || targets.isEmpty())
            return false;
        show(trash);
        const quint64 count = shownCount();
        if (count == 0)
            return false;
        browser()->untrashNotesAtIndexPaths({IndexPath{0, quint64(pick(random, int(count)))}},
                                            targets.at(pick(random, int(targets.size()))));
        settle();
        return true;
    }
    bool moveOrCopy(Random &random)
    {
        LKManualCase *from = showSomeStack(random);
        QList<LKManualCase *> targets = stacks();
        targets.removeAll(from);
        if (!from || targets.isEmpty())
            return false;
        const quint64 count = shownCount();
        QList<IndexPath> paths = {IndexPath{0, quint64(pick(random, int(count)))}};
        if (count > 1 && pick(random, 2))
            paths.append(IndexPath{0, (paths.first().indexAtPosition(1) + 1) % count});
        browser()->moveNotesAtIndexPaths(paths, targets.at(pick(random, int(targets.size()))),
                                         pick(random, 2));
        settle();
        return true;
    }
    bool reorder(Random &random)
    {
        LKManualCase *stack = showSomeStack(random);
        if (!stack || shownCount() < 2)
            return false;
        const quint64 count = shownCount();
        const bool done = browser()->acceptDrop({IndexPath{0, quint64(pick(random, int(count)))}},
                                                IndexPath{0, quint64(pick(random, int(count) + 1))}, false);
        settle();
        return done;
    }
    bool emptyTrash(Random &)
    {
        if (!cases()->canDeleteTrashedNotes())
            return false;
        backToBrowser();
        sources()->emptyTrash();
        settle();
        return true;
    }
    bool newStack(Random &random)
    {
        backToBrowser();
        sources()->addManualCase();
        settle();
        if (!sources()->isCaseConfigurationSheetOpen())
            return false;
        if (ManagedObjectContext *editing = library()->editingManagedObjectContext()) {
            for (ManagedObject *object : editing->insertedObjects())
                if (auto *made = dynamic_cast<LKManualCase *>(object))
                    made->setTitle(QStringLiteral("New %1").arg(pick(random, 1000)));
        }
        sources()->saveAndCloseCaseConfigurationSheet();
        settle();
        return true;
    }
    bool renameStack(Random &random)
    {
        QList<LKManualCase *> all = stacks();
        if (all.isEmpty())
            return false;
        backToBrowser();
        LKManualCase *stack = all.at(pick(random, int(all.size())));
        sources()->renameNode(sources()->nodeForCase(stack),
                              QStringLiteral("Renamed %1").arg(pick(random, 1000)));
        settle();
        return true;
    }
    bool moveStack(Random &random)
    {
        QList<LKManualCase *> all = stacks();
        if (all.size() < 2)
            return false;
        backToBrowser();
        LKManualCase *stack = all.at(pick(random, int(all.size())));
        const auto shownOrder = [this] {
            QList<LKCase *> order;
            for (const auto &node : sources()->casesGroup()->builtChildren())
                order.append(node ? node->representedCase() : nullptr);
            return order;
        };
        const QList<LKCase *> before = shownOrder();
        if (!sources()->writeItems({sources()->nodeForCase(stack)}))
            return false;
        const bool done = sources()->acceptDrop(
            DragSource::CaseRows, sources()->casesGroup(),
            pick(random, int(sources()->casesGroup()->builtChildren().size()) + 1), false, {});
        settle();
        // Dropped where it was, it stays: nothing to undo.
        return done && shownOrder() != before;
    }
    bool deleteStack(Random &random)
    {
        QList<LKManualCase *> all = stacks();
        if (all.size() < 2)
            return false;
        backToBrowser();
        LKManualCase *stack = all.at(pick(random, int(all.size())));
        const bool done = sources()->moveNodesToTrash({sources()->nodeForCase(stack)});
        settle();
        return done;
    }

    static const std::vector<Command> &commands()
    {
        static const std::vector<Command> table = {
            {"add note", &UndoHistory::addNote},
            {"type", &UndoHistory::type},
            {"tag", &UndoHistory::tag},
            {"picture", &UndoHistory::picture},
            {"sound", &UndoHistory::sound},
            {"flag", &UndoHistory::flag},
            {"apply template", &UndoHistory::applyTemplate},
            {"delete in editor", &UndoHistory::deleteInEditor},
            {"trash", &UndoHistory::trash},
            {"untrash", &UndoHistory::untrash},
            {"move or copy", &UndoHistory::moveOrCopy},
            {"reorder", &UndoHistory::reorder},
            {"empty trash", &UndoHistory::emptyTrash},
            {"new stack", &UndoHistory::newStack},
            {"rename stack", &UndoHistory::renameStack},
            {"move stack", &UndoHistory::moveStack},
            {"delete stack", &UndoHistory::deleteStack},
        };
        return table;
    }
    static int commandNamed(const char *name)
    {
        const auto &table = commands();
        for (size_t i = 0; i < table.size(); ++i)
            if (std::string_view(table[i].name) == name)
                return int(i);
        return -1;
    }

    // Another context on the same file saves a stack of its own; the main
    // context merges it.
    void theirSave(int n)
    {
        ManagedObjectContext other(context()->sharedPersistentStoreCoordinator(), environment.get());
        auto *made = other.insert<LKManualCase>(LKManualCase::EntityName);
        made->setTitle(QStringLiteral("Theirs %1").arg(n));
        made->setUserCreated(true);
        made->setOrderIndex(100 + n);
        made->insertNotes({noteWithFacets(1, QStringLiteral("their %1").arg(n), &other)}, 0);
        Error error;
        ASSERT_TRUE(other.save(&error)) << error.toString().toStdString();
        settle();
    }

    // The library as a fresh start reads it from its file.
    LibraryDump dumpFromFile()
    {
        Environment fresh(std::make_unique<VirtualClock>(), Paths::underHome(home()));
        auto reopened = LKLibrary::withRootPath(LKAppDelegate::libraryRootPath(fresh.paths()), fresh);
        EXPECT_TRUE(reopened);
        if (!reopened)
            return {};
        bool loaded = false;
        reopened->loadWithCloudStorageAllowed(false, [&](bool success, const Error &) { loaded = success; });
        fresh.mainExecutor().runPending();
        EXPECT_TRUE(loaded);
        LibraryDump dump;
        if (loaded) {
            ManagedObjectContext *read = reopened->managedObjectContext();
            dump = dumpOf(read);
            // A source list made afresh shows the stacks in the saved order.
            dump.ours.append(QStringLiteral("source list: ") +
                             ourOrder(LKManualCase::allManualCasesInManagedObjectContext(read)));
        }
        reopened.reset();
        fresh.mainExecutor().runPending();
        return dump;
    }

    // Runs the commands (indexes into commands()), with another context's
    // save after step `theirsAfter` (none when negative); then undoes every
    // step the history keeps, one at a time, and redoes them, checking the
    // library after each; then saves and reads the file back. Answers the
    // number of steps run; failures are reported against `label`.
    int runAndCheck(const std::string &label, const std::vector<int> &sequence, int theirsAfter = -1,
                    unsigned seed = 0)
    {
        Random random(seed);
        // Each run starts with an empty history, as after a restart.
        undoManager()->removeAllActions();
        std::vector<LibraryDump> states = {shown()};
        std::vector<std::string> names;
        // The history keeps 10 steps; while the run is made it keeps them
        // all, so that each command's steps can be counted, and is cut to
        // 10 before the undoing, as it would have been all along.
        EXPECT_EQ(undoManager()->levelsOfUndo(), 10);
        undoManager()->setLevelsOfUndo(0);
        for (size_t i = 0; i < sequence.size(); ++i) {
            const Command &command = commands().at(size_t(sequence[i]));
            const int before = undoManager()->undoCount();
            if (!(this->*command.run)(random) || HasFatalFailure()) {
                // A command that could not be done leaves the history as it was.
                backToBrowser();
                EXPECT_EQ(undoManager()->undoCount(), before)
                    << label << ": " << command.name << " did nothing";
                EXPECT_EQ(shown(), states.back()) << label << ": " << command.name << " did nothing";
                continue;
            }
            backToBrowser();
            const int made = undoManager()->undoCount() - before;
            if (std::string_view(command.name) != "empty trash") {
                EXPECT_LE(made, 1) << label << ": " << command.name << " made more than one step";
                if (made == 0) {
                    // A command that changed nothing (a template applied
                    // again) makes no step.
                    EXPECT_EQ(shown(), states.back())
                        << label << ": " << command.name << " changed the library without an undo step";
                    continue;
                }
            }
            names.push_back(command.name);
            if (std::string_view(command.name) == "empty trash") {
                // It cannot be undone, and the history before it goes.
                EXPECT_FALSE(undoManager()->canUndo()) << label;
                states = {shown()};
                names.clear();
            } else {
                states.push_back(shown());
            }
            if (int(i) == theirsAfter) {
                theirSave(++theirSaves);
                // Their stack joins every state: undo keeps it.
                for (LibraryDump &state : states)
                    state.theirs = shown().theirs;
            }
        }
        backToBrowser();
        undoManager()->setLevelsOfUndo(10);
        const std::string steps = [&] {
            std::string all;
            for (const std::string &name : names)
                all += name + ", ";
            return all;
        }();
        EXPECT_EQ(shown(), states.back()) << label << ": going back to the browser changed the library";
        const int kept = std::min<int>(int(states.size()) - 1, 10);
        const int last = int(states.size()) - 1;
        for (int k = 1; k <= kept; ++k) {
            choose(QStringLiteral("undo:"));
            if (HasFatalFailure())
                return last;
            EXPECT_EQ(shown(), states.at(size_t(last - k))) << label << ": undo " << k << " of " << steps;
            if (HasFailure())
                return last;
        }
        EXPECT_FALSE(undoManager()->canUndo()) << label << ": more than the steps to undo after " << steps;
        for (int k = kept - 1; k >= 0; --k) {
            choose(QStringLiteral("redo:"));
            if (HasFatalFailure())
                return last;
            EXPECT_EQ(shown(), states.at(size_t(last - k)))
                << label << ": redo back to step " << (last - k) << " of " << steps;
            if (HasFailure())
                return last;
        }
        EXPECT_FALSE(undoManager()->canRedo()) << label;
        library()->saveAndSync(false);
        EXPECT_FALSE(context()->hasChanges()) << label;
        settle();
        EXPECT_EQ(dumpFromFile(), states.back()) << label << ": the saved file after " << steps;
        return last;
    }

    std::vector<int> randomSequence(unsigned seed) const
    {
        Random random(seed);
        std::vector<int> sequence(size_t(5 + pick(random, 11)));
        for (int &command : sequence)
            command = pick(random, int(commands().size()));
        return sequence;
    }

    QString soundPath;
    int theirSaves = 0;
    QSet<ObjectID> programsOwn;
    LibraryDump startingState;
};

// Each command alone: one Undo gives back exactly the library before it,
// one Redo exactly the library after it, and the file holds what is shown.
TEST_F(UndoHistory, EveryCommandIsOneStepThatUndoesAndRedoesExactly)
{
    for (size_t i = 0; i < commands().size(); ++i) {
        runAndCheck(commands()[i].name, {int(i)}, -1, unsigned(i));
        if (HasFailure())
            return;
    }
}

TEST_F(UndoHistory, StepsAreNamedForTheMenu)
{
    struct Case
    {
        const char *command;
        QString name;
    };
    const Case cases[] = {
        {"add note", QStringLiteral("Add Note")},
        {"rename stack", QStringLiteral("Rename Stack")},
        {"move stack", QStringLiteral("Move Stack")},
        {"delete stack", QStringLiteral("Delete Stack")},
        {"apply template", QStringLiteral("Apply Template")},
    };
    for (const Case &c : cases) {
        // Some draws change nothing (a stack dropped where it was).
        bool done = false;
        for (unsigned seed = 1; seed < 20 && !done; ++seed) {
            Random random(seed);
            done = (this->*commands().at(size_t(commandNamed(c.command))).run)(random);
        }
        ASSERT_TRUE(done) << c.command;
        backToBrowser();
        EXPECT_EQ(undoManager()->undoActionName(), c.name) << c.command;
        QAction *undo = menuItem(QStringLiteral("undo:"));
        ASSERT_TRUE(router().validate(undo, window()->window()));
        EXPECT_TRUE(undo->text().contains(c.name)) << c.command << ": " << undo->text().toStdString();
    }
}

TEST_F(UndoHistory, UndoAndRedoAreEnabledOnlyWithSomethingToUndoOrRedo)
{
    QAction *undo = menuItem(QStringLiteral("undo:"));
    QAction *redo = menuItem(QStringLiteral("redo:"));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_FALSE(router().validate(undo, window()->window()));
    EXPECT_FALSE(router().validate(redo, window()->window()));
    Random random(3);
    ASSERT_TRUE(renameStack(random));
    EXPECT_TRUE(router().validate(undo, window()->window()));
    EXPECT_FALSE(router().validate(redo, window()->window()));
    choose(QStringLiteral("undo:"));
    EXPECT_FALSE(router().validate(undo, window()->window()));
    EXPECT_TRUE(router().validate(redo, window()->window()));
}

// Runs found by the random test below that once failed, kept by name.
TEST_F(UndoHistory, FoundRunsStayFixed)
{
    struct Run
    {
        const char *name;
        std::vector<const char *> commands;
        int theirsAfter;
    };
    const Run runs[] = {
        {"add note then type", {"add note", "type"}, -1},
        {"trash in editor then undo", {"delete in editor", "untrash"}, -1},
        {"their save between two steps", {"rename stack", "trash"}, 0},
        {"stacks deleted then the move before undone",
         {"move stack", "delete stack", "delete stack", "new stack"},
         1},
    };
    for (const Run &run : runs) {
        std::vector<int> sequence;
        for (const char *name : run.commands)
            sequence.push_back(commandNamed(name));
        runAndCheck(run.name, sequence, run.theirsAfter, 1);
        if (HasFailure())
            return;
    }
}

// Stacks dragged to new places in the source list: each Undo puts them back
// in the order before, each Redo in the order after, in the source list and
// in the library's own order, and the file keeps the last. Among the moves a
// stack is deleted and the deletion saved, so that undoing it brings back a
// stack that waits for its save when the move before is undone.
TEST_F(UndoHistory, MovedStacksComeBackInTheirOrder)
{
    const auto orders = [this] {
        QStringList found;
        for (const QString &line : shown().ours)
            if (line.startsWith(QStringLiteral("order: ")) ||
                line.startsWith(QStringLiteral("source list: ")))
                found.append(line);
        return found.join(QStringLiteral("; ")).toStdString();
    };
    const auto expected = [](const QString &order) {
        return QStringLiteral("order: %1; source list: %1").arg(order).toStdString();
    };
    struct Step
    {
        bool remove; // delete the stack (and save) instead of moving it
        QString stack;
        QString before; // moved before this stack; empty: last
        QString order;  // after the step
    };
    const Step steps[] = {
        {false, QStringLiteral("Verbs"), QString(), QStringLiteral("Nouns, Colours, Verbs")},
        // Renumbers only the two stacks that are deleted next.
        {false, QStringLiteral("Colours"), QStringLiteral("Nouns"), QStringLiteral("Colours, Nouns, Verbs")},
        {true, QStringLiteral("Nouns"), QString(), QStringLiteral("Colours, Verbs")},
        {true, QStringLiteral("Colours"), QString(), QStringLiteral("Verbs")},
    };
    QStringList order = {QStringLiteral("Verbs, Nouns, Colours")};
    ASSERT_EQ(orders(), expected(order.last()));
    for (const Step &step : steps) {
        LKCasesSourceListNodePtr node = sources()->nodeForCase(stackTitled(step.stack));
        ASSERT_TRUE(node) << step.stack.toStdString();
        if (step.remove) {
            ASSERT_TRUE(sources()->moveNodesToTrash({node}));
            settle();
            library()->saveAndSync(false);
            settle();
        } else {
            const QList<LKCasesSourceListNodePtr> rows = sources()->casesGroup()->builtChildren();
            qsizetype row = rows.size();
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (rows[i] && rows[i]->representedCase() &&
                    rows[i]->representedCase()->title() == step.before)
                    row = i;
            ASSERT_TRUE(sources()->writeItems({node}));
            ASSERT_TRUE(
                sources()->acceptDrop(DragSource::CaseRows, sources()->casesGroup(), int(row), false, {}));
            settle();
        }
        ASSERT_EQ(orders(), expected(step.order)) << step.stack.toStdString();
        order.append(step.order);
    }
    for (qsizetype k = order.size() - 2; k >= 0; --k) {
        choose(QStringLiteral("undo:"));
        EXPECT_EQ(orders(), expected(order[k])) << "undo back to " << order[k].toStdString();
    }
    EXPECT_FALSE(undoManager()->canUndo());
    for (qsizetype k = 1; k < order.size(); ++k) {
        choose(QStringLiteral("redo:"));
        EXPECT_EQ(orders(), expected(order[k])) << "redo to " << order[k].toStdString();
    }
    library()->saveAndSync(false);
    settle();
    EXPECT_EQ(dumpFromFile(), shown());
}

// Random runs of 5 to 15 commands from fixed seeds, a third of them with
// another context's save arriving between two steps, each run on the
// library the fixture made. LARKSPAN_UNDO_SEEDS sets how many seeds (200
// unless told); they are dealt to the shards, each a test of its own, so
// that a test runner runs the shards side by side. A failing seed repeats
// alone: its run starts from the same library whatever ran before.
class UndoHistoryRandomRuns : public UndoHistory, public testing::WithParamInterface<int>
{
public:
    static constexpr int Shards = 8;
};

TEST_P(UndoHistoryRandomRuns, UndoAndRedoExactly)
{
    const int seeds = qEnvironmentVariableIsSet("LARKSPAN_UNDO_SEEDS")
                          ? qEnvironmentVariableIntValue("LARKSPAN_UNDO_SEEDS")
                          : 200;
    const int first = 1 + GetParam();
    for (int seed = first; seed <= seeds; seed += Shards) {
        if (seed != first)
            resetLibrary();
        if (HasFatalFailure())
            return;
        const std::vector<int> sequence = randomSequence(unsigned(seed));
        const int theirsAfter = seed % 3 == 0 ? int(unsigned(seed) % sequence.size()) : -1;
        runAndCheck("seed " + std::to_string(seed), sequence, theirsAfter, unsigned(seed));
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, UndoHistoryRandomRuns, testing::Range(0, UndoHistoryRandomRuns::Shards));

} // namespace
} // namespace lk::apptest
