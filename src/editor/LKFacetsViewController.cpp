/*
 * Shows one note for editing: its facets in a scrolling grid, its tags and switches in a side
 * pane, and a bar of buttons. The cases controller decides which note that is. Its notifications
 * lead to editingNoteDidChange, which writes typed text back to the old note before it remembers
 * the next one and refills the views. The shown note is kept as a context and an object ID and
 * looked up again at each use, so a deleted note reads as null. Bursts of context changes end in
 * one scheduled reload.
 */
#include "editor/LKFacetsViewController.h"

#include "editor/LKFacetView.h"
#include "editor/LKFacetsCollectionView.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKNewTemplateViewController.h"
#include "editor/NoteMoveAnimation.h"
#include "editor/TagTokens.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKTag.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKBackgroundView.h"
#include "ui/kit/LKNavigationViewController.h"
#include "ui/kit/WindowNotifications.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace lk {

namespace {

// Context changes queue their reload under this key, so a new request can cancel the one still
// waiting.
const QString ReloadKey = QStringLiteral("reload");
// Shared by the delayed requests that start text editing in a facet. viewDidDisappear cancels them
// all through this one key.
const QString FocusKey = QStringLiteral("focus");

// The facets' scroll area: a scroll gesture whose start is mostly
// horizontal goes to the editor (a swipe to another note); everything else
// scrolls. A touchpad's gesture comes as a begin that has not moved yet
// (Qt::ScrollBegin carries no distance), updates, and an end: the first
// event of the gesture that moves decides, and the rest of a gesture that
// swiped moves nothing. A wheel without phases never swipes.
//
// Qt gives a whole gesture to the widget under the pointer at its begin (a
// card's text field, whose scroll bar takes the begin) and passes none of
// it on to the parents, so the area looks at the window system's wheel
// events on their way to any widget inside it.
class LKFacetsScrollView : public QScrollArea
{
public:
    explicit LKFacetsScrollView(std::function<bool(double, double)> swipe) : m_swipe(std::move(swipe))
    {
        // A filter on the application sees events of every widget, so eventFilter has to turn down
        // the foreign ones early. Qt removes the filter when this object is destroyed.
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events the program sends itself are not spontaneous and pass through untouched.
        if (event->type() != QEvent::Wheel || !event->spontaneous())
            return false;
        // The filter also meets objects that are no widgets, such as the QWindow that gets the
        // wheel event first. The cast gives null for these, so they do not advance the gesture.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != this && !isAncestorOf(widget)))
            return false;
        // True stops the event here, before the watched widget sees it.
        return takeWheel(static_cast<QWheelEvent *>(event));
    }

private:
    // A begin sets Undecided, and the first event with a distance turns that into Scrolling or
    // Swiped. None stands for wheels without phases and for the time after an end; such events go
    // on to the widgets.
    enum class Gesture
    {
        None,
        Undecided,
        Scrolling,
        Swiped
    };

    // Whether the event is the editor's (a swipe, or the rest of one).
    bool takeWheel(QWheelEvent *event)
    {
        const Qt::ScrollPhase phase = event->phase();
        if (phase == Qt::ScrollBegin)
            m_gesture = Gesture::Undecided;
        else if (phase == Qt::NoScrollPhase)
            m_gesture = Gesture::None;
        // The state is copied before an end resets it, so the end of a swiped gesture is still
        // swallowed with the rest.
        const Gesture gesture = m_gesture;
        if (phase == Qt::ScrollEnd)
            m_gesture = Gesture::None;
        if (gesture == Gesture::Swiped)
            return true;
        // The finer pixel distance is preferred; devices that report none fall back to the wheel's
        // angle.
        const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
        // An event without a distance leaves the gesture Undecided, so the next event can still
        // decide it.
        if (gesture != Gesture::Undecided || delta.isNull())
            return false;
        // Set before the swipe is offered, so a gesture that is refused is not offered again. A
        // distance of (5, 40) scrolls, while (30, -10) is offered as a swipe, and so is a tie such
        // as (20, 20).
        m_gesture = Gesture::Scrolling;
        if (std::abs(delta.y()) > std::abs(delta.x()) || !m_swipe(delta.x(), delta.y()))
            return false;
        // When the end itself decides, no later event of this gesture needs swallowing. The next
        // begin or phaseless wheel replaces the state left here.
        if (phase != Qt::ScrollEnd)
            m_gesture = Gesture::Swiped;
        return true;
    }

