/*
 * Runs the preferences window and registers the two quick-capture hot keys. The user defaults are
 * the store: controls write to them, and the pop-ups, recorders and check boxes are filled from
 * them and from the library's templates. loadWindow() builds the widgets before windowDidLoad()
 * fills them and registers the hot keys. A recorder change is stored first, then both hot keys are
 * released and registered again from the defaults. m_updatingControls marks changes made by the
 * code itself, so that the signals they cause are not stored as the person's input.
 */
#include "app/LKPreferencesWindowController.h"

#include "app/LKAppDelegate.h"
#include "app/LKDesktopServices.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNoteTemplate.h"
#include "notesbrowser/browser/LKNotesCollectionViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include <utility>

namespace lk {

const QString LKPreferencesWindowController::QuickNoteTemplateIDKey =
    QStringLiteral("LKUserDefaultQuickNoteTemplateID");
const QString LKPreferencesWindowController::QuickScreenGrabTemplateIDKey =
    QStringLiteral("LKUserDefaultQuickScreenGrabTemplateID");
// This name and the next serve twice: as the defaults key of the stored combination and as the
// identifier given to the registry.
const QString LKPreferencesWindowController::QuickNoteHotKeyKey =
    QStringLiteral("LKUserDefaultQuickNoteHotKey");
const QString LKPreferencesWindowController::QuickScreenGrabHotKeyKey =
    QStringLiteral("LKUserDefaultQuickScreenGrabHotKey");

namespace {

constexpr int TemplateIdRole = Qt::UserRole + 1;

// Function keys type no text, so recorderFinished() accepts them without a modifier.
bool isFunctionKey(Qt::Key key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

} // namespace

LKPreferencesWindowController::LKPreferencesWindowController(UserDefaults &defaults,
                                                             GlobalHotKeyRegistry &registry,
                                                             std::function<void()> addQuickNote,
                                                             std::function<void()> addQuickScreenGrab,
                                                             QObject *parent)
    : ZQWindowController(parent), m_defaults(defaults), m_registry(registry),
      m_addQuickNote(std::move(addQuickNote)), m_addQuickScreenGrab(std::move(addQuickScreenGrab))
{
}

// The registered actions capture this object, so they have to leave the registry before it is
// destroyed. m_center is null until a library's templates have first been shown.
LKPreferencesWindowController::~LKPreferencesWindowController()
{
    if (m_center)
        m_center->removeObserversOwnedBy(this);
    unregisterHotKeys();
}

// Null when there is no application delegate, so callers have to check.
LKPreferencesWindowController *LKPreferencesWindowController::sharedPreferencesWindowController()
{
    LKAppDelegate *delegate = LKAppDelegate::instance();
    return delegate ? delegate->preferencesWindowController() : nullptr;
}

// --- Templates ----------------------------------------------------------------------------

void LKPreferencesWindowController::setLibrary(LKLibrary *library)
{
    // Before the window is loaded this only remembers the library: reloadTemplates() returns at
    // once and windowDidLoad() calls it again.
    m_library = library;
    reloadTemplates();
}

// Finds the template whose unique id is stored under the key. With no id stored, or one that no
// longer matches a template, the library's default template is used; null means that no loaded
// library is there or that it has no default.
LKNoteTemplate *LKPreferencesWindowController::templateForUserDefault(const QString &key) const
{
    if (!m_library || !m_library->isLoaded() || !m_library->managedObjectContext())
        return nullptr;
    ManagedObjectContext *context = m_library->managedObjectContext();
    const QString uniqueId = m_defaults.stringForKey(key);
    if (!uniqueId.isEmpty()) {
        for (LKNoteTemplate *candidate : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context)) {
            if (candidate->uniqueId() == uniqueId)
                return candidate;
        }
    }
    return LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context);
}

