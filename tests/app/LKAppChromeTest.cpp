/*
 * Runs the application's outer parts through its delegate: status item, global hot keys,
 * preferences, first-run window, menus, help addresses and the credits in the about panel. The
 * main fixture hands the delegate a status bar, a hot key registry and an address opener that
 * record what reaches them, so a test writes defaults or calls a command and then reads the
 * record. Defaults that matter at launch have to be written before start(), and the main window
 * exists only once the library has loaded. Menu tests ask the action router which responder would
 * answer, from the window's current focus and selection. The credits test stands apart: it reads
 * the linked libraries out of the program's ELF file and compares them with the panel's pages.
 */
#include "AppFixture.h"

#include "app/LKAboutPanel.h"
#include "app/LKAppMenus.h"
#include "app/LKDesktopServices.h"
#include "app/LKGlobalHotKeys.h"
#include "app/LKPreferencesWindowController.h"
#include "app/LKSoftLandingWindowController.h"
#include "editor/EditorCommandRules.h"
#include "foundation/MainExecutor.h"
#include "foundation/UserDefaults.h"
#include "library/LKCasesController.h"
#include "mainwindow/LKCasesOutlineView.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKDetailViewController.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/screen/LKSlideshowViewController.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/HelpPage.h"
#include "ui/kit/LKApplication.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QThread>

#include <algorithm>
#include <thread>

namespace lk::apptest {
namespace {

// A status bar that counts the items in it and notes the thread that
// touched it.
class FakeStatusBar : public StatusBar
{
public:
    // Tied to the bar's counter by reference, so the count follows the lifetime of the object the
    // delegate holds. The item must not outlive the bar, as its destructor still writes to that
    // counter.
    struct Item : StatusItem
    {
        // In the body the name means the parameter, not the member. Both refer to the same int in
        // the bar, so the bar's count goes up.
        explicit Item(int &live) : live(live) { ++live; }
        ~Item() override { --live; }
        int &live;
    };
    // Ownership passes to the caller: the bar keeps no pointer to the item and learns that it is
    // gone when the destructor lowers the count. Thread and menu are noted at the call itself,
    // which lets a test tell how often an item was asked for and from where.
    std::unique_ptr<StatusItem> addItem(const QIcon &, QMenu *menu) override
    {
        threads.append(QThread::currentThread());
        menus.append(menu);
        return std::make_unique<Item>(live);
    }
    // Items alive now. The two lists below are not shortened when an item goes, so after an item
    // was made, dropped and made again this is 1 while the lists hold two entries.
    int live = 0;
    QList<QThread *> threads;
    QList<QMenu *> menus;
};

// Records every registration in order; hands out hot keys that a test can fire.
class FakeHotKeyRegistry : public GlobalHotKeyRegistry
{
public:
    // Answers yes whatever the platform, so the tests built on this registry need no display and
    // no real key grab.
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    // Accepts whatever it is given, the same combination twice included, and so does not return
    // null as a real registry may. The log writes modifiers and key in hexadecimal without a
    // prefix: Ctrl with G becomes "4000000+47" after the identifier.
    std::shared_ptr<GlobalHotKey> registerHotKey(const QString &identifier, HotKeyCombination combination,
                                                 std::function<void()> action) override
    {
        log.append(QStringLiteral("register %1 %2+%3")
                       .arg(identifier)
                       .arg(int(combination.modifiers), 0, 16)
                       .arg(int(combination.key), 0, 16));
        auto hotKey = std::make_shared<GlobalHotKey>(identifier, combination, std::move(action));
        // List and caller share one object. A test can therefore fire the hot key the preferences
        // hold, and that object stays usable for as long as either side keeps it.
        live.append(hotKey);
        return hotKey;
    }
    // Needs a non-null hot key, because the log line reads its identifier. Removal compares
    // pointers, so a second hot key registered under the same identifier would stay in the list.
    void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey) override
    {
        log.append(QStringLiteral("unregister %1").arg(hotKey->identifier()));
        live.removeAll(hotKey);
    }
    // Registrations and removals in one list, so that their order relative to each other can be
    // checked. Tests clear it after start() to leave out what launching registered.
    QStringList log;
    QList<std::shared_ptr<GlobalHotKey>> live;
};

// The delegate owns both fakes, and the fixture keeps plain pointers to look into them. Those
// pointers hold only while the delegate keeps the objects: a test that installs another registry
// must not touch hotKeys afterwards.
class LKAppChromeTest : public AppFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the delegate used below is the base fixture's.
        AppFixture::SetUp();
        auto bar = std::make_unique<FakeStatusBar>();
        // The plain pointer is taken before the move; afterwards bar is null and would give
        // nothing to look into. The registry below follows the same order.
        statusBar = bar.get();
        delegate->setStatusBar(std::move(bar));
        auto registry = std::make_unique<FakeHotKeyRegistry>();
        hotKeys = registry.get();
        delegate->setHotKeyRegistry(std::move(registry));
        // Returning true tells the delegate that a program took the address. With false it would
        // show the address in an alert instead, which a later test provokes on purpose. No browser
        // or mail program is started either way.
        delegate->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    // Null after launch() until the library has loaded, so tests that use the window call start()
    // first.
    LKMainWindowController *window() const { return delegate->mainWindowController(); }

    FakeStatusBar *statusBar = nullptr;
    FakeHotKeyRegistry *hotKeys = nullptr;
    QList<QUrl> opened;
};

// --- Status item -----------------------------------------------------------------------------

TEST_F(LKAppChromeTest, StatusItemFollowsTheDefaultOnOnOff)
{
    start();
    EXPECT_EQ(statusBar->live, 0);
    struct Step
    {
        bool show;
        int items;
    };
    // The repeated true checks that switching on what is already on does not leave two items, and
    // the final true that an item can return after it was removed. The expected live counts are 1,
    // 1, 0, 1.
    const Step steps[] = {{true, 1}, {true, 1}, {false, 0}, {true, 1}};
    for (const Step &step : steps) {
        defaults().setBool(step.show, LKAppDelegate::ShowStatusMenuKey);
        // Writing the default does not change the status bar by itself; the change is carried out
        // on the main queue, so it has to run before the count is read.
        runMainQueue();
        EXPECT_EQ(statusBar->live, step.items) << "after LKShowStatusMenu " << step.show;
        EXPECT_EQ(delegate->statusItem() != nullptr, step.items == 1);
    }
    ASSERT_FALSE(statusBar->menus.isEmpty());
    EXPECT_EQ(statusBar->menus.last(), delegate->statusItemMenu());
}

TEST_F(LKAppChromeTest, StatusItemChangedByAWorkerThreadIsMadeOnTheMainThread)
{
    start();
    // The worker writes true, false, true, false, true, so the last value asks for an item. The
    // single thread entry checked at the end shows that five writes led to one addItem call, not
    // one for each true.
    std::thread writer([this] {
        for (int i = 0; i < 5; ++i)
            defaults().setBool(i % 2 == 0, LKAppDelegate::ShowStatusMenuKey);
    });
    // Joining before the checks means all five writes are done and no other thread is still
    // changing defaults while the main queue runs.
    writer.join();
    // The worker's writes announce themselves on the worker; the status item
    // waits for the main queue.
    EXPECT_EQ(statusBar->live, 0);
    runMainQueue();
    EXPECT_EQ(statusBar->live, 1);
    ASSERT_EQ(statusBar->threads.size(), 1);
    EXPECT_EQ(statusBar->threads.first(), QThread::currentThread());
}

// --- Commands ---------------------------------------------------------------------------------