    // Gets the horizontal and vertical distance and answers whether it took the gesture. On false
    // the widgets scroll as usual.
    std::function<bool(double, double)> m_swipe;
    Gesture m_gesture = Gesture::None;
};

} // namespace

LKFacetsViewController::LKFacetsViewController(Environment &environment, QObject *parent)
    : LKViewController(parent), m_environment(&environment)
{
    setTitle(tr("Note Editor"));
    registerActions();
    makeMenuActions();
}

// Starts without an environment; setLibrary or setCasesController fills it in. Building the view
// and scheduling work both use the environment, so one of the two has to be called before them.
LKFacetsViewController::LKFacetsViewController(QObject *parent) : LKViewController(parent)
{
    setTitle(tr("Note Editor"));
    registerActions();
    makeMenuActions();
}

// Lets callers create the editor while knowing only the LKNoteEditing interface. The result has no
// environment yet.
LKNoteEditing *LKNoteEditing::make(QObject *parent)
{
    return new LKFacetsViewController(parent);
}

LKFacetsViewController::~LKFacetsViewController()
{
    // The popover goes first and tells nobody: this controller is going.
    if (m_newTemplatePopover) {
        m_newTemplatePopover->setDelegate(nullptr);
        delete m_newTemplatePopover.data();
    }
    // Its delegate is cleared too, so that it cannot call back into a destroyed controller if it
    // lives on.
    if (m_newTemplateViewController)
        m_newTemplateViewController->setDelegate(nullptr);
    // Besides the observers this takes back the library's commit handler.
    stopObserving();
    // Some scheduled blocks capture a bare this, so none may be left waiting once the object is
    // gone.
    if (m_environment)
        m_environment->scheduler().cancelPreviousRequests(this);
}

void LKFacetsViewController::setLibrary(LKLibrary *library)
{
    // An environment that is already set wins; the library's is used only when there is none.
    if (!m_environment && library)
        m_environment = &library->environment();
    LKViewController::setLibrary(library);
}

// May come before or after the view is built: the presenter is stored for makeFacetsScrollView and
// also handed to a collection that exists already.
void LKFacetsViewController::setAlertPresenter(AlertPresenter *presenter)
{
    m_alerts = presenter;
    if (m_collection)
        m_collection->setAlertPresenter(presenter);
}

// Falls back to the application's presenter when none was set, and to null when there is no
// LKApplication either.
AlertPresenter *LKFacetsViewController::alertPresenter() const
{
    if (m_alerts)
        return m_alerts;
    return LKApplication::instance() ? LKApplication::instance()->alertPresenter() : nullptr;
}

double LKFacetsViewController::now() const
{
    if (!m_environment)
        return 0;
    return environment().scheduler().clock().seconds();
}

// --- Following the editing note -------------------------------------------------------------------

void LKFacetsViewController::stopObserving()
{
    // The tokens belong to the center they were obtained from, so that center is remembered in
    // m_center until they are removed.
    if (m_center) {
        for (ObserverToken token : std::as_const(m_observers))
            m_center->removeObserver(token);
    }
    m_observers.clear();
    m_center = nullptr;
    // Clears the handler on the library of the current controller, so this has to run before
    // m_cases is replaced.
    if (m_cases)
        m_cases->library().setCommitEditingHandler({});
}