// Null removes the entry, after which templateForUserDefault() falls back to the library's
// default.
void LKPreferencesWindowController::setTemplateForUserDefault(LKNoteTemplate *noteTemplate,
                                                              const QString &key)
{
    if (noteTemplate)
        m_defaults.setObject(noteTemplate->uniqueId(), key);
    else
        m_defaults.removeObjectForKey(key);
}

// Brings the list and both pop-ups in line with the current library. Depending on what changed it
// drops the model, builds one, gives it another context or merely refreshes it.
void LKPreferencesWindowController::reloadTemplates()
{
    // The list stands for the pop-ups as well: loadWindow() makes them all before it calls
    // windowDidLoad(), so past this test they can be used without a check.
    if (!m_templatesList)
        return;
    // Null when there is no library or it is not loaded; the pop-ups then end up empty and
    // disabled.
    ManagedObjectContext *context =
        m_library && m_library->isLoaded() ? m_library->managedObjectContext() : nullptr;
    // The view lets go of the model before the model is destroyed.
    if (m_templatesModel && m_modelLibrary != m_library) {
        // The model follows one library for its life: another library, another model.
        m_templatesList->setModel(nullptr);
        m_templatesModel.reset();
    }
    if (context && !m_templatesModel) {
        m_modelLibrary = m_library;
        // A reload gives the library a new context: the pop-ups choose again.
        m_center = &m_library->environment().notificationCenter();
        m_center->removeObserversOwnedBy(this);
        QPointer<LKPreferencesWindowController> self(this);
        // The observer is owned by this object, so the destructor can remove it; the QPointer also
        // covers a call that comes after the object is gone.
        m_center->addObserver(
            LKLibrary::DidFinishLoadingNotification, m_library.data(),
            [self](const Notification &) {
                // Both pop-ups are made together in makeCaptureBox(), so testing one is enough.
                if (self && self->m_quickNotePopUp) {
                    self->fillPopUp(self->m_quickNotePopUp, QuickNoteTemplateIDKey);
                    self->fillPopUp(self->m_quickScreenGrabPopUp, QuickScreenGrabTemplateIDKey);
                }
            },
            this);
        // The model gets its rows from this object, through childKeys() and data().
        m_templatesModel = std::make_unique<LKObjectItemModel>(*this, context, m_library->environment());
        m_templatesModel->followLibrary(m_library);
        m_templatesList->setModel(m_templatesModel.get());
    } else if (m_templatesModel && m_templatesModel->context() != context) {
        m_templatesModel->setContext(context);
    } else if (m_templatesModel) {
        m_templatesModel->refresh();
    }
    fillPopUp(m_quickNotePopUp, QuickNoteTemplateIDKey);
    fillPopUp(m_quickScreenGrabPopUp, QuickScreenGrabTemplateIDKey);
}

// Templates form a flat list: the root has them as children and a template has none.
QList<RowKey> LKPreferencesWindowController::childKeys(ManagedObjectContext &context, const RowKey *parent)
{
    QList<RowKey> keys;
    if (parent)
        return keys;
    for (LKNoteTemplate *noteTemplate : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(&context))
        keys.append(RowKey::object(noteTemplate->objectID()));
    return keys;
}

QVariant LKPreferencesWindowController::data(ManagedObjectContext &context, const RowKey &row, int, int role)
{
    if (role != Qt::DisplayRole || !row.isObject())
        return {};
    // An object that is gone, or is not a template, makes the cast null and the row blank.
    auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(context.existingObjectWithID(row.id));
    return noteTemplate ? QVariant(noteTemplate->localizedTitle()) : QVariant();
}

