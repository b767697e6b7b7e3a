#pragma once

// The note editor: the editing note of the cases controller, one card per
// facet in a scrolling grid, an Info pane at the right (tags, flag and the
// note's settings) and a bottom bar with the note commands.
//
//     auto *editor = new LKFacetsViewController(environment, browser);
//     editor->setCasesController(cases);   // then follows cases->editingNote()
//     navigation->pushViewController(editor);
//
// The editor has no note of its own: it shows the cases controller's
// editing note and follows its DidChangeEditingNoteNotification, the main
// window's mode switch and every change of the note's facets. When the
// editing note goes away (trashed, deleted by a merge) while the editor is
// on a navigation stack, the stack pops to its root on the next pass.
//
// Typing reaches the note when a field loses the focus, when the editor
// moves to another note or goes away, and before every save of the library
// (the editor registers the library's commit-editing handler while it has
// a cases controller), so an autosave or a quit never loses what was typed.
//
// Leaving a note, whatever the reason (Add Note, Trash, Previous, Next, a
// swipe, another note chosen in the browser, a mode switch, the library
// preparing to quit), first writes every field back to the note it shows
// (writeBackShownNote), whatever has the focus, and only then loads the
// next note's values into the fields. A note that went meanwhile (deleted
// by a merge or another window) takes nothing: what was typed into it is
// dropped, never written to the note shown next. The autosave takes the
// facets' text only: a tag half typed is not a tag yet.
//
// Moving to another note plays the slide (or, with no note there, the
// bounce) of NoteMoveAnimation on the facets; the time is the scheduler's
// clock, so tests step it.
//
// Threads: main thread only. Deferred steps run on the environment's
// scheduler with this controller as target and are cancelled when it goes.

#include "editor/EditorCommandRules.h"
#include "editor/LKNoteEditing.h"
#include "foundation/NotificationCenter.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKAttachedViewController.h"
// Complete, for the base class's inline QPointer accessor.
#include "ui/kit/LKAttachedWindow.h"
#include "ui/kit/LKPopover.h"
#include "ui/kit/LKViewController.h"

#include <QHash>
#include <QPointF>
#include <QPointer>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace lk {

class AlertPresenter;
class Environment;
class LKCasesController;
class LKFacetsCollectionView;
class LKFacetsCollectionViewItem;
class LKNote;
class LKNewTemplateViewController;
class LKNoteTemplate;
class ManagedObjectContext;

