#pragma once

// The preferences window: the note templates, the templates of a quick note
// and a quick screen grab, the global hot keys of these two commands and
// the switch of the shared-folder storage.
//
//     LKPreferencesWindowController preferences(defaults, registry, quickNote, quickScreenGrab);
//     preferences.window();              // loads it: registers the hot keys
//     preferences.setLibrary(library);   // the templates listed and chosen
//
// Templates: the two quick-capture templates are kept as their uniqueId in
// "LKUserDefaultQuickNoteTemplateID" and "LKUserDefaultQuickScreenGrabTemplateID".
// An id that names no template reads as the library's default template
// and is not rewritten; without a loaded library both read as null.
//
// Hot keys: recorded with QKeySequenceEdit (the first combination of the
// sequence counts) and stored as {"LKUserDefaultKeyCode",
// "LKUserDefaultModifierFlags"} under "LKUserDefaultQuickNoteHotKey" and
// "LKUserDefaultQuickScreenGrabHotKey"; clearing a recorder stores key code
// -1 (no hot key). Every change unregisters both hot keys and registers
// both again from the stored combinations. A missing or damaged dictionary
// registers nothing and shows an empty recorder. A combination without
// Ctrl, Alt or Meta (other than a function key) would take a plain key
// from every program: it is refused and the recorder goes back.
//
// Storage: the shared-folder switch shows "LKStoreDataInCloud" and is
// disabled, with a line saying why: this computer belongs to no data set,
// so nothing can move the library into the shared folder, and switching on
// would only end in a forced quit at the next start.
//
// Notes list: "Edit facet text in the list as plain text" shows and sets
// "LKNoteCollectionOutlineViewPlainTextEditingAllowed", the switch the
// list asks about once; read again whenever the window is shown or becomes key.
//
// Threads: main thread only; hot-key actions arrive on the main thread.

#include "app/LKGlobalHotKeys.h"
#include "ui/kit/LKObjectItemModel.h"
#include "ui/kit/ZQWindowController.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeySequenceEdit;
class QLabel;
class QListView;

namespace lk {

class LKLibrary;
class LKNoteTemplate;
class NotificationCenter;
class UserDefaults;

class LKPreferencesWindowController : public ZQWindowController, public LKObjectItemModel::Client
{
    Q_OBJECT

public:
    static const QString QuickNoteTemplateIDKey;       // "LKUserDefaultQuickNoteTemplateID"
    static const QString QuickScreenGrabTemplateIDKey; // "LKUserDefaultQuickScreenGrabTemplateID"
    static const QString QuickNoteHotKeyKey;           // "LKUserDefaultQuickNoteHotKey"
    static const QString QuickScreenGrabHotKeyKey;     // "LKUserDefaultQuickScreenGrabHotKey"

    LKPreferencesWindowController(UserDefaults &defaults, GlobalHotKeyRegistry &registry,
                                  std::function<void()> addQuickNote,
                                  std::function<void()> addQuickScreenGrab, QObject *parent = nullptr);
    ~LKPreferencesWindowController() override;

    // The application delegate's instance, or null without a delegate.
    static LKPreferencesWindowController *sharedPreferencesWindowController();

    LKLibrary *library() const { return m_library; }
    void setLibrary(LKLibrary *library);

    LKNoteTemplate *templateForUserDefault(const QString &key) const;
    void setTemplateForUserDefault(LKNoteTemplate *noteTemplate, const QString &key);
    LKNoteTemplate *quickNoteTemplate() const { return templateForUserDefault(QuickNoteTemplateIDKey); }
    void setQuickNoteTemplate(LKNoteTemplate *t) { setTemplateForUserDefault(t, QuickNoteTemplateIDKey); }
    LKNoteTemplate *quickScreenGrabTemplate() const
    {
        return templateForUserDefault(QuickScreenGrabTemplateIDKey);
    }
    void setQuickScreenGrabTemplate(LKNoteTemplate *t)
    {
        setTemplateForUserDefault(t, QuickScreenGrabTemplateIDKey);
    }