// Rebuilds the pop-up from the library and selects the stored or default template, without writing
// to the defaults.
void LKPreferencesWindowController::fillPopUp(QComboBox *popUp, const QString &key)
{
    // Clearing and adding items moves the current index several times; listeners do not see these
    // steps.
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    if (m_library && m_library->isLoaded() && m_library->managedObjectContext()) {
        // The unique id travels as the item's data, because titles are localized and need not be
        // unique; popUpChosen() reads it back.
        for (LKNoteTemplate *t :
             LKNoteTemplate::allNoteTemplatesInManagedObjectContext(m_library->managedObjectContext()))
            popUp->addItem(t->localizedTitle(), t->uniqueId());
    }
    LKNoteTemplate *chosen = templateForUserDefault(key);
    // findData() gives -1 for a template that is not in the list, which shows no choice, just as
    // having no template does.
    popUp->setCurrentIndex(chosen ? popUp->findData(chosen->uniqueId()) : -1);
    popUp->setEnabled(popUp->count() > 0);
}

void LKPreferencesWindowController::popUpChosen(QComboBox *popUp, const QString &key)
{
    // No current item reads as an empty id, and the stored choice then stays.
    const QString uniqueId = popUp->currentData().toString();
    if (uniqueId.isEmpty())
        return;
    m_defaults.setObject(uniqueId, key);
}

// --- Hot keys -------------------------------------------------------------------------------

std::shared_ptr<GlobalHotKey> LKPreferencesWindowController::registerHotKeyWithIdentifier(
    const QString &key, const std::function<void()> &action, QKeySequenceEdit *control, bool update)
{
    // Registration starts from the stored value, not from the recorder, so a new combination has
    // to be in the defaults before this is called.
    const std::optional<HotKeyCombination> combination = hotKeyFromDictionary(m_defaults.objectForKey(key));
    if (update && control) {
        // clear() and setKeySequence() emit keySequenceChanged. Without the flag, clearing a
        // recorder that has no focus would run recorderFinished() and overwrite a damaged stored
        // value with "none".
        m_updatingControls = true;
        if (combination)
            control->setKeySequence(QKeySequence(QKeyCombination(combination->modifiers, combination->key)));
        else
            control->clear();
        m_updatingControls = false;
    }
    if (!combination) {
        // Tells damage from absence: no entry, or a negative key code, is a plain "none" and stays
        // silent. A dictionary that lacks the key code reads as 0 here and is therefore logged.
        if (m_defaults.objectForKey(key).isValid() &&
            m_defaults.dictionaryForKey(key).value(HotKeyCodeKey).toLongLong() >= 0)
            qCWarning(lcApp) << "the stored hot key" << key << "is damaged; no hot key registered";
        return nullptr;
    }
    // Null also comes back when the registry is unavailable or refuses the combination.
    return m_registry.registerHotKey(key, *combination, action);
}

void LKPreferencesWindowController::registerHotKeysUpdateControls(bool update)
{
    m_quickNoteHotKey = registerHotKeyWithIdentifier(
        QuickNoteHotKeyKey,
        [this] {
            if (m_addQuickNote)
                m_addQuickNote();
        },
        m_quickNoteControl, update);
    m_quickScreenGrabHotKey = registerHotKeyWithIdentifier(
        QuickScreenGrabHotKeyKey,
        [this] {
            if (m_addQuickScreenGrab)
                m_addQuickScreenGrab();
        },
        m_quickScreenGrabControl, update);
}

// Null stands for a hot key that was never registered, so callers need not test for it.
void LKPreferencesWindowController::unregisterHotKey(const std::shared_ptr<GlobalHotKey> &hotKey)
{
    if (hotKey)
        m_registry.unregisterHotKey(hotKey);
}

void LKPreferencesWindowController::unregisterHotKeys()
{
    unregisterHotKey(m_quickNoteHotKey);
    unregisterHotKey(m_quickScreenGrabHotKey);
    // Dropping the pointers makes a second call harmless, for instance the one in the destructor.
    m_quickNoteHotKey.reset();
    m_quickScreenGrabHotKey.reset();
}

