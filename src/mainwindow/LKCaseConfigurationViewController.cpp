/*
 * Routes a selection of cases to one of three panes or one of two explanation texts, and holds
 * back two choices until commit. setSelectedCases() stores the cases and announces them at once,
 * while updateView() normally runs on a later scheduler pass and picks what setDisplayedView()
 * puts into the host widget. loadView() fills the host and the tag table that the display code
 * relies on. Cases are kept as raw pointers, so releaseSelectedCases() must run before their
 * context ends. The deferred choices are kept as ids, which do not depend on those objects staying
 * alive.
 */
#include "mainwindow/LKCaseConfigurationViewController.h"

#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCaseConfigurationPanes.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "ui/kit/LKApplication.h"
#include "ui/kit/LKCenteredView.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lk {

namespace {

// Names the pending view update in the scheduler, so it can be cancelled without touching other
// requests of this controller.
const QString UpdateViewKey = QStringLiteral("updateView");

LKCenteredView *explanationView(const QString &name, const QString &text, QWidget *parent)
{
    auto *view = new LKCenteredView(parent);
    view->setObjectName(name);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *label = new QLabel(text, view);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // setDisplayedView() copies the shown view's size to the host, so the size has to be set here.
    // It matches the initial size in loadView().
    view->resize(420, 110);
    // Both texts are children of the same host; unless hidden, they would appear together, one
    // over the other, as soon as the host is shown.
    view->hide();
    return view;
}

// Keeps the order of the input. A null placeholder drops out by itself, because dynamic_cast of
// null gives null; cases that are not user created are dropped too.
template <class Kind> QList<Kind *> userCasesOfKind(const QList<LKCase *> &cases)
{
    QList<Kind *> found;
    for (LKCase *aCase : cases) {
        if (auto *kind = dynamic_cast<Kind *>(aCase); kind && kind->userCreated())
            found.append(kind);
    }
    return found;
}

} // namespace

LKCaseConfigurationViewController::LKCaseConfigurationViewController(QObject *parent)
    : LKViewController(parent)
    , m_manual(new LKManualCaseConfigurationViewController(this))
    , m_smart(new LKSmartCaseConfigurationViewController(this))
    , m_collection(new LKCollectionCaseConfigurationViewController(this))
{
    setObjectName(QStringLiteral("caseConfigurationViewController"));
    // The panes hold the library whenever this controller does.
    setDataSharingViewControllers({m_manual, m_smart, m_collection});
}

// The scheduled update captures a bare this, so a request still pending here would run on a
// destroyed object. Without a key, the call covers whatever this controller has scheduled.
LKCaseConfigurationViewController::~LKCaseConfigurationViewController()
{
    if (library())
        library()->environment().scheduler().cancelPreviousRequests(this);
}

QWidget *LKCaseConfigurationViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("caseConfigurationView"));
    view->resize(420, 110);
    m_multipleCaseTypesView = explanationView(
        QStringLiteral("multipleCaseTypesView"),
        tr("The chosen stacks are of different kinds. Choose stacks of one kind to change their settings."),
        view);
    m_noSelectionView =
        explanationView(QStringLiteral("noSelectionView"),
                        tr("No stack of your own is chosen. The library's standard stacks have no settings."), view);
    m_caseControllersByTag = {{0, m_manual}, {1, m_smart}, {2, m_collection}};
    for (LKViewController *pane : {static_cast<LKViewController *>(m_manual), static_cast<LKViewController *>(m_smart),
                                   static_cast<LKViewController *>(m_collection)}) {
        // A pane that already has a responding parent is left alone, so loading again does not add
        // it twice.
        if (!pane->parentRespondingViewController())
            addRespondingViewController(pane);
    }
    // Must be set before updateView(), which calls view() when there is no host and would
    // otherwise re-enter the load.
    m_host = view;
    // Forgets any earlier view, so that setDisplayedView() does not return early and leave the new
    // host empty.
    m_displayedView = nullptr;
    updateView();
    return view;
}

LKCenteredView *LKCaseConfigurationViewController::multipleCaseTypesView()
{
    // Forces the load, since the explanation views do not exist before loadView() has run.
    view();
    return m_multipleCaseTypesView;
}

LKCenteredView *LKCaseConfigurationViewController::noSelectionView()
{
    view();
    return m_noSelectionView;
}