TEST_F(LKAppChromeTest, CommandsWithoutAMainWindowDoNothing)
{
    // Launched, but the library has not finished loading: no window yet.
    launch();
    ASSERT_EQ(window(), nullptr);
    QAction slideshow;
    // A usable slideshow kind, so that the missing window is what keeps the command from acting
    // and not an item without data.
    slideshow.setData(2);
    delegate->saveAction();
    delegate->print();
    delegate->refreshDueNotes();
    delegate->showMainWindow();
    delegate->newSlideshow(&slideshow);
    delegate->addQuickNote();
    delegate->addQuickScreenGrab();
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(LKAppChromeTest, QuickNoteDuringASlideshowSwitchesToBrowseModeAndAddsANoteToLooseNotes)
{
    start();
    window()->setMode(LKMainWindowController::SlideshowMode);
    LKCasesController *cases = window()->casesViewController()->casesController();
    ASSERT_NE(cases, nullptr);
    LKSmartCase *loose = LKSmartCase::looseNotesCaseInManagedObjectContext(library()->managedObjectContext());
    ASSERT_NE(loose, nullptr);
    // The quick note and the quick screen grab are checked as differences from this count, one
    // more and then two more, so notes already in the case do not matter.
    const quint64 before = loose->countOfNotes();
    delegate->addQuickNote();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    // The source list chose Loose Notes and the browser added the note there.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(cases->rootCases(), QList<LKCase *>{loose});
    loose->refresh();
    EXPECT_EQ(loose->countOfNotes(), before + 1);
    EXPECT_NE(cases->editingNote(), nullptr);

    // The quick screen grab adds a note there too and, once the editor
    // shows it (0.2 s), grabs into its last facet with autosave off.
    window()->setMode(LKMainWindowController::StoresMode);
    delegate->addQuickScreenGrab();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    EXPECT_TRUE(alerts.shown.isEmpty());
    loose->refresh();
    EXPECT_EQ(loose->countOfNotes(), before + 2);
    advance(0.2);
    runMainQueue();
    // Finds the grab window by its class name, so its header is not needed; the name must include
    // the namespace to match. Hidden windows are left out, so a window that was dismissed but not
    // yet destroyed counts as gone.
    const auto overlays = [] {
        QList<QWidget *> found;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() &&
                QByteArray(widget->metaObject()->className()) == "lk::LKScreenGrabWindow")
                found.append(widget);
        return found;
    };
    // The window fades out first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlays().isEmpty(); }));
    // Autosave has to be off for as long as the grab is open and on again after it is cancelled.
    // Both ends are checked, since a cancelled grab that left it off would stop later automatic
    // saves.
    EXPECT_FALSE(delegate->enableAutoSave());
    QWidget *grabView = overlays().first()->findChild<QWidget *>();
    ASSERT_NE(grabView, nullptr);
    QTest::keyClick(grabView, Qt::Key_Escape);
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(delegate->enableAutoSave());
}

TEST_F(LKAppChromeTest, NewSlideshowTakesItsKindFromTheMenuItem)
{
    start();
    QMenu *slideshows = window()->mainWindow()->findChild<QMenu *>(QStringLiteral("newSlideshowMenu"));
    ASSERT_NE(slideshows, nullptr);
    const QList<QAction *> items = slideshows->actions();
    ASSERT_GE(items.size(), 3);
    // Uses the real third item of the menu instead of a made-up action, so the test also covers
    // the kind the menu stores in it: index 2 has to carry kind 2, which is read back below as the
    // note source.
    delegate->newSlideshow(items[2]);
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::SlideshowMode));
    auto *screen = dynamic_cast<LKSlideshowViewController *>(window()->slideshowViewController());
    ASSERT_NE(screen, nullptr);
    // Kind 2 (selected notes) builds after its short delay, from the setup pane.
    EXPECT_TRUE(screen->isBuildingSlideshow());
    EXPECT_TRUE(screen->isShowingSlideshowSettings());
    EXPECT_EQ(screen->slideshowSetupViewController()->slideshow()->noteSource(), 2);
}

TEST_F(LKAppChromeTest, MenuItemsReachTheDelegateThroughTheRouter)
{
    start();
    QMenuBar *bar = window()->mainWindow()->menuBar();
    QStringList titles;
    for (QAction *menu : bar->actions())
        titles.append(menu->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                           QStringLiteral("&Notes"), QStringLiteral("&Stacks"), QStringLiteral("S&lideshow"),
                           QStringLiteral("&Window"), QStringLiteral("&Help")}));
    // Menu actions are found by object name, which for this item is its selector with the trailing
    // colon. Triggering it goes through the router to the delegate and ends in the fixture's
    // opener.
    QAction *web = bar->findChild<QAction *>(QStringLiteral("openWebSite:"));
    ASSERT_NE(web, nullptr);
    web->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://larkspan.app/")));
}

TEST_F(LKAppChromeTest, AddressesAreSettingsWithSafeFallbacks)
{
    struct Row
    {
        QString key;
        QString setting;
        QString expected;
    };
    const Row rows[] = {
        {LKAppDelegate::WebSiteAddressKey, {}, QStringLiteral("https://larkspan.app/")},
        {LKAppDelegate::WebSiteAddressKey, QStringLiteral("https://example.org/lark"),
         QStringLiteral("https://example.org/lark")},
        // Only web addresses: anything else falls back to the built-in one.
        {LKAppDelegate::SupportWebSiteAddressKey, QStringLiteral("file:///etc/passwd"),
         QStringLiteral("https://larkspan.app/support/")},
        {LKAppDelegate::IOSAppStoreAddressKey, QStringLiteral("not an address at all"),
         QStringLiteral("https://larkspan.app/mobile/")},
        {LKAppDelegate::SupportEmailAddressKey, {}, QStringLiteral("mailto:support@larkspan.app")},
        {LKAppDelegate::SupportEmailAddressKey, QStringLiteral("help@example.org"),
         QStringLiteral("mailto:help@example.org")},
    };
    for (const Row &row : rows) {
        // An empty setting in a row stands for a key that is absent, not for a stored empty
        // string. Removing the key is what brings out the built-in address. A bare mail address,
        // in contrast, is stored as it is and gains its mailto scheme on reading.
        if (row.setting.isEmpty())
            defaults().removeObjectForKey(row.key);
        else
            defaults().setObject(row.setting, row.key);
        EXPECT_EQ(delegate->addressForKey(row.key).toString(), row.expected) << row.key.toStdString();
    }
    delegate->composeSupportEmail();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
}

TEST_F(LKAppChromeTest, UndoManagerAndFontFamilies)
{
    start();
    EXPECT_EQ(delegate->windowWillReturnUndoManager(window()->window()), context()->undoManager());
    // Without this the comparison above would also hold if both sides were null.
    EXPECT_NE(context()->undoManager(), nullptr);
    EXPECT_FALSE(LKAppDelegate::availableFontFamilies().isEmpty());
}

// --- About panel -------------------------------------------------------------------------------

TEST_F(LKAppChromeTest, AboutPanelIsMadeOnceAndItsLinksOpenOutside)
{
    // No start() here: the panel has to work without a loaded library or a main window. The second
    // call further down must bring back the same widget and not build another.
    delegate->orderFrontStandardAboutPanel();
    QWidget *panel = delegate->aboutPanel();
    ASSERT_NE(panel, nullptr);
    delegate->orderFrontStandardAboutPanel();
    EXPECT_EQ(delegate->aboutPanel(), panel);

    auto *about = qobject_cast<LKAboutPanel *>(panel);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->versionTextField()->text().startsWith(QStringLiteral("Version")));
    QTextBrowser *credits = about->creditsView();
    const QString before = credits->toHtml();
    ASSERT_TRUE(before.contains(QStringLiteral("Licenses")));

    // A link followed from the keyboard: focus the first link, activate it.
    credits->setFocus();
    // In a text browser Tab moves to the next link and Return activates it, so this follows the
    // first link without knowing where it is drawn.
    QTest::keyClick(credits, Qt::Key_Tab);
    QTest::keyClick(credits, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
    // A text browser left to itself would load the link as its own page and replace the credits.
    // Unchanged text and an empty source show that the link went to the opener and nowhere else.
    EXPECT_EQ(credits->toHtml(), before);
    EXPECT_TRUE(credits->source().isEmpty());
    delete panel;
}