// Stores what a recorder holds under that recorder's key and registers both hot keys anew. A key
// code of -1 stores "none"; a recorder that is neither of the two changes nothing.
void LKPreferencesWindowController::recorderDidChange(QKeySequenceEdit *recorder, int keyCode,
                                                      Qt::KeyboardModifiers modifiers)
{
    QString key;
    if (recorder && recorder == m_quickNoteControl)
        key = QuickNoteHotKeyKey;
    else if (recorder && recorder == m_quickScreenGrabControl)
        key = QuickScreenGrabHotKeyKey;
    else
        return;
    m_defaults.setObject(dictionaryForHotKey(keyCode, modifiers), key);
    // The old registrations go first, because registering assigns over the pointers needed to
    // release them, and an unchanged combination would still be held.
    unregisterHotKeys();
    // The recorder already shows the new combination, so the controls are not written again.
    registerHotKeysUpdateControls(false);
}

// Takes the outcome of an edit: an empty sequence stores "none", an unsuitable one is turned down
// with an explanation, and any other is stored, registered and reported in the status label.
void LKPreferencesWindowController::recorderFinished(QKeySequenceEdit *recorder)
{
    if (m_updatingControls)
        return;
    const QKeySequence sequence = recorder->keySequence();
    if (sequence.isEmpty()) {
        recorderDidChange(recorder, -1, {});
        // With an unavailable registry the label is left alone, so that clearing a recorder does
        // not wipe the reason shown there.
        if (m_hotKeyStatus && m_registry.isAvailable())
            m_hotKeyStatus->clear();
        return;
    }
    // A key sequence can hold up to four combinations, but a hot key is one: Ctrl+K, Ctrl+N is cut
    // to Ctrl+K.
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // Shift is left out on purpose of this test: Shift+N is ordinary typing and is turned down,
    // while Ctrl+Shift+N and a bare F5 pass.
    const bool hasCommandModifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!hasCommandModifier && !isFunctionKey(combination.key())) {
        if (m_hotKeyStatus)
            m_hotKeyStatus->setText(
                tr("A hot key needs Ctrl, Alt or Meta (or a function key): \u201c%1\u201d "
                   "alone would stop that key from typing in every program.")
                    .arg(QKeySequence(combination).toString(QKeySequence::NativeText)));
        // The stored combinations stay; the recorders show them again.
        unregisterHotKeys();
        // True writes the stored combinations back into the recorders, which replaces the one just
        // turned down.
        registerHotKeysUpdateControls(true);
        return;
    }
    m_updatingControls = true;
    recorder->setKeySequence(QKeySequence(combination)); // one combination, not a sequence
    m_updatingControls = false;
    recorderDidChange(recorder, int(combination.key()), modifiers);
    if (m_hotKeyStatus && m_registry.isAvailable()) {
        // recorderDidChange() has just registered again, so a null pointer here means that this
        // very combination was not accepted.
        const bool registered =
            recorder == m_quickNoteControl ? bool(m_quickNoteHotKey) : bool(m_quickScreenGrabHotKey);
        m_hotKeyStatus->setText(registered
                                    ? QString()
                                    : tr("\u201c%1\u201d could not be registered: another program holds it.")
                                          .arg(QKeySequence(combination).toString(QKeySequence::NativeText)));
    }
}

// --- Window ------------------------------------------------------------------------------------

QWidget *LKPreferencesWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("LKPreferencesPanel"));
    window->setWindowTitle(tr("Larkspan Preferences"));
    auto *layout = new QVBoxLayout(window);
    // The stretch of 1 gives the template list the extra height when the window grows.
    layout->addWidget(makeTemplatesBox(window), 1);
    layout->addWidget(makeCaptureBox(window));
    layout->addWidget(makeNotesListBox(window));
    layout->addWidget(makeStorageBox(window));

    // Escape and Ctrl+W close it as they close the program's other small
    // windows; a key recorder that has the focus keeps them as keys.
    addCloseKeys(window);
    window->resize(460, 600);
    // eventFilter() compares against this pointer to recognize the window's activation.
    m_loadedWindow = window;
    // Has to come after all the boxes are made, since it uses their widgets without checking them.
    windowDidLoad();
    return window;
}

