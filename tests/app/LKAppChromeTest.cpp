#include "AppFixture.h"

#include "app/LKAboutPanel.h"
#include "app/LKAppMenus.h"
#include "app/LKDesktopServices.h"
#include "app/LKGlobalHotKeys.h"
#include "app/LKPreferencesWindowController.h"
#include "app/LKSoftLandingWindowController.h"
#include "foundation/MainExecutor.h"
#include "foundation/UserDefaults.h"
#include "mainwindow/LKSlideshowScreen.h"
#include "model/entities/LKNoteTemplate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>
#include <QThread>

#include <thread>

namespace lk::apptest {
namespace {

// A status bar that counts the items in it and notes the thread that
// touched it.
class FakeStatusBar : public StatusBar
{
public:
    struct Item : StatusItem
    {
        explicit Item(int &live) : live(live) { ++live; }
        ~Item() override { --live; }
        int &live;
    };
    std::unique_ptr<StatusItem> addItem(const QIcon &, QMenu *menu) override
    {
        threads.append(QThread::currentThread());
        menus.append(menu);
        return std::make_unique<Item>(live);
    }
    int live = 0;
    QList<QThread *> threads;
    QList<QMenu *> menus;
};

// Records every registration in order; hands out hot keys that a test can fire.
class FakeHotKeyRegistry : public GlobalHotKeyRegistry
{
public:
    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    std::shared_ptr<GlobalHotKey> registerHotKey(const QString &identifier, HotKeyCombination combination,
                                                 std::function<void()> action) override
    {
        log.append(QStringLiteral("register %1 %2+%3")
                       .arg(identifier)
                       .arg(int(combination.modifiers), 0, 16)
                       .arg(int(combination.key), 0, 16));
        auto hotKey = std::make_shared<GlobalHotKey>(identifier, combination, std::move(action));
        live.append(hotKey);
        return hotKey;
    }
    void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey) override
    {
        log.append(QStringLiteral("unregister %1").arg(hotKey->identifier()));
        live.removeAll(hotKey);
    }
    QStringList log;
    QList<std::shared_ptr<GlobalHotKey>> live;
};

class LKAppChromeTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        auto bar = std::make_unique<FakeStatusBar>();
        statusBar = bar.get();
        delegate->setStatusBar(std::move(bar));
        auto registry = std::make_unique<FakeHotKeyRegistry>();
        hotKeys = registry.get();
        delegate->setHotKeyRegistry(std::move(registry));
        delegate->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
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
    const Step steps[] = {{true, 1}, {true, 1}, {false, 0}, {true, 1}};
    for (const Step &step : steps) {
        defaults().setBool(step.show, LKAppDelegate::ShowStatusMenuKey);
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
    std::thread writer([this] {
        for (int i = 0; i < 5; ++i)
            defaults().setBool(i % 2 == 0, LKAppDelegate::ShowStatusMenuKey);
    });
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
    slideshow.setData(2);
    delegate->saveAction();
    delegate->print();
    delegate->refreshDueNotes();
    delegate->showMainWindow();
    delegate->newSlideshow(&slideshow);
    delegate->addQuickNote();
    delegate->addQuickScreenGrab();
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(alerts->shown.isEmpty());
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(LKAppChromeTest, QuickNoteDuringASlideshowSwitchesToBrowseModeAndReachesTheSourceList)
{
    start();
    window()->setMode(LKMainWindowController::SlideshowMode);
    delegate->addQuickNote();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    // The source list answered (its quick note is not built yet and says so).
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_TRUE(alerts->shown.first().startsWith(QStringLiteral("Quick note capture")));

    window()->setMode(LKMainWindowController::StoresMode);
    delegate->addQuickScreenGrab();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    EXPECT_EQ(alerts->shown.size(), 2);
}

TEST_F(LKAppChromeTest, NewSlideshowTakesItsKindFromTheMenuItem)
{
    start();
    QMenu *slideshows = window()->mainWindow()->findChild<QMenu *>(QStringLiteral("newSlideshowMenu"));
    ASSERT_NE(slideshows, nullptr);
    const QList<QAction *> items = slideshows->actions();
    ASSERT_GE(items.size(), 3);
    delegate->newSlideshow(items[2]);
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::SlideshowMode));
    auto *screen = dynamic_cast<LKSlideshowPlaceholder *>(window()->slideshowViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->requestedKind(), 2);
}