void LKCaseConfigurationViewController::setSelectedCaseObjectIDs(const QList<ObjectID> &ids)
{
    m_selectedCaseObjectIDs = ids;
    ManagedObjectContext *editing = library() ? library()->editingManagedObjectContext() : nullptr;
    QList<LKCase *> cases;
    // Appending null keeps both lists aligned: ids A, B, C with B gone give A, null, C. Without a
    // library every entry is null.
    for (const ObjectID &id : ids)
        cases.append(editing ? dynamic_cast<LKCase *>(editing->existingObjectWithID(id)) : nullptr);
    setSelectedCases(cases);
}

void LKCaseConfigurationViewController::setSelectedCases(const QList<LKCase *> &cases)
{
    m_selectedCases = cases;
    // The cases are stored before the signal goes out, so a listener that reads them back sees the
    // new selection. The displayed view may still be the old one at this point.
    emit selectedCasesChanged();
    // The scheduler belongs to the library's environment, so without a library the view is updated
    // directly.
    if (!library()) {
        updateView();
        return;
    }
    Scheduler &scheduler = library()->environment().scheduler();
    // Replaces a pending update instead of adding one: three selections in the same pass lead to a
    // single updateView(), which sees the last of them.
    scheduler.cancelPreviousRequests(this, UpdateViewKey);
    scheduler.schedule(0, [this] { updateView(); }, FireMode::Common, this, UpdateViewKey);
}

// Cancels the pending update, then clears the raw pointers here and in each pane. No signal is
// sent and the displayed view stays as it is; the stored object ids are kept as well.
void LKCaseConfigurationViewController::releaseSelectedCases()
{
    if (library())
        library()->environment().scheduler().cancelPreviousRequests(this, UpdateViewKey);
    m_selectedCases.clear();
    m_manual->releaseCases();
    m_smart->releaseCases();
    m_collection->releaseCases();
}

QList<LKManualCase *> LKCaseConfigurationViewController::selectedManualCases() const
{
    return userCasesOfKind<LKManualCase>(m_selectedCases);
}

QList<LKSmartCase *> LKCaseConfigurationViewController::selectedSmartCases() const
{
    return userCasesOfKind<LKSmartCase>(m_selectedCases);
}

QList<LKCollectionCase *> LKCaseConfigurationViewController::selectedCollectionCases() const
{
    return userCasesOfKind<LKCollectionCase>(m_selectedCases);
}

// The numbers are the keys of the table filled in loadView(). Null fails both casts and ends up as
// 2, so callers may pass a missing case.
int LKCaseConfigurationViewController::tagForCase(const LKCase *aCase)
{
    if (dynamic_cast<const LKManualCase *>(aCase))
        return 0;
    if (dynamic_cast<const LKSmartCase *>(aCase))
        return 1;
    return 2;
}

void LKCaseConfigurationViewController::updateView()
{
    if (!m_host)
        view(); // loads, and chooses the view while loading
    if (!m_host)
        return;
    // For an empty selection value(0) is null and the tag becomes 2, but the empty check below
    // returns before that tag is used.
    const int tag = tagForCase(m_selectedCases.value(0));
    LKViewController *pane = m_caseControllersByTag.value(tag);
    QList<LKCase *> userCases;
    for (LKCase *aCase : m_selectedCases) {
        if (aCase && aCase->userCreated())
            userCases.append(aCase);
    }
    if (userCases.isEmpty()) {
        setDisplayedView(m_noSelectionView);
        return;
    }
    for (LKCase *aCase : std::as_const(userCases).mid(1)) {
        if (tagForCase(aCase) != tag) {
            setDisplayedView(m_multipleCaseTypesView);
            return;
        }
    }
    // A pane's view is first asked for here, so a pane that is never chosen is not loaded by this
    // controller's display code.
    setDisplayedView(pane->view());
}

// Swaps the visible child of the host. Null and the view already shown are ignored, so repeated
// updates cost nothing; the previous view is hidden but stays a child of the host for later use.
void LKCaseConfigurationViewController::setDisplayedView(QWidget *shown)
{
    if (!shown || shown == m_displayedView)
        return;
    // Calling view() may load the controller and set m_displayedView on the way, so that member is
    // read for hiding only after this line.
    QWidget *host = m_host ? m_host.data() : view();
    if (m_displayedView)
        m_displayedView->hide();
    // The controller's view takes the new view's size, keeping its origin;
    // the sheet sizes its panel from it.
    host->resize(shown->size());
    m_displayedView = shown;
    shown->setParent(host);
    shown->move(0, 0);
    // Needed after setParent(), because Qt hides a widget that gets a new parent, and also for a
    // view that an earlier swap hid.
    shown->show();
}