QGroupBox *LKPreferencesWindowController::makeTemplatesBox(QWidget *window)
{
    auto *templates = new QGroupBox(tr("Note Templates"), window);
    auto *templatesLayout = new QVBoxLayout(templates);
    // The list has no model yet; reloadTemplates() sets one once a loaded library is there.
    m_templatesList = new QListView(templates);
    m_templatesList->setObjectName(QStringLiteral("templatesList"));
    m_templatesList->setSelectionMode(QAbstractItemView::SingleSelection);
    templatesLayout->addWidget(m_templatesList);
    return templates;
}

// The two templates and hot keys of quick capture.
QGroupBox *LKPreferencesWindowController::makeCaptureBox(QWidget *window)
{
    auto *capture = new QGroupBox(tr("Quick Capture"), window);
    auto *form = new QFormLayout(capture);
    m_quickNotePopUp = new QComboBox(capture);
    m_quickNotePopUp->setObjectName(QStringLiteral("quickNoteTemplatePopUp"));
    form->addRow(tr("Quick note template:"), m_quickNotePopUp);
    m_quickNoteControl = new QKeySequenceEdit(capture);
    m_quickNoteControl->setObjectName(QStringLiteral("quickNoteControl"));
    m_quickNoteControl->setClearButtonEnabled(true);
    form->addRow(tr("Quick note hot key:"), m_quickNoteControl);
    m_quickScreenGrabPopUp = new QComboBox(capture);
    m_quickScreenGrabPopUp->setObjectName(QStringLiteral("quickScreenGrabTemplatePopUp"));
    form->addRow(tr("Screen grab template:"), m_quickScreenGrabPopUp);
    m_quickScreenGrabControl = new QKeySequenceEdit(capture);
    m_quickScreenGrabControl->setObjectName(QStringLiteral("quickScreenGrabControl"));
    m_quickScreenGrabControl->setClearButtonEnabled(true);
    form->addRow(tr("Screen grab hot key:"), m_quickScreenGrabControl);
    m_hotKeyStatus = new QLabel(capture);
    m_hotKeyStatus->setObjectName(QStringLiteral("hotKeyStatusField"));
    m_hotKeyStatus->setWordWrap(true);
    form->addRow(m_hotKeyStatus);

    connect(m_quickNoteControl, &QKeySequenceEdit::editingFinished, this,
            [this] { recorderFinished(m_quickNoteControl); });
    connect(m_quickScreenGrabControl, &QKeySequenceEdit::editingFinished, this,
            [this] { recorderFinished(m_quickScreenGrabControl); });
    // The clear button changes the sequence without finishing an edit.
    for (QKeySequenceEdit *control : {m_quickNoteControl, m_quickScreenGrabControl}) {
        connect(control, &QKeySequenceEdit::keySequenceChanged, this,
                [this, control](const QKeySequence &sequence) {
                    // While the recorder has the focus an empty sequence may belong to a recording
                    // in progress, and editingFinished reports the outcome. Changes made by the
                    // code are left out through the flag.
                    if (sequence.isEmpty() && !m_updatingControls && !control->hasFocus())
                        recorderFinished(control);
                });
    }
    // activated is emitted for a choice by the person and not for setCurrentIndex(), so
    // fillPopUp() cannot store a fallback template as if it had been chosen.
    connect(m_quickNotePopUp, &QComboBox::activated, this,
            [this] { popUpChosen(m_quickNotePopUp, QuickNoteTemplateIDKey); });
    connect(m_quickScreenGrabPopUp, &QComboBox::activated, this,
            [this] { popUpChosen(m_quickScreenGrabPopUp, QuickScreenGrabTemplateIDKey); });
    return capture;
}