TEST_F(LKAppChromeTest, MenuItemsReachTheDelegateThroughTheRouter)
{
    start();
    QMenuBar *bar = window()->mainWindow()->menuBar();
    QStringList titles;
    for (QAction *menu : bar->actions())
        titles.append(menu->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                   QStringLiteral("&Window"), QStringLiteral("&Help")}));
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
    EXPECT_NE(context()->undoManager(), nullptr);
    EXPECT_FALSE(LKAppDelegate::availableFontFamilies().isEmpty());
}

// --- About panel -------------------------------------------------------------------------------

TEST_F(LKAppChromeTest, AboutPanelIsMadeOnceAndItsLinksOpenOutside)
{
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
    QTest::keyClick(credits, Qt::Key_Tab);
    QTest::keyClick(credits, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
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
    auto dict = [](QVariant code, QVariant flags) {
        QVariantMap map;
        if (code.isValid())
            map.insert(HotKeyCodeKey, code);
        if (flags.isValid())
            map.insert(HotKeyModifierFlagsKey, flags);
        return QVariant(map);
    };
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
        if (parsed && row.registers) {
            EXPECT_TRUE(*parsed == row.expected) << row.name;
        }
    }
    // What the recorder stores reads back as what it recorded.
    const QVariantMap stored = dictionaryForHotKey(Qt::Key_G, Qt::MetaModifier | Qt::ShiftModifier);
    const auto back = hotKeyFromDictionary(stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE((*back == HotKeyCombination{Qt::Key_G, Qt::MetaModifier | Qt::ShiftModifier}));
}

class LKAppPreferencesTest : public LKAppChromeTest
{
protected:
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
    EXPECT_FALSE(preferences()->window()->isVisible());

    window()->setMode(LKMainWindowController::SlideshowMode);
    preferences()->quickNoteHotKey()->fire();
    EXPECT_EQ(window()->mode(), unsigned(LKMainWindowController::BrowseMode));
    EXPECT_EQ(alerts->shown.size(), 1);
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
    emit recorder->editingFinished();
    EXPECT_EQ(defaults().objectForKey(LKPreferencesWindowController::QuickNoteHotKeyKey), before);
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

TEST_F(LKAppPreferencesTest, QuickCaptureTemplatesFallBackToTheDefaultWithoutRewriting)
{
    LKPreferencesWindowController *prefs = preferences();
    EXPECT_EQ(prefs->quickNoteTemplate(), nullptr) << "no library yet";
    start();
    ASSERT_EQ(preferences(), prefs);
    LKNoteTemplate *fallback = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context());
    ASSERT_NE(fallback, nullptr);

    defaults().setObject(QStringLiteral("no such template"),
                         LKPreferencesWindowController::QuickNoteTemplateIDKey);
    EXPECT_EQ(prefs->quickNoteTemplate(), fallback);
    EXPECT_EQ(defaults().stringForKey(LKPreferencesWindowController::QuickNoteTemplateIDKey),
              QStringLiteral("no such template"));

    const QList<LKNoteTemplate *> all = LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context());
    ASSERT_GE(all.size(), 2);
    LKNoteTemplate *other = all.last() == fallback ? all.first() : all.last();
    prefs->setQuickScreenGrabTemplate(other);
    EXPECT_EQ(prefs->quickScreenGrabTemplate(), other);
    EXPECT_EQ(prefs->quickNoteTemplate(), fallback);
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
    prefs->cloudDataTransferTextField()->setText(QStringLiteral("12 files"));
    prefs->windowDidBecomeKey();
    EXPECT_EQ(prefs->cloudDataTransferTextField()->text(), QStringLiteral("--"));
}

TEST_F(LKAppPreferencesTest, UnavailableHotKeysAreExplainedInTheWindow)
{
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
    for (const Row &row : rows) {
        alerts->shown.clear();
        window()->setMode(row.mode);
        firstRun->importSampleNotes();
        // The source list answers (its import is not built yet and says so).
        EXPECT_EQ(!alerts->shown.isEmpty(), row.reached) << "mode " << row.mode;
        EXPECT_EQ(window()->mode(), row.mode);
    }
}

} // namespace
} // namespace lk::apptest