// Finds the pane by its view, not by the selection, so the answer fits what is on screen even
// while an update is pending. The isViewLoaded() test comes first because view() would load the
// pane. The cast relies on the table holding nothing but case panes.
QLineEdit *LKCaseConfigurationViewController::titleTextField() const
{
    for (LKViewController *pane : m_caseControllersByTag) {
        auto *casePane = static_cast<LKCaseConfigurationPane *>(pane);
        if (casePane->isViewLoaded() && casePane->view() == m_displayedView)
            return casePane->titleTextField();
    }
    return nullptr;
}

// Passes the event on only if the pane for the first case is the one displayed; with an
// explanation text showing, no title field takes the focus.
void LKCaseConfigurationViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    if (LKViewController *pane = m_caseControllersByTag.value(tagForCase(m_selectedCases.value(0)));
        pane && pane->isViewLoaded() && pane->view() == m_displayedView)
        pane->viewDidAppear();
}

// --- Effects that wait for OK -----------------------------------------------------------

AlertPresenter *LKCaseConfigurationViewController::alertPresenter() const
{
    // A presenter set on this controller wins over the application's. The result is null when
    // neither exists, so callers have to check it.
    if (m_alertPresenter)
        return m_alertPresenter;
    if (LKApplication *application = LKApplication::instance())
        return application->alertPresenter();
    return nullptr;
}

// An installed handler takes the request alone; book and anchor are not used for the fallback
// alert, which is skipped without a presenter.
void LKCaseConfigurationViewController::showHelpPage(const QString &book, const QString &anchor)
{
    if (m_helpPage) {
        m_helpPage(book, anchor);
        return;
    }
    if (AlertPresenter *presenter = alertPresenter())
        presenter->runModalAlert(tr("Help is not available."),
                                 tr("The help pages are not installed with this version of Larkspan."));
}

// Stores the identifier, not the pointer. A later choice replaces an earlier one, and null leaves
// the earlier one in place.
void LKCaseConfigurationViewController::setDefaultNoteTemplateOnCommit(LKNoteTemplate *noteTemplate)
{
    if (noteTemplate)
        m_defaultTemplateId = noteTemplate->uniqueId();
}

// Only the latest request is kept; it replaces the previous template and notes as a whole. A null
// template or an empty note list changes nothing.
void LKCaseConfigurationViewController::applyTemplateOnCommit(LKNoteTemplate *noteTemplate,
                                                              const QList<LKNote *> &notes)
{
    if (!noteTemplate || notes.isEmpty())
        return;
    Application application;
    application.noteTemplate = noteTemplate->objectID();
    for (LKNote *note : notes)
        application.notes.append(note->objectID());
    m_application = application;
}

void LKCaseConfigurationViewController::commitDeferredChanges()
{
    // Both members are emptied before any work or early return, so a second commit, or one started
    // while the template is being applied, does not repeat them.
    const std::optional<QString> defaultTemplateId = std::exchange(m_defaultTemplateId, std::nullopt);
    const std::optional<Application> application = std::exchange(m_application, std::nullopt);
    if (!library())
        return;
    // Written before the checks below, so the default is saved even when no template is to be
    // applied to notes.
    if (defaultTemplateId)
        library()->environment().userDefaults().setObject(*defaultTemplateId,
                                                          LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);
    ManagedObjectContext *main = library()->managedObjectContext();
    if (!application || !main || !m_applyTemplate)
        return;
    // The template and notes as the main context holds them, now that the
    // sheet's edits have reached it.
    auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(main->existingObjectWithID(application->noteTemplate));
    // Notes that no longer resolve are skipped: of three ids with one gone, two notes are passed
    // on. If none is left, or the template itself is gone, nothing is applied.
    QList<LKNote *> notes;
    for (const ObjectID &id : application->notes) {
        if (auto *note = dynamic_cast<LKNote *>(main->existingObjectWithID(id)))
            notes.append(note);
    }
    if (noteTemplate && !notes.isEmpty())
        m_applyTemplate(noteTemplate, notes);
}

// Afterwards a commit finds both members empty and changes nothing.
void LKCaseConfigurationViewController::discardDeferredChanges()
{
    m_defaultTemplateId.reset();
    m_application.reset();
}

} // namespace lk