QGroupBox *LKPreferencesWindowController::makeNotesListBox(QWidget *window)
{
    auto *list = new QGroupBox(tr("Notes List"), window);
    auto *listLayout = new QVBoxLayout(list);
    m_plainTextEditingButton = new QCheckBox(tr("Edit facet text in the list as plain text"), list);
    m_plainTextEditingButton->setObjectName(QStringLiteral("plainTextEditingButton"));
    m_plainTextEditingButton->setToolTip(
        tr("Editing a facet in the list keeps only its plain text; double-click a note to edit it "
           "with its formatting."));
    listLayout->addWidget(m_plainTextEditingButton);
    // Set before toggled is connected, so showing the stored value does not write it back.
    showPlainTextEditingDefault();
    connect(m_plainTextEditingButton, &QCheckBox::toggled, this, [this](bool on) {
        // showPlainTextEditingDefault() raises the flag while it sets the box.
        if (!m_updatingControls)
            m_defaults.setBool(on, LKNotesCollectionViewController::PlainTextEditingAllowedKey);
    });
    return list;
}

QGroupBox *LKPreferencesWindowController::makeStorageBox(QWidget *window)
{
    auto *storage = new QGroupBox(tr("Storage"), window);
    auto *storageLayout = new QVBoxLayout(storage);
    m_iCloudButton = new QCheckBox(tr("Keep the library in the shared folder"), storage);
    m_iCloudButton->setObjectName(QStringLiteral("iCloudButton"));
    // The box shows the stored setting although it cannot be changed here.
    m_iCloudButton->setChecked(m_defaults.boolForKey(LKAppDelegate::StoreDataInCloudKey));
    // Switching on would be refused at the next start (this computer
    // belongs to no data set) and end in a forced quit: it stays off.
    m_iCloudButton->setEnabled(false);
    storageLayout->addWidget(m_iCloudButton);
    auto *why =
        new QLabel(tr("Not available: this computer belongs to no shared data set, and nothing can move "
                      "the library into the shared folder yet. The library stays on this computer."),
                   storage);
    why->setObjectName(QStringLiteral("storageUnavailableField"));
    why->setWordWrap(true);
    storageLayout->addWidget(why);
    auto *transfer = new QHBoxLayout;
    transfer->addWidget(new QLabel(tr("Transfer status:"), storage));
    m_transferField = new QLabel(tr("--"), storage);
    m_transferField->setObjectName(QStringLiteral("cloudDataTransferTextField"));
    transfer->addWidget(m_transferField, 1);
    storageLayout->addLayout(transfer);
    return storage;
}

void LKPreferencesWindowController::showPlainTextEditingDefault()
{
    if (!m_plainTextEditingButton)
        return;
    // The earlier value is kept and put back, so a call made during another update does not lower
    // the flag too soon.
    const bool wasUpdating = std::exchange(m_updatingControls, true);
    m_plainTextEditingButton->setChecked(
        m_defaults.boolForKey(LKNotesCollectionViewController::PlainTextEditingAllowedKey));
    m_updatingControls = wasUpdating;
}

// Templates come first, then the reason why hot keys are unavailable, if they are, and last the
// registration, which also shows the stored combinations in the recorders.
void LKPreferencesWindowController::windowDidLoad()
{
    reloadTemplates();
    if (!m_registry.isAvailable())
        m_hotKeyStatus->setText(m_registry.unavailableReason());
    registerHotKeysUpdateControls(true);
}

void LKPreferencesWindowController::showWindow()
{
    QWidget *w = window();
    // Templates and the text-editing default can change while the window is hidden, so both are
    // read again before it appears.
    reloadTemplates();
    showPlainTextEditingDefault();
    w->show();
    // show() alone does not bring forward a window that is already open behind others.
    w->raise();
    w->activateWindow();
}

void LKPreferencesWindowController::windowDidBecomeKey()
{
    if (m_transferField)
        m_transferField->setText(tr("--"));
    // The default may have been changed elsewhere while another window was active.
    showPlainTextEditingDefault();
}

bool LKPreferencesWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched == m_loadedWindow)
        windowDidBecomeKey();
    // The activation is only observed; the base class still decides whether the event is consumed.
    return ZQWindowController::eventFilter(watched, event);
}

} // namespace lk