class LKFacetsViewController : public LKViewController,
                               public LKNoteEditing,
                               public LKAttachedViewControllerDelegate,
                               public LKPopoverDelegate
{
    Q_OBJECT

public:
    static constexpr double FocusFirstFacetDelay = 0.4;
    static constexpr double NavigationUpdateDelay = 0.5;
    static constexpr double EditNewFacetDelay = 0.2;
    static constexpr double ScreenGrabDelay = 0.2;
    static constexpr double ScrollToGrabbedFacetDelay = 1.0;

    LKFacetsViewController(Environment &environment, QObject *parent = nullptr);
    // Takes its environment from the library or the cases controller it is
    // given (the notes browser's way: the library comes later).
    explicit LKFacetsViewController(QObject *parent = nullptr);
    ~LKFacetsViewController() override;

    Environment &environment() const { return *m_environment; }
    void setLibrary(LKLibrary *library) override;
    void setAlertPresenter(AlertPresenter *presenter);
    AlertPresenter *alertPresenter() const;

    LKCasesController *casesController() const;
    // LKNoteEditing
    LKViewController *editorViewController() override { return this; }
    void setCasesController(LKCasesController *controller) override;
    // The quick screen grab: the last facet is selected and, once the note
    // is on screen (ScreenGrabDelay later), grabs; a second later the grid
    // scrolls to it.
    bool canBeginScreenGrab() const override { return m_environment != nullptr; }
    void beginScreenGrabForLastFacet() override;
    // The note shown (the editing note when the editor last looked).
    LKNote *shownNote() const;

    LKFacetsCollectionView *facetsCollectionView() const { return m_collection; }
    QScrollArea *facetsScrollView() const { return m_scroll; }
    LKFacetsCollectionViewItem *selectedFacetsCollectionViewItem() const;
    bool configurationIsVisible() const;
    QLineEdit *tagsField() const { return m_tagsField; }
    QCheckBox *flaggedCheckBox() const { return m_flaggedCheck; }
    QLabel *noteCounter() const { return m_counter; }
    QPushButton *button(const QString &objectName) const;

    // --- Commands ---
    void selectPreviousNote();
    void selectNextNote();
    void addNote();
    void addNoteBasedOnTemplate(LKNoteTemplate *noteTemplate);
    void deleteNote();
    void changeFlagStatus();
    void resetStudySchedule();
    void toggleConfiguration();
    void addNoteFacet();
    void deleteSelectedFacet();
    void duplicate();
    // Appends the copied facet on the clipboard to the note.
    void paste();
    // The same from given data; whether a facet was added. Data that is
    // not one facet of this program adds nothing.
    bool pasteFacetFromData(const QMimeData *data);
    void getInfo();
    void flipNoteFacet();

    // --- Templates ---
    // Opens the new-template popover beside the Make Template button, or
    // closes it when it is open.
    void makeTemplate();
    LKNewTemplateViewController *newTemplateViewController() const;
    LKPopover *newTemplatePopover() const { return m_newTemplatePopover; }
    // Applies a template to the editing note through the template
    // application when one is set (it asks first), else at once.
    void applyTemplate(LKNoteTemplate *noteTemplate);
    // The template menus' commands: the item's data is the template's
    // ObjectID; an item whose template is gone beeps.
    void applyTemplateOfMenuItem(QObject *sender);
    void addNoteFromTemplate(QObject *sender);
    // Every other note of the editing note's stack takes its structure.
    void applyNoteTemplateToNotesInStack();
    // How templates reach notes (the application's confirmation and
    // progress); the notes browser hands on its own.
    void setTemplateApplication(TemplateApplication apply) override { m_applyTemplate = std::move(apply); }
    void attachedViewControllerDidDismiss(LKAttachedViewController *controller) override;
    void popoverDidClose(LKPopover *popover) override;
    // The state the command rules read.
    editorcommands::EditorCommandState commandState() const;
    bool validateCommand(const QString &selector) const;

    // --- Menus and help (LKFacetsViewControllerMenus.cpp) ---
    // The editor's items for the Notes menu, separators included: each
    // names its selector (validated through the responder chain like every
    // menu item) and carries its key, which works while the focus is in the
    // editor, with or without a menu bar. A key whose command does not apply
    // beeps; Previous and Next bounce instead, as their buttons do.
    QList<QAction *> menuActions() override { return m_menuActions; }
    // The Info pane's help button: the help at the notes' settings page.
    static inline const QString NoteInfoHelpBook = QStringLiteral("com.tarnwick.larkspan2.mac.help");
    static inline const QString NoteInfoHelpAnchor = QStringLiteral("configuringlarkspannotes");
    void showNoteInfoHelpPage();

    // Ends text editing: the focused field's text reaches its facet.
    // Answers whether anything was written.
    bool commitEditing();
    // Every field of the shown note back to that note: the facets' texts
    // and the Tags field. Nothing is written when the note is gone.
    // Answers whether anything was written.
    bool writeBackShownNote();

    // The text of the note counter ("4/12 Verbs").
    void updateNavigationView();
    // After a change of the edited note made here: back to the top, and
    // half a second later the counter and the focus in the first facet.
    void postNavigationViewUpdates();

    // --- Moving between notes ---
    // The facets' offset now (the slide or the bounce).
    QPointF contentOffset() const { return m_offset; }
    bool isMoving() const { return m_moveKind != MoveKind::None; }
    // A mostly horizontal swipe's start: left goes to the next note.
    bool swipe(double deltaX, double deltaY);

    // --- Tags ---
    void setTagsText(const QString &text);
    QStringList tagCompletions(const QString &typed) const;

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

protected:
    QWidget *loadView() override;
    // The parts of the view loadView puts together.
    void makeFacetsScrollView();
    QWidget *makeConfigurationPane();
    QLineEdit *makeTagsField();
    void makeToolbar();

private:
    enum class MoveKind
    {
        None,
        Slide,
        Bounce
    };

    void registerActions();
    void makeMenuActions();
    void performMenuCommand(const QString &selector);
    QWidget *makeNoteInfoHelpButton();
    void editingNoteDidChange();
    // The Tags field's edit, when it was made on the shown note.
    bool writeBackTags();
    void contextObjectsDidChange();
    void reloadFacets();
    void loadConfiguration();
    void startMove(MoveKind kind, double distance);
    void tickMove();
    void placeContent();
    void updateToolbarState();
    void addNoteFromPropertyList(const QVariantMap &propertyList, bool clearCacheBeforeAdding);
    void stopObserving();
    void scheduleReload();
    void updateFacetViewsLater();
    LKNoteTemplate *templateOfMenuItem(QObject *sender) const;
    double now() const;

    Environment *m_environment = nullptr;
    AlertPresenter *m_alerts = nullptr;
    QPointer<LKCasesController> m_cases;
    NotificationCenter *m_center = nullptr;
    QList<ObserverToken> m_observers;

    ObjectID m_noteID;
    ManagedObjectContext *m_noteContext = nullptr;

    QSplitter *m_split = nullptr;
    QScrollArea *m_scroll = nullptr;
    LKFacetsCollectionView *m_collection = nullptr;
    QWidget *m_configuration = nullptr;
    QLineEdit *m_tagsField = nullptr;
    QCheckBox *m_flaggedCheck = nullptr;
    QCheckBox *m_appearsCheck = nullptr;
    QCheckBox *m_separatelyCheck = nullptr;
    QLabel *m_counter = nullptr;
    QList<QPushButton *> m_buttons;
    bool m_loadingConfiguration = false;
    // The note whose tags the Tags field was filled from.
    ObjectID m_tagsNoteID;

    MoveKind m_moveKind = MoveKind::None;
    double m_moveStart = 0;
    double m_moveDistance = 0;
    QPointF m_offset;
    bool m_pendingFocusNewFacet = false;

    QPointer<LKPopover> m_newTemplatePopover;
    QPointer<LKNewTemplateViewController> m_newTemplateViewController;
    TemplateApplication m_applyTemplate;
    QList<QAction *> m_menuActions;
    QHash<QString, std::function<void()>> m_menuCommands;
};

} // namespace lk