// --- Hot keys ------------------------------------------------------------------------------------

TEST(LKAppHotKeysTest, StoredDictionariesParseDefensively)
{
    const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
    struct Row
    {
        const char *name;
        QVariant stored;
        bool registers;
        HotKeyCombination expected;
    };
    // An invalid variant leaves its entry out of the map. This lets a row tell a missing value
    // from one of the wrong type: without flags F5 is accepted as a key with no modifiers, while a
    // dictionary without a key code is refused.
    auto dict = [](QVariant code, QVariant flags) {
        QVariantMap map;
        if (code.isValid())
            map.insert(HotKeyCodeKey, code);
        if (flags.isValid())
            map.insert(HotKeyModifierFlagsKey, flags);
        return QVariant(map);
    };
    // Stored values can be of any type and range, so the rows cover text where a number belongs,
    // negative and zero codes, a code above the largest Qt key, and containers of the wrong kind.
    // Where registers is false the expected combination is left empty and not compared.
    const Row rows[] = {
        {"ctrl+alt+N",
         dict(qint64(Qt::Key_N), qint64(ctrlAlt)),
         true,
         {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier}},
        {"F5 without flags", dict(qint64(Qt::Key_F5), {}), true, {Qt::Key_F5, {}}},
        {"none stored", QVariant(), false, {}},
        {"negative key code", dict(qint64(-1), qint64(ctrlAlt)), false, {}},
        {"key code zero", dict(qint64(0), qint64(ctrlAlt)), false, {}},
        {"key code as text", dict(QStringLiteral("78"), qint64(ctrlAlt)), false, {}},
        {"flags as text", dict(qint64(Qt::Key_N), QStringLiteral("ctrl")), false, {}},
        {"unknown modifier bits", dict(qint64(Qt::Key_N), qint64(0x40000000)), false, {}},
        {"negative flags", dict(qint64(Qt::Key_N), qint64(-4)), false, {}},
        {"key code beyond Qt's keys", dict(qint64(Qt::Key_unknown) + 5, qint64(ctrlAlt)), false, {}},
        {"missing key code", dict({}, qint64(ctrlAlt)), false, {}},
        {"not a dictionary", QVariant(QStringLiteral("ctrl+alt+N")), false, {}},
        {"a list", QVariant(QVariantList{qint64(Qt::Key_N), qint64(ctrlAlt)}), false, {}},
    };
    for (const Row &row : rows) {
        const std::optional<HotKeyCombination> parsed = hotKeyFromDictionary(row.stored);
        EXPECT_EQ(parsed.has_value(), row.registers) << row.name;
        // The value is read only if there is one. A row that wrongly parses or fails to parse was
        // already reported by the check above, and the loop goes on with the next row.
        if (parsed && row.registers) {
            EXPECT_TRUE(*parsed == row.expected) << row.name;
        }
    }
    // What the recorder stores reads back as what it recorded.
    const QVariantMap stored = dictionaryForHotKey(Qt::Key_G, Qt::MetaModifier | Qt::ShiftModifier);
    const auto back = hotKeyFromDictionary(stored);
    ASSERT_TRUE(back.has_value());
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_TRUE((*back == HotKeyCombination{Qt::Key_G, Qt::MetaModifier | Qt::ShiftModifier}));
}

// Adds what the hot key and settings tests share. The delegate hands out its preferences
// controller before start() too, when there is no library, and gives the same one afterwards.
class LKAppPreferencesTest : public LKAppChromeTest
{
protected:
    // Writes the same dictionary form that a recorder stores. The tests call this before start(),
    // because the stored combinations are read and registered as the application comes up.
    void store(const QString &key, int code, Qt::KeyboardModifiers modifiers)
    {
        defaults().setObject(dictionaryForHotKey(code, modifiers), key);
    }
    LKPreferencesWindowController *preferences() { return delegate->preferencesWindowController(); }
};

TEST_F(LKAppPreferencesTest, SetUpRegistersBothStoredHotKeysAndTheyRunTheCommands)
{
    store(LKPreferencesWindowController::QuickNoteHotKeyKey, Qt::Key_N,
          Qt::ControlModifier | Qt::AltModifier);
    store(LKPreferencesWindowController::QuickScreenGrabHotKeyKey, Qt::Key_G,
          Qt::ControlModifier | Qt::AltModifier);
    start();
    EXPECT_EQ(hotKeys->live.size(), 2);
    EXPECT_EQ(preferences()->quickNoteControl()->keySequence(),
              QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N));
    // The hot keys have to work in a session where the user does not open the preferences, so they
    // are registered while the window stays hidden.
    EXPECT_FALSE(preferences()->window()->isVisible());

    window()->setMode(LKMainWindowController::SlideshowMode);
    // Calls the registered action directly, as a key press would through a real registry. It
    // starts from slideshow mode to show that the hot key takes the same way as the quick note
    // command, which switches to browse mode first.
    preferences()->quickNoteHotKey()->fire();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    // The quick note was added and opened for editing.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_NE(window()->casesViewController()->casesController()->editingNote(), nullptr);
}