void LKFacetsViewController::setCasesController(LKCasesController *controller)
{
    // Setting the same controller again does nothing while it is being observed, and neither does
    // null after null.
    if (controller == m_cases && (m_center || !controller))
        return;
    // Has to come first: the typed text is stored while the old controller and its note are still
    // in place.
    writeBackShownNote();
    stopObserving();
    m_cases = controller;
    if (controller && !m_environment)
        m_environment = &controller->library().environment();
    if (controller) {
        m_center = &environment().notificationCenter();
        // The handlers ignore the notification's content and ask m_cases afresh. A repeat for the
        // note already shown therefore reloads neither facets nor configuration.
        m_observers.append(m_center->addObserver(LKCasesController::DidChangeEditingNoteNotification, nullptr,
                                                 [this](const Notification &) { editingNoteDidChange(); }));
        m_observers.append(m_center->addObserver(QString(WindowNotifications::MainWindowDidSwitchMode),
                                                 nullptr,
                                                 [this](const Notification &) { editingNoteDidChange(); }));
        m_observers.append(
            m_center->addObserver(ManagedObjectContext::ObjectsDidChangeNotification, controller->context(),
                                  [this](const Notification &) { contextObjectsDidChange(); }));
        // A quit (the window closing) takes every field, the Tags field too.
        m_observers.append(m_center->addObserver(LKLibrary::WillPrepareForTerminationNotification,
                                                 &controller->library(),
                                                 [this](const Notification &) { writeBackShownNote(); }));
        // Before every save (autosave, quit) the text being typed is stored.
        QPointer<LKFacetsViewController> self(this);
        // Commits only the facets' text, not the tags field, so a save in the middle of typing
        // does not create a tag from half a word. The answer is true whether or not there was text
        // to store.
        controller->library().setCommitEditingHandler([self] {
            if (self)
                self->commitEditing();
            return true;
        });
    }
    // Also runs for a null controller, which empties the view.
    editingNoteDidChange();
}

LKCasesController *LKFacetsViewController::casesController() const
{
    return m_cases;
}

// Resolves the stored ID each time instead of keeping a pointer. Null means no note, a deleted one
// or one no longer in the stored context, so every caller has to expect null.
LKNote *LKFacetsViewController::shownNote() const
{
    if (!m_noteContext || m_noteID.isNull())
        return nullptr;
    auto *note = dynamic_cast<LKNote *>(m_noteContext->objectRegisteredForID(m_noteID));
    return note && !note->isDeleted() && note->managedObjectContext() == m_noteContext ? note : nullptr;
}

void LKFacetsViewController::editingNoteDidChange()
{
    const auto editingNote = [this] {
        LKNote *note = m_cases ? m_cases->editingNote() : nullptr;
        return note && !note->isDeleted() ? note : nullptr;
    };
    LKNote *note = editingNote();
    // The second test catches a shown note that was deleted: both lookups then give null and
    // compare equal, yet the old ID still has to be cleared.
    if (note != shownNote() || (!note && !m_noteID.isNull())) {
        // What was typed goes to the note it was typed on before anything
        // of the next note shows; writing it may move the notes (a smart
        // stack of a tag), so the next note is asked for again.
        if (writeBackShownNote())
            note = editingNote();
        // Context and ID change before the reloads, because both reloads find their note through
        // shownNote.
        m_noteContext = note ? note->managedObjectContext() : nullptr;
        m_noteID = note ? note->objectID() : ObjectID();
        reloadFacets();
        loadConfiguration();
    }
    if (!note && navigationViewController()) {
        QPointer<LKFacetsViewController> self(this);
        environment().scheduler().schedule(
            0,
            [self] {
                // A note given again meanwhile (the browser hands the editor
                // over afresh: none, then the controller) keeps it shown.
                if (!self || self->shownNote())
                    return;
                // Other kinds of navigation controller fail the cast and are left as they are.
                if (auto *navigation =
                        qobject_cast<LKNavigationViewController *>(self->navigationViewController()))
                    navigation->popToRootViewController();
            },
            FireMode::Default, this, QStringLiteral("pop"));
    }
    updateToolbarState();
}

void LKFacetsViewController::contextObjectsDidChange()
{
    if (!m_noteID.isNull())
        scheduleReload();
}

void LKFacetsViewController::scheduleReload()
{
    // Once per burst of changes, after the pass that made them.
    Scheduler &scheduler = environment().scheduler();
    // Each change drops the waiting reload and queues a new one, so five changes in a row end in
    // one reload.
    scheduler.cancelPreviousRequests(this, ReloadKey);
    scheduler.schedule(
        0,
        [this] {
            LKNote *note = shownNote();
            if (!note && !m_noteID.isNull()) {
                // Deleted under us (a merge, a trash elsewhere): show nothing
                // and let the cases controller's notification pop the stack.
                m_noteID = ObjectID();
                m_noteContext = nullptr;
                reloadFacets();
                editingNoteDidChange();
                return;
            }
            reloadFacets();
            loadConfiguration();
            updateToolbarState();
        },
        FireMode::Default, this, ReloadKey);
}