    void registerHotKeys() { registerHotKeysUpdateControls(false); }
    void registerHotKeysUpdateControls(bool update);
    void unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey);
    void unregisterHotKeys();
    const std::shared_ptr<GlobalHotKey> &quickNoteHotKey() const { return m_quickNoteHotKey; }
    const std::shared_ptr<GlobalHotKey> &quickScreenGrabHotKey() const { return m_quickScreenGrabHotKey; }
    // A recorder reported a combination (key code -1: none).
    void recorderDidChange(QKeySequenceEdit *recorder, int keyCode, Qt::KeyboardModifiers modifiers);

    // The window's parts (the window is loaded on first use).
    QKeySequenceEdit *quickNoteControl() const { return m_quickNoteControl; }
    QKeySequenceEdit *quickScreenGrabControl() const { return m_quickScreenGrabControl; }
    // The note templates by orderIndex, through the kit's item model, so
    // that edits and reloads of the library reach the list as row changes.
    QListView *templatesList() const { return m_templatesList; }
    LKObjectItemModel *templatesModel() const { return m_templatesModel.get(); }
    QComboBox *quickNoteTemplatePopUp() const { return m_quickNotePopUp; }
    QComboBox *quickScreenGrabTemplatePopUp() const { return m_quickScreenGrabPopUp; }
    QCheckBox *iCloudButton() const { return m_iCloudButton; }
    QCheckBox *plainTextEditingButton() const { return m_plainTextEditingButton; }
    QLabel *cloudDataTransferTextField() const { return m_transferField; }
    QLabel *hotKeyStatusField() const { return m_hotKeyStatus; }

    void showWindow();
    void windowDidBecomeKey();
    // Lists the templates and chooses the pop-ups' items again.
    void reloadTemplates();

protected:
    QWidget *loadWindow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's four boxes, top to bottom.
    QGroupBox *makeTemplatesBox(QWidget *window);
    QGroupBox *makeCaptureBox(QWidget *window);
    QGroupBox *makeNotesListBox(QWidget *window);
    QGroupBox *makeStorageBox(QWidget *window);
    std::shared_ptr<GlobalHotKey> registerHotKeyWithIdentifier(const QString &key,
                                                               const std::function<void()> &action,
                                                               QKeySequenceEdit *control, bool update);
    void windowDidLoad();
    void recorderFinished(QKeySequenceEdit *recorder);
    void fillPopUp(QComboBox *popUp, const QString &key);
    void popUpChosen(QComboBox *popUp, const QString &key);
    void showPlainTextEditingDefault();
    // The templates list's questions.
    QList<RowKey> childKeys(ManagedObjectContext &context, const RowKey *parent) override;
    QVariant data(ManagedObjectContext &context, const RowKey &row, int column, int role) override;

    UserDefaults &m_defaults;
    GlobalHotKeyRegistry &m_registry;
    std::function<void()> m_addQuickNote;
    std::function<void()> m_addQuickScreenGrab;
    QPointer<LKLibrary> m_library;
    std::shared_ptr<GlobalHotKey> m_quickNoteHotKey;
    std::shared_ptr<GlobalHotKey> m_quickScreenGrabHotKey;
    bool m_updatingControls = false;

    QKeySequenceEdit *m_quickNoteControl = nullptr;
    QKeySequenceEdit *m_quickScreenGrabControl = nullptr;
    QListView *m_templatesList = nullptr;
    std::unique_ptr<LKObjectItemModel> m_templatesModel;
    LKLibrary *m_modelLibrary = nullptr; // identity only
    NotificationCenter *m_center = nullptr;
    QComboBox *m_quickNotePopUp = nullptr;
    QComboBox *m_quickScreenGrabPopUp = nullptr;
    QCheckBox *m_iCloudButton = nullptr;
    QCheckBox *m_plainTextEditingButton = nullptr;
    QLabel *m_transferField = nullptr;
    QLabel *m_hotKeyStatus = nullptr;
    QPointer<QWidget> m_loadedWindow;
};

} // namespace lk