TEST_F(LKAppPreferencesTest, ARecordedChangeReRegistersBothInOrder)
{
    store(LKPreferencesWindowController::QuickNoteHotKeyKey, Qt::Key_N,
          Qt::ControlModifier | Qt::AltModifier);
    store(LKPreferencesWindowController::QuickScreenGrabHotKeyKey, Qt::Key_G, Qt::ControlModifier);
    start();
    hotKeys->log.clear();
    preferences()->recorderDidChange(preferences()->quickNoteControl(), Qt::Key_J, Qt::MetaModifier);
    const QString note = LKPreferencesWindowController::QuickNoteHotKeyKey;
    const QString grab = LKPreferencesWindowController::QuickScreenGrabHotKeyKey;
    // One recorder changed, yet both hot keys are taken down before either is registered again. A
    // combination moved from one to the other is then free when it is asked for; a real registry
    // refuses the same combination twice. The first new entry ends in "10000000+4a", Meta with J.
    EXPECT_EQ(hotKeys->log,
              (QStringList{QStringLiteral("unregister ") + note, QStringLiteral("unregister ") + grab,
                           QStringLiteral("register %1 %2+%3")
                               .arg(note)
                               .arg(int(Qt::MetaModifier), 0, 16)
                               .arg(int(Qt::Key_J), 0, 16),
                           QStringLiteral("register %1 %2+%3")
                               .arg(grab)
                               .arg(int(Qt::ControlModifier), 0, 16)
                               .arg(int(Qt::Key_G), 0, 16)}));
    EXPECT_EQ(hotKeys->live.size(), 2);
    // A recorder that is neither of the two changes nothing.
    hotKeys->log.clear();
    // A recorder is recognised by being one of the controller's two controls, so this one, though
    // of the same class, must neither store nor register anything.
    QKeySequenceEdit stranger;
    preferences()->recorderDidChange(&stranger, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(hotKeys->log.isEmpty());
}

TEST_F(LKAppPreferencesTest, AClearedRecorderLeavesNoHotKeyAlsoAfterTheNextStart)
{
    store(LKPreferencesWindowController::QuickNoteHotKeyKey, Qt::Key_N,
          Qt::ControlModifier | Qt::AltModifier);
    start();
    ASSERT_TRUE(preferences()->quickNoteHotKey());
    // Key code -1 is how a recorder reports that it was cleared. It is stored as -1 and the entry
    // is not removed; since the parser refuses negative codes, a later start reads it as no hot
    // key.
    preferences()->recorderDidChange(preferences()->quickNoteControl(), -1, {});
    EXPECT_FALSE(preferences()->quickNoteHotKey());
    EXPECT_EQ(
        defaults().dictionaryForKey(LKPreferencesWindowController::QuickNoteHotKeyKey).value(HotKeyCodeKey),
        QVariant(qint64(-1)));

    // The next start reads the same defaults.
    FakeHotKeyRegistry again;
    LKPreferencesWindowController next(defaults(), again, {}, {});
    next.window();
    EXPECT_FALSE(next.quickNoteHotKey());
    EXPECT_TRUE(next.quickNoteControl()->keySequence().isEmpty());
}

TEST_F(LKAppPreferencesTest, ADamagedDictionaryRegistersNothingAndShowsAnEmptyRecorder)
{
    // The key code is text where a number belongs, so the dictionary as a whole is refused. The
    // intact screen grab entry stored next has to register all the same: damage to one hot key
    // must not cost the other.
    defaults().setObject(
        QVariantMap{{HotKeyCodeKey, QStringLiteral("n")}, {HotKeyModifierFlagsKey, qint64(6)}},
        LKPreferencesWindowController::QuickNoteHotKeyKey);
    store(LKPreferencesWindowController::QuickScreenGrabHotKeyKey, Qt::Key_G, Qt::ControlModifier);
    start();
    EXPECT_FALSE(preferences()->quickNoteHotKey());
    EXPECT_TRUE(preferences()->quickNoteControl()->keySequence().isEmpty());
    EXPECT_TRUE(preferences()->quickScreenGrabHotKey());
    EXPECT_EQ(hotKeys->live.size(), 1);
}

TEST_F(LKAppPreferencesTest, TheRecorderStoresOneCombinationAndRefusesAPlainKey)
{
    store(LKPreferencesWindowController::QuickNoteHotKeyKey, Qt::Key_N,
          Qt::ControlModifier | Qt::AltModifier);
    start();
    QKeySequenceEdit *recorder = preferences()->quickNoteControl();
    const QVariant before = defaults().objectForKey(LKPreferencesWindowController::QuickNoteHotKeyKey);

    // A letter alone would take that letter from every program.
    recorder->setKeySequence(QKeySequence(Qt::Key_A));
    // Setting a sequence from code does not end the edit, so the signal is emitted by hand; it is
    // what makes the controller check the new combination and store it.
    emit recorder->editingFinished();
    EXPECT_EQ(defaults().objectForKey(LKPreferencesWindowController::QuickNoteHotKeyKey), before);
    // A refusal has to leave three things in step: the stored value, the combination shown and the
    // registered hot key all remain Ctrl+Alt+N, and the status field says why.
    EXPECT_EQ(recorder->keySequence(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N));
    EXPECT_FALSE(preferences()->hotKeyStatusField()->text().isEmpty());
    EXPECT_TRUE(preferences()->quickNoteHotKey());

    // A sequence of two keeps its first combination only.
    recorder->setKeySequence(
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K, QKeyCombination(Qt::Key_B)));
    emit recorder->editingFinished();
    const auto stored =
        hotKeyFromDictionary(defaults().objectForKey(LKPreferencesWindowController::QuickNoteHotKeyKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE((*stored == HotKeyCombination{Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier}));
    EXPECT_EQ(recorder->keySequence().count(), 1);
    EXPECT_TRUE(preferences()->hotKeyStatusField()->text().isEmpty());
    ASSERT_TRUE(preferences()->quickNoteHotKey());
    EXPECT_EQ(preferences()->quickNoteHotKey()->combination().key, Qt::Key_K);
}

// The list asks once whether facets may be edited as plain text; its alert
// sends the user here to change the answer, both ways.
TEST_F(LKAppPreferencesTest, ThePlainTextEditingSwitchShowsAndChangesTheListsAnswer)
{
    const QString key = LKNotesCollectionViewController::PlainTextEditingAllowedKey;
    defaults().setBool(false, key); // "Cancel" in the list's alert
    start();
    preferences()->showWindow();
    QCheckBox *button = preferences()->plainTextEditingButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_TRUE(defaults().boolForKey(key));
    button->click();
    EXPECT_FALSE(defaults().boolForKey(key));
    // The list tells "not asked yet" from "no" by whether the key exists. Switching off therefore
    // has to store false and must not remove the key.
    EXPECT_TRUE(defaults().objectForKey(key).isValid()) << "off is an answer, not the question again";

    // Changed elsewhere while the window was away: shown as it is now.
    defaults().setBool(true, key);
    // Called directly in place of a real activation. Refreshing the button from the default must
    // not count as a click: the value is checked once more below to show that it was not toggled
    // back.
    preferences()->windowDidBecomeKey();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(defaults().boolForKey(key));
}

TEST_F(LKAppPreferencesTest, QuickCaptureTemplatesFallBackToTheDefaultWithoutRewriting)
{
    LKPreferencesWindowController *prefs = preferences();
    EXPECT_EQ(prefs->quickNoteTemplate(), nullptr) << "no library yet";
    start();
    // The same controller serves before and after loading, so prefs stays valid, and its template
    // lookup has to start working without being set up anew.
    ASSERT_EQ(preferences(), prefs);
    LKNoteTemplate *fallback = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context());
    ASSERT_NE(fallback, nullptr);

    // An identifier that matches no template gives the default one, but only as the answer. The
    // stored text is read back to show that looking it up does not overwrite the user's setting.
    defaults().setObject(QStringLiteral("no such template"),
                         LKPreferencesWindowController::QuickNoteTemplateIDKey);
    EXPECT_EQ(prefs->quickNoteTemplate(), fallback);
    EXPECT_EQ(defaults().stringForKey(LKPreferencesWindowController::QuickNoteTemplateIDKey),
              QStringLiteral("no such template"));

    const QList<LKNoteTemplate *> all = LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
    ASSERT_GE(all.size(), 2);
    // Picks a template that differs from the fallback. With at least two in the list, the first
    // differs whenever the last is the fallback, so the setter's effect cannot be mistaken for the
    // default.
    LKNoteTemplate *other = all.last() == fallback ? all.first() : all.last();
    prefs->setQuickScreenGrabTemplate(other);
    EXPECT_EQ(prefs->quickScreenGrabTemplate(), other);
    EXPECT_EQ(prefs->quickNoteTemplate(), fallback);
    // Null takes the setting away and does not store an empty identifier, so the screen grab goes
    // back to having no choice of its own.
    prefs->setQuickScreenGrabTemplate(nullptr);
    EXPECT_FALSE(
        defaults().objectForKey(LKPreferencesWindowController::QuickScreenGrabTemplateIDKey).isValid());

    prefs->reloadTemplates();
    ASSERT_NE(prefs->templatesModel(), nullptr);
    EXPECT_EQ(prefs->templatesModel()->rowCount(), all.size());
    EXPECT_EQ(prefs->templatesList()->model(), prefs->templatesModel());
    EXPECT_EQ(prefs->templatesModel()->index(0, 0).data().toString(), all.first()->localizedTitle());
}

TEST_F(LKAppPreferencesTest, AReloadedLibraryRefillsTheTemplateChoices)
{
    start();
    LKPreferencesWindowController *prefs = preferences();
    const int templates = prefs->templatesModel()->rowCount();
    ASSERT_GT(templates, 0);
    // Emptied by hand so that the count below can come only from a refill after the reload.
    // Without this, a list left over from start() would pass the same check.
    prefs->quickNoteTemplatePopUp()->clear();
    delegate->reloadLibrary();
    advance(0);
    advance(LKAppDelegate::LoadCompletionDelay);
    ASSERT_TRUE(library()->isLoaded());
    EXPECT_EQ(prefs->quickNoteTemplatePopUp()->count(), templates);
    EXPECT_EQ(prefs->quickNoteTemplatePopUp()->currentText(), prefs->quickNoteTemplate()->localizedTitle());
    EXPECT_EQ(prefs->templatesModel()->rowCount(), templates);
}

TEST_F(LKAppPreferencesTest, StorageSwitchIsShownDisabledAndTransferStatusResets)
{
    start();
    LKPreferencesWindowController *prefs = preferences();
    prefs->window();
    EXPECT_FALSE(prefs->iCloudButton()->isEnabled());
    EXPECT_FALSE(prefs->iCloudButton()->isChecked());
    auto *why = prefs->window()->findChild<QLabel *>(QStringLiteral("storageUnavailableField"));
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->text().isEmpty());
    // Stands for a status left from an earlier transfer. When the window becomes key the field
    // must go back to dashes instead of showing old progress.
    prefs->cloudDataTransferTextField()->setText(QStringLiteral("12 files"));
    prefs->windowDidBecomeKey();
    EXPECT_EQ(prefs->cloudDataTransferTextField()->text(), QStringLiteral("--"));
}