void LKFacetsViewController::reloadFacets()
{
    if (!m_collection)
        return;
    LKNote *note = shownNote();
    const QList<LKNoteFacet *> facets = note ? note->orderedNoteFacets() : QList<LKNoteFacet *>();
    // Compares the facets with the items one by one, in order. Items showing A, B stay when the
    // note still has A, B, and only their labels are refreshed; B, A or A, B, C sets the content
    // anew. This keeps a reload from disturbing the text being typed.
    bool same = facets.size() == m_collection->count();
    for (int i = 0; same && i < facets.size(); ++i)
        same = m_collection->itemAtIndex(i)->representedObject() == facets.at(i);
    if (same) {
        m_collection->refreshLabels();
        return;
    }
    m_collection->setContent(facets);
    // Works once and waits through reloads that change nothing, until one brings different facets.
    // The new facet is taken to be the last one.
    if (m_pendingFocusNewFacet) {
        m_pendingFocusNewFacet = false;
        const int last = m_collection->count() - 1;
        m_scroll->ensureVisible(m_collection->frameForItemAtIndex(last).center().x(),
                                m_collection->frameForItemAtIndex(last).bottom(), 0, 0);
        QPointer<LKFacetsCollectionView> collection(m_collection);
        environment().scheduler().schedule(
            EditNewFacetDelay,
            [collection, last] {
                // The content may have been replaced during the delay, so the collection and the
                // index are both checked again.
                if (collection && collection->itemAtIndex(last))
                    collection->itemAtIndex(last)->editText();
            },
            FireMode::Default, this, FocusKey);
    }
}

bool LKFacetsViewController::commitEditing()
{
    return m_collection && m_collection->commitText();
}

// Both results are stored before they are combined; a direct || would skip the facets' text
// whenever tags were written. True tells editingNoteDidChange that the notes may have moved.
bool LKFacetsViewController::writeBackShownNote()
{
    const bool tags = writeBackTags();
    const bool text = commitEditing();
    return tags || text;
}

bool LKFacetsViewController::writeBackTags()
{
    // The modified flag tells typing from text set by the program, since QLineEdit::setText clears
    // it.
    if (!m_tagsField || m_loadingConfiguration || !m_tagsField->isModified())
        return false;
    // Cleared before the tags are stored, so a second call, for example from another
    // editingFinished, does not write them again.
    m_tagsField->setModified(false);
    // Typed on a note that is no longer the one shown (it went meanwhile):
    // dropped, never given to another note.
    if (m_tagsNoteID != m_noteID || !shownNote())
        return false;
    setTagsText(m_tagsField->text());
    return true;
}

// --- The view -------------------------------------------------------------------------------------

QWidget *LKFacetsViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("noteEditor"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);

    m_split = new QSplitter(Qt::Horizontal, view);
    m_split->setObjectName(QStringLiteral("splitView"));
    m_split->setChildrenCollapsible(true);
    makeFacetsScrollView();
    m_split->addWidget(m_scroll);
    m_split->addWidget(makeConfigurationPane());
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setCollapsible(0, false);
    // Starts with the configuration pane closed. Extra width goes to the facets, which cannot be
    // collapsed, while the pane can.
    m_split->setSizes({1000, 0});
    layout->addWidget(m_split);

    // The note counter at the right of the navigation bar.
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("noteCounter"));
    setRightNavigationView(m_counter);
    makeToolbar();

    // Keys of the editor's own commands (its menu items), while its view has
    // the focus.
    view->addActions(m_menuActions);

    // A note may have been chosen before the view existed, when the reloads returned without doing
    // anything, so the new view is filled here.
    reloadFacets();
    loadConfiguration();
    updateToolbarState();
    return view;
}

// The facets' grid in its scroll view, which turns a swipe into a move to
// the next or previous note.
void LKFacetsViewController::makeFacetsScrollView()
{
    m_scroll = new LKFacetsScrollView([this](double dx, double dy) { return swipe(dx, dy); });
    m_scroll->setObjectName(QStringLiteral("facetsScrollView"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_collection = new LKFacetsCollectionView(environment());
    m_collection->setAlertPresenter(m_alerts);
    m_scroll->setWidget(m_collection);
    connect(m_collection, &LKFacetsCollectionView::selectionChanged, this, [this] { updateToolbarState(); });
}

// The note's configuration beside the facets: tags and the note's switches.
QWidget *LKFacetsViewController::makeConfigurationPane()
{
    auto *pane = new LKBackgroundView;
    pane->setObjectName(QStringLiteral("configurationBackgroundView"));
    pane->setColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    m_configuration = pane;
    auto *form = new QFormLayout(pane);
    form->setContentsMargins(12, 16, 12, 16);
    auto *heading = new QLabel(tr("Note Info"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    form->addRow(heading);
    form->addRow(tr("Tags:"), makeTagsField());
    // Builds one switch from its object name, its label and the setter to call. The note is looked
    // up when the box is toggled, so the same box serves whichever note is shown then.
    const auto check = [&](const QString &name, const QString &text,
                           std::function<void(LKNote *, bool)> set) {
        auto *box = new QCheckBox(text);
        box->setObjectName(name);
        // toggled also fires when loadConfiguration calls setChecked; the m_loadingConfiguration
        // test keeps those values from being written back to the note.
        connect(box, &QCheckBox::toggled, this, [this, set = std::move(set)](bool on) {
            if (LKNote *note = shownNote(); note && !m_loadingConfiguration)
                set(note, on);
        });
        form->addRow(box);
        return box;
    };
    m_flaggedCheck = check(QStringLiteral("flaggedCheckBox"), tr("Flagged"),
                           [](LKNote *note, bool on) { note->setIsFlagged(on); });
    m_appearsCheck = check(QStringLiteral("appearsInSlideshowsCheckBox"), tr("Appears in slideshows"),
                           [](LKNote *note, bool on) { note->setBindableAppearsInSlideshows(on); });
    m_separatelyCheck =
        check(QStringLiteral("studySeparatelyCheckBox"), tr("Study facets separately"),
              [](LKNote *note, bool on) { note->setBindableStudyResponseFacetsSeparately(on); });
    form->addRow(makeNoteInfoHelpButton());
    return pane;
}

// The tags field, completing the tag being typed after the last comma from
// the library's tags.
QLineEdit *LKFacetsViewController::makeTagsField()
{
    m_tagsField = new QLineEdit;
    m_tagsField->setObjectName(QStringLiteral("tagsTokenField"));
    m_tagsField->setPlaceholderText(tr("Tags, separated by commas"));
    auto *completer = new QCompleter(new QStringListModel(m_tagsField), m_tagsField);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The model already holds just the matches from tagCompletions, so the completer must not
    // filter them again.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // The completer is driven by hand. Installed in the field, it would match and replace the
    // whole text, commas included, rather than the last tag.
    m_tagsField->setCompleter(nullptr);
    connect(m_tagsField, &QLineEdit::textEdited, this, [this, completer](const QString &text) {
        // For "bio, che" the comma is at 3, so start is 4 and the typed part is "che". Without a
        // comma lastIndexOf gives -1, start is 0 and the whole text counts.
        const int start = int(text.lastIndexOf(QLatin1Char(','))) + 1;
        const QString typed = text.mid(start).trimmed();
        auto *model = static_cast<QStringListModel *>(completer->model());
        model->setStringList(tagCompletions(typed));
        completer->setWidget(m_tagsField);
        if (!typed.isEmpty() && model->rowCount() > 0)
            completer->complete();
    });
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &label) {
                QString text = m_tagsField->text();
                const int start = int(text.lastIndexOf(QLatin1Char(','))) + 1;
                // Keeps everything up to the last comma: "bio, che" completed with "chemistry"
                // becomes "bio, chemistry". A first tag gets no space before it.
                text = text.left(start) + (start > 0 ? QStringLiteral(" ") : QString()) + label;
                // setText clears the modified flag, and writeBackTags skips an unmodified field,
                // so the flag has to be set after this call.
                m_tagsField->setText(text);
                // A completion is the person's edit, as typing is.
                m_tagsField->setModified(true);
            });
    // Comes on Return and when the field loses the focus; the second of the two finds the field
    // unmodified and writes nothing.
    connect(m_tagsField, &QLineEdit::editingFinished, this, [this] { writeBackTags(); });
    return m_tagsField;
}

// The bottom bar: 12 slots.
void LKFacetsViewController::makeToolbar()
{
    const auto makeButton = [this](const QString &name, const QString &text,
                                   void (LKFacetsViewController::*fn)()) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        // A click leaves the focus in the text field, so pressing a button does not by itself end
        // the typing.
        button->setFocusPolicy(Qt::NoFocus);
        // The bar lays views out at their own size.
        button->setFixedSize(button->sizeHint().expandedTo(QSize(44, 24)));
        if (fn)
            connect(button, &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
        // button() searches this list by object name, so the names given here must match those
        // updateToolbarState asks for.
        m_buttons.append(button);
        return button;
    };
    QPushButton *addNoteButton =
        makeButton(QStringLiteral("addNoteButton"), tr("Add Note"), &LKFacetsViewController::addNote);
    QPushButton *addFacetButton =
        makeButton(QStringLiteral("addFacetButton"), tr("Add Facet"), &LKFacetsViewController::addNoteFacet);
    QPushButton *flaggedButton =
        makeButton(QStringLiteral("flaggedButton"), tr("Flag"), &LKFacetsViewController::changeFlagStatus);
    // A click flips a checkable button by itself; updateToolbarState sets it from the note's real
    // state.
    flaggedButton->setCheckable(true);
    QPushButton *previousButton = makeButton(QStringLiteral("previousNoteButton"), tr("◀"),
                                             &LKFacetsViewController::selectPreviousNote);
    QPushButton *nextButton =
        makeButton(QStringLiteral("nextNoteButton"), tr("▶"), &LKFacetsViewController::selectNextNote);
    QPushButton *templateButton = makeButton(QStringLiteral("makeTemplateButton"), tr("Template"),
                                             &LKFacetsViewController::makeTemplate);
    QPushButton *trashButton =
        makeButton(QStringLiteral("trashButton"), tr("Trash"), &LKFacetsViewController::deleteNote);
    QPushButton *infoButton = makeButton(QStringLiteral("toggleConfigurationButton"), tr("Info"),
                                         &LKFacetsViewController::toggleConfiguration);
    infoButton->setCheckable(true);
    // A slot without a view or a title separates the groups of buttons.
    const auto space = [] { return LKToolbarItem::withViewAndTitle(nullptr, QString()); };
    setToolbarItems(LKToolbarItems{
        LKToolbarItem::withViewAndTitle(addNoteButton, tr("Add Note")),
        LKToolbarItem::withViewAndTitle(addFacetButton, tr("Add Facet")),
        space(),
        LKToolbarItem::withViewAndTitle(flaggedButton, tr("Flagged")),
        space(),
        LKToolbarItem::withViewAndTitle(previousButton, tr("Previous")),
        LKToolbarItem::withViewAndTitle(nextButton, tr("Next")),
        space(),
        LKToolbarItem::withViewAndTitle(templateButton, tr("Make Template")),
        LKToolbarItem::withViewAndTitle(trashButton, tr("Trash")),
        space(),
        LKToolbarItem::withViewAndTitle(infoButton, tr("Info")),
    });
}

// Returns null for an unknown name, and updateToolbarState tests for that.
QPushButton *LKFacetsViewController::button(const QString &objectName) const
{
    for (QPushButton *b : m_buttons) {
        if (b->objectName() == objectName)
            return b;
    }
    return nullptr;
}

void LKFacetsViewController::loadConfiguration()
{
    if (!m_tagsField)
        return;
    // While this is set, neither the switches nor the tags field write to the note. It has to stay
    // set until every widget is filled.
    m_loadingConfiguration = true;
    LKNote *note = shownNote();
    QStringList labels;
    if (note) {
        for (LKTag *tag : note->orderedTags())
            labels.append(tag->label());
    }
    // A reload of the same note leaves the tags being typed alone; another
    // note's tags replace whatever the field held (written back before).
    if (m_tagsNoteID != m_noteID || !m_tagsField->hasFocus()) {
        m_tagsField->clear();
        m_tagsField->setText(tagtokens::joinLabels(labels));
    }
    // Records whose tags the field holds; writeBackTags compares it with m_noteID. It changes only
    // after the comparison above, which needs the previous note's ID.
    m_tagsNoteID = m_noteID;
    m_flaggedCheck->setChecked(note && note->isFlagged());
    m_appearsCheck->setChecked(note && note->bindableAppearsInSlideshows());
    m_separatelyCheck->setChecked(note && note->bindableStudyResponseFacetsSeparately());
    // Still inside the guard, because disabling a field that has the focus can emit
    // editingFinished.
    for (QWidget *w : {static_cast<QWidget *>(m_tagsField), static_cast<QWidget *>(m_flaggedCheck),
                       static_cast<QWidget *>(m_appearsCheck), static_cast<QWidget *>(m_separatelyCheck)})
        w->setEnabled(note != nullptr);
    m_loadingConfiguration = false;
}

void LKFacetsViewController::updateToolbarState()
{
    if (m_buttons.isEmpty())
        return;
    // Only what the buttons show (the whole command state also asks the
    // clipboard and the cases controller's neighbours).
    LKNote *note = shownNote();
    // setChecked does not emit clicked, to which the commands are connected, so updating a button
    // never runs its command.
    if (QPushButton *b = button(QStringLiteral("flaggedButton")))
        b->setChecked(note && note->isFlagged());
    if (QPushButton *b = button(QStringLiteral("toggleConfigurationButton")))
        b->setChecked(configurationIsVisible());
    if (QPushButton *b = button(QStringLiteral("addNoteButton")))
        b->setEnabled(m_cases && m_cases->canAddNote());
    if (QPushButton *b = button(QStringLiteral("trashButton")))
        b->setEnabled(note != nullptr);
    if (QPushButton *b = button(QStringLiteral("makeTemplateButton")))
        b->setEnabled(note != nullptr);
}

void LKFacetsViewController::viewWillAppear()
{
    LKViewController::viewWillAppear();
    // Catches up with a change of the editing note that came while the view was not shown.
    editingNoteDidChange();
    updateNavigationView();
}

void LKFacetsViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    QPointer<LKFacetsCollectionView> collection(m_collection);
    environment().scheduler().schedule(
        FocusFirstFacetDelay,
        [collection] {
            // A note without facets has no first item, so nothing is focused then.
            if (collection && collection->itemAtIndex(0))
                collection->itemAtIndex(0)->editText();
        },
        FireMode::Default, this, FocusKey);
}

void LKFacetsViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    // The popover points at a button that is no longer shown.
    if (m_newTemplatePopover)
        m_newTemplatePopover->close();
    writeBackTags();
    if (m_collection) {
        for (int i = 0; i < m_collection->count(); ++i)
            m_collection->itemAtIndex(i)->viewDidDisappear();
    }
    // A focus request still waiting would otherwise start text editing in a view that is no longer
    // shown.
    environment().scheduler().cancelPreviousRequests(this, FocusKey);
}