TEST_F(LKAppPreferencesTest, UnavailableHotKeysAreExplainedInTheWindow)
{
    // Replaces the fixture's registry before start(), so the preferences meet the unavailable one
    // from the beginning. The old fake goes with the replacement, which is why this test does not
    // look at hotKeys.
    delegate->setHotKeyRegistry(std::make_unique<UnavailableHotKeyRegistry>(QStringLiteral("no keys here")));
    store(LKPreferencesWindowController::QuickNoteHotKeyKey, Qt::Key_N, Qt::ControlModifier);
    start();
    EXPECT_FALSE(preferences()->quickNoteHotKey());
    EXPECT_EQ(preferences()->hotKeyStatusField()->text(), QStringLiteral("no keys here"));
}

// --- First-run window -------------------------------------------------------------------------------

TEST_F(LKAppChromeTest, FirstRunWindowShowsAtStartAndKeepsOutOfTheWindowsMenu)
{
    defaults().setBool(true, LKAppDelegate::ShowSoftLandingWindowAtLaunchKey);
    start();
    QWidget *firstRun = delegate->softLandingWindowController()->window();
    EXPECT_TRUE(firstRun->isVisible());
    // Opens a second ordinary window, so the list has one that belongs in it. That sets leaving
    // out the first-run and main windows apart from a list that is simply empty.
    delegate->showPreferences();
    const QList<QWidget *> listed = LKAppMenus::windowsMenuWindows();
    EXPECT_FALSE(listed.contains(firstRun));
    EXPECT_TRUE(listed.contains(delegate->preferencesWindowController()->window()));
    EXPECT_FALSE(listed.contains(window()->window())) << "it has its own item";
    firstRun->hide();
    delegate->preferencesWindowController()->window()->hide();
}

TEST_F(LKAppChromeTest, SampleNotesReachTheSourceListOnlyInBrowseMode)
{
    start();
    LKSoftLandingWindowController *firstRun = delegate->softLandingWindowController();
    struct Row
    {
        unsigned mode;
        bool reached;
    };
    const Row rows[] = {{LKMainWindowController::SlideshowMode, false},
                        {LKMainWindowController::StoresMode, false},
                        {LKMainWindowController::BrowseMode, true}};
    // Here the source list has no sample importer: it answers with a beep.
    int answers = 0;
    // The counter shows whether the request got as far as the source list. It is a local captured
    // by reference and is set to zero again for each row.
    window()->casesViewController()->setBeep([&answers] { ++answers; });
    for (const Row &row : rows) {
        answers = 0;
        window()->setMode(row.mode);
        firstRun->importSampleNotes();
        EXPECT_EQ(answers > 0, row.reached) << "mode " << row.mode;
        // Unlike the quick note, importing samples must not switch the window to browse mode; in
        // the two other modes the request goes nowhere.
        EXPECT_EQ(window()->mode(), row.mode);
    }
}

// --- Menus ---------------------------------------------------------------------------------------

// Every item of the menu bar that names a selector, submenus included.
QList<QAction *> selectorItems(QMenuBar *bar)
{
    QList<QAction *> items;
    QList<QMenu *> menus;
    for (QAction *top : bar->actions()) {
        if (top->menu())
            menus.append(top->menu());
    }
    // Works through the menus level by level, adding submenus to the end of the queue. An item
    // that opens a submenu counts as a container and is not collected itself, and separators drop
    // out because they have no selector.
    while (!menus.isEmpty()) {
        QMenu *menu = menus.takeFirst();
        for (QAction *item : menu->actions()) {
            if (item->menu())
                menus.append(item->menu());
            else if (!ActionRouter::selector(item).isEmpty())
                items.append(item);
        }
    }
    return items;
}

// Gives the first match in the order of selectorItems(), or null. Several items may share a
// selector, such as the slideshow kinds, so a caller that compares a key gets the key of the
// first.
QAction *itemFor(QMenuBar *bar, const QString &selector)
{
    for (QAction *item : selectorItems(bar)) {
        if (ActionRouter::selector(item) == selector)
            return item;
    }
    return nullptr;
}

// Adds the router's view of the menu bar. Which responder answers depends on the window, its focus
// and its selection, so these helpers need start() before them, and tests set focus and selection
// on purpose.
class LKAppMenusTest : public LKAppChromeTest
{
protected:
    ActionRouter &router() { return LKApplication::instance()->actionRouter(); }
    QMenuBar *bar() { return window()->mainWindow()->menuBar(); }
    bool enabled(const QString &selector)
    {
        QAction *item = itemFor(bar(), selector);
        // Asks the router afresh instead of reading the action's enabled flag, which would tell
        // how things stood at the last validation. A selector that has no menu item gives false as
        // well.
        return item && router().validate(item, window()->window());
    }
    Responder *target(const QString &selector) { return router().targetFor(selector, window()->window()); }
    // A stack in the library, selected in the source list, which has the
    // keyboard focus.
    LKManualCase *selectNewStack()
    {
        // Checks in this helper use EXPECT because it returns a value; the ASSERT macros leave the
        // function with a plain return and compile only in one returning void.
        auto *stack = context()->insert<LKManualCase>(LKManualCase::EntityName);
        stack->setTitle(QStringLiteral("Verbs"));
        library()->saveAndSync(false);
        advance(1);
        QApplication::processEvents();
        LKCasesViewController *cases = window()->casesViewController();
        focusSourceList();
        // The order matters. The group has to pick up the new stack and the outline has to be
        // rebuilt before the stack can be shown, and only then is there a node whose index can be
        // selected.
        cases->refreshCasesGroup();
        cases->reloadOutline();
        cases->exposeCase(stack);
        const QModelIndex row = cases->indexForNode(cases->nodeForCase(stack));
        EXPECT_TRUE(row.isValid());
        cases->outlineView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        EXPECT_NE(cases->nodeForCase(stack), nullptr);
        EXPECT_EQ(cases->selectedCases(), QList<LKCase *>{stack});
        // Selecting a row has to carry through to the cases controller, from which the notes
        // browser takes what it shows. Without this, later checks on commands would run against
        // the previous selection.
        EXPECT_EQ(cases->casesController()->rootCases(), QList<LKCase *>{stack});
        return stack;
    }
    // The source list as the active window's first responder.
    void focusSourceList()
    {
        QWidget *main = window()->window();
        // The window is activated first and the focus set after the wait, since a widget in an
        // inactive window does not have the keyboard focus and hasFocus() would be false.
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        window()->casesViewController()->outlineView()->setFocus();
        EXPECT_TRUE(window()->casesViewController()->outlineView()->hasFocus());
    }
};