void LKFacetsViewController::updateNavigationView()
{
    if (!m_counter || !m_cases)
        return;
    const IndexPath path = m_cases->editingNoteIndexPath();
    LKCase *aCase = m_cases->caseOfEditingNote();
    // The second index of the path is the note's place in its case, so a shorter path has no
    // number to show.
    if (path.length() < 2 || !aCase) {
        m_counter->clear();
        return;
    }
    // Index 2 in a case of 10 notes titled Biology gives "3/10 Biology". The title is filled in
    // last, so a percent sign in it is not taken for a placeholder.
    m_counter->setText(QStringLiteral("%1/%2 %3")
                           .arg(path.indexAtPosition(1) + 1)
                           .arg(aCase->countOfNotes())
                           .arg(aCase->title()));
}

void LKFacetsViewController::postNavigationViewUpdates()
{
    // The scroll bars go back to the start at once, while the counter and the focus follow after
    // the delay.
    if (m_scroll) {
        m_scroll->verticalScrollBar()->setValue(0);
        m_scroll->horizontalScrollBar()->setValue(0);
    }
    QPointer<LKFacetsViewController> self(this);
    environment().scheduler().schedule(
        NavigationUpdateDelay,
        [self] {
            if (!self)
                return;
            self->updateNavigationView();
            if (self->m_collection && self->m_collection->itemAtIndex(0))
                self->m_collection->itemAtIndex(0)->editText();
        },
        FireMode::Default, this, FocusKey);
}

} // namespace lk