TEST_F(LKAppMenusTest, EveryCommandIsInAMenuWithItsKeyAndReachesItsResponder)
{
    start();
    selectNewStack();
    LKCasesViewController *cases = window()->casesViewController();
    Responder *delegateLink = nullptr; // the application's menus, the chain's last link
    // Runs through the whole chain and keeps the last link. It stays null if the chain is empty,
    // which the check below catches.
    for (Responder *link : router().responderChain(window()->window()))
        delegateLink = link;
    ASSERT_NE(delegateLink, nullptr);
    struct Row
    {
        QString selector;
        QKeySequence key;  // empty: none required
        Responder *target; // null: nothing answers it in this window yet
    };
    auto *browser =
        dynamic_cast<Responder *>(window()->detailViewController()->notesCollectionViewController());
    ASSERT_NE(browser, nullptr);
    // The focus is in the source list with one stack selected, and the targets follow from that:
    // paste and delete stop at the source list, while cut and copy pass it and reach the notes
    // browser. Moving a command to another responder means changing its row here.
    const Row rows[] = {
        {QStringLiteral("cut:"), QKeySequence::Cut, browser},
        {QStringLiteral("copy:"), QKeySequence::Copy, browser},
        {QStringLiteral("addNote:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), browser},
        {QStringLiteral("duplicate:"), QKeySequence(Qt::CTRL | Qt::Key_D), browser},
        {QStringLiteral("editNoteInCollectionView:"), {}, browser},
        {QStringLiteral("applyNoteTemplateToNotesInStack:"), {}, browser},
        {QStringLiteral("resetStudySchedule:"), {}, browser},
        {QStringLiteral("performFindPanelAction:"), QKeySequence::Find, browser},
        {QStringLiteral("toggleShowDueNotesOnly:"), {}, browser},
        {QStringLiteral("toggleShowFlaggedNotesOnly:"), {}, browser},
        {QStringLiteral("toggleShowLastWrongNotesOnly:"), {}, browser},
        {QStringLiteral("changeViewMode:"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1), browser},
        {QStringLiteral("paste:"), QKeySequence::Paste, cases},
        {QStringLiteral("delete:"), QKeySequence::Delete, cases},
        {QStringLiteral("selectAll:"), QKeySequence::SelectAll, nullptr /* the outline itself, below */},
        {QStringLiteral("undo:"), QKeySequence::Undo, window()},
        {QStringLiteral("redo:"), QKeySequence::Redo, window()},
        {QStringLiteral("import:"), {}, window()},
        {QStringLiteral("export:"), {}, window()},
        {QStringLiteral("print:"), QKeySequence::Print, window()},
        {QStringLiteral("saveAction:"), QKeySequence::Save, delegateLink},
        {QStringLiteral("emptyTrash:"), {}, cases},
        {QStringLiteral("getInfo:"), {}, cases},
        {QStringLiteral("updateDueStatusOfNotes:"), {}, cases},
        {QStringLiteral("updateDueStatusOfAllNotes:"), {}, window()},
        {QStringLiteral("addManualCase:"), QKeySequence::New, cases},
        {QStringLiteral("toggleFullScreen:"), QKeySequence::FullScreen, window()},
        {QStringLiteral("switchModeToTagOfMenuItem:"), {}, window()},
        {QStringLiteral("showPreferences:"), {}, delegateLink},
        {QStringLiteral("orderFrontStandardAboutPanel:"), {}, delegateLink},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.selector.toStdString());
        QAction *item = itemFor(bar(), row.selector);
        ASSERT_NE(item, nullptr) << "no menu item";
        if (!row.key.isEmpty()) {
            EXPECT_EQ(item->shortcut(), row.key);
        }
        // The null target in this row is not an expectation. The outline handles the command
        // itself, so the check asks only that something answers.
        if (row.selector == QLatin1String("selectAll:")) {
            EXPECT_NE(target(row.selector), nullptr) << "the outline selects all its rows";
        } else {
            EXPECT_EQ(target(row.selector), row.target);
        }
    }
    // Nothing names a selector that no link of any chain could ever answer.
    for (QAction *item : selectorItems(bar()))
        EXPECT_GT(Responder::selectorId(ActionRouter::selector(item)), 0) << item->text().toStdString();
}

TEST_F(LKAppMenusTest, NoTwoItemsShareAKey)
{
    start();
    QHash<QKeySequence, QString> owners;
    // Goes through the actions below the main window, submenus included. The owner's name joins
    // selector and text, so a clash report tells apart items that share a selector.
    for (QAction *item : window()->mainWindow()->findChildren<QAction *>()) {
        for (const QKeySequence &key : item->shortcuts()) {
            const QString name = ActionRouter::selector(item) + QLatin1Char('/') + item->text();
            if (owners.contains(key))
                ADD_FAILURE() << key.toString().toStdString() << " is both " << owners[key].toStdString()
                              << " and " << name.toStdString();
            // The slideshow kinds share one selector but only one has a key.
            owners.insert(key, name);
        }
    }
    // Shows that the loop saw the menu's shortcuts at all; with no actions found, the test would
    // otherwise pass without having compared anything.
    EXPECT_TRUE(owners.contains(QKeySequence(QKeySequence::Copy)));
}

TEST_F(LKAppMenusTest, ItemsAreEnabledExactlyWhereTheirResponderCanAct)
{
    start();
    LKCasesViewController *cases = window()->casesViewController();
    // Nothing selected, the source list focused.
    cases->selectNode(nullptr);
    focusSourceList();
    struct Row
    {
        const char *selector;
        bool enabled;
    };
    // With nothing selected, delete and info have nothing to act on. Select all, the due status of
    // all notes and full screen do not depend on a selection and stay enabled.
    const Row nothingSelected[] = {
        {"delete:", false},
        {"getInfo:", false},
        {"emptyTrash:", false},
        {"import:", false},
        {"export:", false},
        {"print:", false},
        {"cut:", false},
        {"copy:", false},
        {"selectAll:", true},
        {"updateDueStatusOfAllNotes:", true},
        {"toggleFullScreen:", true},
    };
    for (const Row &row : nothingSelected)
        EXPECT_EQ(enabled(QString::fromLatin1(row.selector)), row.enabled)
            << "nothing selected: " << row.selector;

    // One stack selected: the source list can delete it and show its info;
    // a sheet that now exists enables its item.
    selectNewStack();
    // Installing a handler is what makes the export sheet exist for the window; the handler itself
    // does nothing, as only validation is tested. Import gets none and so stays disabled in the
    // table below.
    window()->setExportSheetHandler([](const LKMainWindowController::SheetRequest &) {});
    const Row stackSelected[] = {
        {"delete:", true}, {"getInfo:", true}, {"updateDueStatusOfNotes:", true},
        {"export:", true}, {"import:", false}, {"print:", false},
    };
    for (const Row &row : stackSelected)
        EXPECT_EQ(enabled(QString::fromLatin1(row.selector)), row.enabled) << "one stack: " << row.selector;

    // A disabled item's key does nothing but beep: import has no sheet.
    int beeps = 0;
    router().setBeep([&beeps] { ++beeps; });
    alerts.shown.clear();
    EXPECT_FALSE(router().trigger(itemFor(bar(), QStringLiteral("import:")), window()->window()));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.shown.isEmpty()) << "no alert for a screen that is not built";
    // The handler refers to the local counter, so it is taken out before the counter goes out of
    // scope.
    router().setBeep({});
}

TEST_F(LKAppMenusTest, ATextFieldAnswersTheEditingCommandsBeforeTheLibrary)
{
    start();
    // A child of the mode area, so that focusing it keeps the focus inside the main window. The
    // router then meets the field before the source list and the library.
    QLineEdit *field = new QLineEdit(window()->mainWindow()->modeArea());
    field->setText(QStringLiteral("Irregular verbs"));
    field->show();
    field->setFocus();
    // Emptied so that paste starts out disabled; text left by another test would enable it.
    QGuiApplication::clipboard()->clear();
    struct Row
    {
        const char *selector;
        bool enabled;
    };
    const Row noSelection[] = {{"cut:", false},   {"copy:", false},     {"delete:", false},
                               {"paste:", false}, {"selectAll:", true}, {"undo:", false}};
    for (const Row &row : noSelection)
        EXPECT_EQ(enabled(QString::fromLatin1(row.selector)), row.enabled)
            << "no selection: " << row.selector;

    ASSERT_TRUE(router().trigger(itemFor(bar(), QStringLiteral("selectAll:")), window()->window()));
    EXPECT_EQ(field->selectedText(), field->text());
    ASSERT_TRUE(router().trigger(itemFor(bar(), QStringLiteral("cut:")), window()->window()));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Irregular verbs"));
    EXPECT_TRUE(enabled(QStringLiteral("paste:")));
    // The field's undo, not the library's.
    EXPECT_TRUE(enabled(QStringLiteral("undo:")));
    // The cut is the field's one undoable step, since setting the text from code starts a fresh
    // history. Undoing it brings back the whole of "Irregular verbs".
    ASSERT_TRUE(router().trigger(itemFor(bar(), QStringLiteral("undo:")), window()->window()));
    EXPECT_EQ(field->text(), QStringLiteral("Irregular verbs"));

    // A password keeps its text out of the clipboard.
    field->setEchoMode(QLineEdit::Password);
    // Everything is selected, so a missing selection cannot be what disables copy and cut here;
    // the password echo mode is.
    field->selectAll();
    EXPECT_FALSE(enabled(QStringLiteral("copy:")));
    EXPECT_FALSE(enabled(QStringLiteral("cut:")));
    delete field;
}

TEST_F(LKAppMenusTest, FullScreenItemTogglesAndNamesWhatItWillDo)
{
    start();
    QAction *item = itemFor(bar(), QStringLiteral("toggleFullScreen:"));
    ASSERT_NE(item, nullptr);
    // The title is brought up to date by validation, so validate() has to run before the text is
    // read, here and again after the switch to full screen.
    router().validate(item, window()->window());
    EXPECT_EQ(item->text(), QStringLiteral("Enter &Full Screen"));
    ASSERT_TRUE(router().trigger(item, window()->window()));
    EXPECT_TRUE(window()->window()->windowState() & Qt::WindowFullScreen);
    router().validate(item, window()->window());
    EXPECT_EQ(item->text(), QStringLiteral("Exit &Full Screen"));
    ASSERT_TRUE(router().trigger(item, window()->window()));
    EXPECT_FALSE(window()->window()->windowState() & Qt::WindowFullScreen);
}

TEST_F(LKAppMenusTest, TheNotesMenuHoldsTheNoteEditorsCommandsWithKeysNoOtherItemHas)
{
    start();
    QMenu *notes = bar()->findChild<QMenu *>(QStringLiteral("notesMenu"));
    ASSERT_NE(notes, nullptr);
    const QList<QAction *> items = notes->actions();
    for (const editorcommands::MenuCommand &command : editorcommands::menuCommands()) {
        // An entry without a selector has no command to look for in the menu.
        if (command.selector.isEmpty())
            continue;
        SCOPED_TRACE(command.selector.toStdString());
        auto found = std::find_if(items.begin(), items.end(), [&](QAction *item) {
            return ActionRouter::selector(item) == command.selector;
        });
        ASSERT_NE(found, items.end()) << "not in the Notes menu";
        EXPECT_EQ((*found)->shortcut(), command.shortcut);
        // In browse mode no note is being edited.
        EXPECT_FALSE(router().validate(*found, window()->window()));
    }
    // No key of the menu bar is given twice (the editor's items belong to
    // the editor, not to the window, so the test above does not see them).
    QHash<QKeySequence, QString> owners;
    for (QAction *item : selectorItems(bar())) {
        for (const QKeySequence &key : item->shortcuts()) {
            // Compares selectors, so two items with the same command may share a key here. A clash
            // is one key leading to two different commands.
            if (owners.contains(key) && owners[key] != ActionRouter::selector(item))
                ADD_FAILURE() << key.toString().toStdString() << " is both " << owners[key].toStdString()
                              << " and " << ActionRouter::selector(item).toStdString();
            owners.insert(key, ActionRouter::selector(item));
        }
    }
}

TEST_F(LKAppMenusTest, AHelpRequestOpensTheHelpAtItsAnchor)
{
    start();
    // The anchor becomes part of the address, so one with quotes or slashes is not passed on. It
    // leads to the same general section as a missing anchor, and the request still counts as
    // answered.
    const struct
    {
        QString anchor;
        QString opened;
    } rows[] = {
        {QStringLiteral("configuringlarkspannotes"),
         QStringLiteral("https://larkspan.app/help/#configuringlarkspannotes")},
        {QString(), QStringLiteral("https://larkspan.app/help/#access")},
        {QStringLiteral("x\"/../etc"), QStringLiteral("https://larkspan.app/help/#access")},
    };
    for (const auto &row : rows) {
        opened.clear();
        EXPECT_TRUE(helppage::show(QStringLiteral("com.tarnwick.larkspan2.mac.help"), row.anchor,
                                   window()->window()));
        ASSERT_EQ(opened.size(), 1) << row.anchor.toStdString();
        EXPECT_EQ(opened.first().toString(), row.opened);
    }
}

// --- Help links and small windows ---------------------------------------------------------------

TEST_F(LKAppChromeTest, AnAddressNoProgramOpensIsShownToCopy)
{
    // Replaces the fixture's opener with one that reports failure, which sends the commands into
    // the alert that shows the address.
    delegate->setUrlOpener([](const QUrl &) { return false; });
    struct Row
    {
        std::function<void()> command;
        QString copied;
    };
    // For mail, the text to copy is the bare address without the mailto scheme, so it can be
    // pasted straight into a recipient field.
    const Row rows[] = {
        {[this] { delegate->showHelp(); }, QStringLiteral("https://larkspan.app/help/#access")},
        {[this] { delegate->composeSupportEmail(); }, QStringLiteral("support@larkspan.app")},
    };
    for (const Row &row : rows) {
        alerts.shown.clear();
        // Cleared for each row, so that the text found afterwards was put there by this command
        // and not by the one before.
        QGuiApplication::clipboard()->clear();
        row.command();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_TRUE(alerts.shown.first().contains(row.copied)) << alerts.shown.first().toStdString();
        // The alert's default button copies the address.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied);
    }
    // Closed without copying: the clipboard is left alone.
    alerts.returnCode = AlertPresenter::AlternateReturn;
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    delegate->openWebSite();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
}

TEST_F(LKAppChromeTest, EscapeAndCtrlWCloseTheWelcomeAboutAndPreferencesWindows)
{
    delegate->orderFrontStandardAboutPanel();
    QWidget *about = delegate->aboutPanel();
    QWidget *welcome = delegate->softLandingWindowController()->window();
    ASSERT_TRUE(delegate->preferencesWindowController());
    QWidget *preferences = delegate->preferencesWindowController()->window();
    const QPair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                          {Qt::Key_W, Qt::ControlModifier}};
    // Inside the loop this name hides the fixture's window() method. Each window is closed once
    // per key and shown again in between, so closing may hide it but must not destroy it.
    for (QWidget *window : {about, welcome, preferences}) {
        for (const auto &key : keys) {
            window->show();
            window->activateWindow();
            // Activation takes effect in the event loop. Waiting makes sure the key goes to an
            // active window, and the object name tells which one failed.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
            QTest::keyClick(window, key.first, key.second);
            EXPECT_FALSE(window->isVisible())
                << window->objectName().toStdString() << " stays open on "
                << QKeySequence(key.first | key.second).toString().toStdString();
        }
    }
}

// --- Credits --------------------------------------------------------------------------------------

// The shared libraries the program names in its dynamic section (ELF64,
// little-endian): what the build linked, as the loader will load it.
QStringList neededLibraries(const QString &program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    // The byte array refers to the mapping without copying it, so it is good only while the file
    // object lives. The names returned are copied into strings and do not depend on it.
    const QByteArray elf = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size()));
    // Puts a little-endian number together from its highest byte down: the bytes 06 00 00 00 give
    // 6. A position outside the file reads as 0, which the callers below take as no match or as
    // the end of a list.
    auto read = [&elf](qint64 at, int size) -> quint64 {
        if (at < 0 || at + size > elf.size())
            return 0;
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | quint8(elf[int(at + i)]);
        return value;
    };
    // The literal is split because a hexadecimal escape takes in each hex digit that follows, and
    // the E of ELF is one. Byte 4 equal to 2 means 64-bit and byte 5 equal to 1 means
    // little-endian; the offsets below hold for that layout alone.
    if (!elf.startsWith("\x7f"
                        "ELF") ||
        elf.size() < 64 || elf[4] != 2 || elf[5] != 1)
        return {};
    // From the file header: where the section table begins, the size of one entry and the number
    // of entries. Section i then starts at the table's offset plus i times the entry size.
    const qint64 sections = qint64(read(0x28, 8));
    const int sectionSize = int(read(0x3a, 2));
    const int count = int(read(0x3c, 2));
    auto section = [&](int index) { return sections + qint64(index) * sectionSize; };
    QStringList needed;
    for (int i = 0; i < count; ++i) {
        if (read(section(i) + 4, 4) != 6) // SHT_DYNAMIC
            continue;
        const qint64 dynamic = qint64(read(section(i) + 0x18, 8));
        const qint64 dynamicSize = qint64(read(section(i) + 0x20, 8));
        // The dynamic section's link field, at 0x28, holds the index of its string table. The
        // field at 0x18 of that section's own entry gives the table's place in the file, so two
        // lookups are nested here.
        const qint64 strings = qint64(read(section(int(read(section(i) + 0x28, 4))) + 0x18, 8));
        // Entries are 16 bytes, a tag of 8 followed by a value of 8. The condition requires a
        // whole entry to fit, and a zero tag ends the list even if the section has room left.
        for (qint64 at = dynamic; at + 16 <= dynamic + dynamicSize; at += 16) {
            const quint64 tag = read(at, 8);
            if (tag == 0)
                break;
            if (tag == 1) // DT_NEEDED
                needed.append(QString::fromLatin1(elf.constData() + strings + qint64(read(at + 8, 8))));
        }
    }
    return needed;
}

// The names a page of the about panel gives its parts (data-component).
QSet<QString> componentsIn(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(file.readAll());
    // A set, so a component named several times on a page counts once. A page that cannot be
    // opened gives an empty set, which then fails the comparison with the linked libraries.
    QSet<QString> names;
    // Captures the text between the quotes, so data-component="Qt" yields Qt. Names must match the
    // credit names in the test below letter for letter.
    static const QRegularExpression component(QStringLiteral("data-component=\"([^\"]+)\""));
    for (const QRegularExpressionMatch &match : component.globalMatch(html))
        names.insert(match.captured(1));
    return names;
}

TEST(LKAboutCredits, NameExactlyTheLibrariesTheProgramLinks)
{
    // Which credit each library is part of; the C and C++ runtimes and the
    // graphics drivers come with the system and are not credited.
    const QList<QPair<QString, QString>> credits = {
        {QStringLiteral("libQt6"), QStringLiteral("Qt")},
        {QStringLiteral("libqt6keychain"), QStringLiteral("QtKeychain")},
        {QStringLiteral("libsqlite3"), QStringLiteral("SQLite")},
        {QStringLiteral("libplist"), QStringLiteral("libplist")},
        {QStringLiteral("libavformat"), QStringLiteral("FFmpeg")},
        {QStringLiteral("libavcodec"), QStringLiteral("FFmpeg")},
        {QStringLiteral("libavutil"), QStringLiteral("FFmpeg")},
        {QStringLiteral("libswscale"), QStringLiteral("FFmpeg")},
        {QStringLiteral("libswresample"), QStringLiteral("FFmpeg")},
        {QStringLiteral("libxcb"), QStringLiteral("libxcb")},
        {QStringLiteral("libcrypto"), QStringLiteral("OpenSSL")},
        {QStringLiteral("libssl"), QStringLiteral("OpenSSL")},
        {QStringLiteral("libz."), QStringLiteral("minizip")}, // credited with minizip
        {QStringLiteral("libminizip"), QStringLiteral("minizip")},
        {QStringLiteral("libavahi"), QStringLiteral("Avahi")},
    };
    // Entries are matched as prefixes, and the final dots matter: "libc." fits libc.so.6 but not
    // libcrypto, and "libm." does not swallow libminizip. Without the dot such a library would
    // pass as part of the system and its missing credit would go unnoticed.
    const QStringList system = {
        QStringLiteral("libc."),     QStringLiteral("libm."),    QStringLiteral("libstdc++"),
        QStringLiteral("libgcc_s"),  QStringLiteral("ld-linux"), QStringLiteral("libpthread"),
        QStringLiteral("libdl."),    QStringLiteral("librt."),   QStringLiteral("libGL"),
        QStringLiteral("libOpenGL"), QStringLiteral("libEGL"),   QStringLiteral("libGLX")};
    const QStringList needed = neededLibraries(QStringLiteral(LARKSPAN_PROGRAM));
    // An unreadable or unexpected program file gives an empty list. Stopping here names that cause
    // instead of reporting each credit as superfluous.
    ASSERT_FALSE(needed.isEmpty()) << "cannot read the program's dynamic section";
    QSet<QString> linked;
    for (const QString &library : needed) {
        if (std::any_of(system.begin(), system.end(),
                        [&](const QString &s) { return library.startsWith(s); }))
            continue;
        // The comparison is case-sensitive, so libqt6keychain does not fall under "libQt6" and
        // gets its own credit. Several libraries may lead to one name: libavformat and libavcodec
        // both add FFmpeg, which the set holds once.
        auto credit = std::find_if(credits.begin(), credits.end(),
                                   [&](const auto &entry) { return library.startsWith(entry.first); });
        if (credit == credits.end()) {
            ADD_FAILURE() << library.toStdString()
                          << " is linked but has no credit: add it to the about panel";
            // Goes on after a library without a credit, so that one run lists them all.
            continue;
        }
        linked.insert(credit->second);
    }
    // Equal sets check both directions: a linked library missing from the page fails, and so does
    // a credit for a library the program no longer links.
    EXPECT_EQ(componentsIn(QStringLiteral(":/about/Credits.html")), linked);
    EXPECT_EQ(componentsIn(QStringLiteral(":/about/Licenses.html")), linked) << "each credit has its licence";
}

} // namespace
} // namespace lk::apptest
