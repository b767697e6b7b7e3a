// The slideshow screen's session flow: starting and building sessions,
// following the slide controller, grading, keys and the study menu.

#include "studyscreens/screen/LKSlideshowViewController.h"
#include "ui/kit/LKToolbar.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKNote.h"
#include "study/controller/LKSlideController.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/media/MediaPreviewPanel.h"
#include "studyscreens/screen/LKSlideshowAnswerTextField.h"
#include "studyscreens/screen/LKSlideshowBackgroundView.h"
#include "studyscreens/screen/SlideViewSizeSetting.h"
#include "studyscreens/screen/SlideshowKeyMap.h"
#include "studyscreens/screen/StackFollow.h"
#include "ui/kit/LKApplication.h"
#include "ui/media/SoundPlayer.h"
#include "ui/media/SpeechSynthesizer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace lk {

namespace {

const QString ReloadTask = QStringLiteral("reloadSlideshow");
const QString BuildTask = QStringLiteral("buildSlideshow");
const QString RebuildSaveTask = QStringLiteral("saveRebuiltSlideshow");

bool shiftIsDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

// A busy cursor for as long as the build runs.
class BusyCursor
{
public:
    BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~BusyCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

template <class T> QList<T *> resolve(ManagedObjectContext *context, const QList<ObjectID> &ids)
{
    QList<T *> objects;
    if (!context)
        return objects;
    for (const ObjectID &id : ids) {
        Error error;
        ManagedObject *object = context->existingObjectWithID(id, &error);
        if (auto *typed = dynamic_cast<T *>(object); typed && !typed->isDeleted())
            objects.append(typed);
    }
    return objects;
}

template <class T> QList<ObjectID> idsOf(const QList<T *> &objects)
{
    QList<ObjectID> ids;
    for (T *object : objects) {
        if (object)
            ids.append(object->objectID());
    }
    return ids;
}

} // namespace

LKSlideshowViewController::LKSlideshowViewController(QObject *parent) : LKViewController(parent)
{
    setObjectName(QStringLiteral("slideshowViewController"));
    m_setup = new LKSlideshowSetupViewController(this);
    m_setup->setDelegate(this);
    addDataSharingViewController(m_setup);
    registerActions();
}

LKSlideshowViewController::~LKSlideshowViewController()
{
    removeLibraryObservers();
    if (Environment *env = environment())
        env->scheduler().cancelPreviousRequests(this);
    if (m_stack) {
        m_stack->setDataSource(nullptr);
        m_stack->setDelegate(nullptr);
    }
    if (m_slideController) {
        m_slideController->setDelegate(nullptr);
        m_slideController->removeObserver(m_facetObserver);
    }
}

Environment *LKSlideshowViewController::environment() const
{
    return library() ? &library()->environment() : m_controllerEnvironment;
}

void LKSlideshowViewController::setLibrary(LKLibrary *library)
{
    if (library == this->library())
        return;
    // The old library's rebuilt slideshow is not left unsaved.
    if (m_rebuildSavePending && this->library() && this->library()->managedObjectContext())
        saveNow();
    dropPendingRebuildSave();
    removeLibraryObservers();
    if (Environment *old = environment())
        old->scheduler().cancelPreviousRequests(this);
    LKViewController::setLibrary(library);
    if (!library)
        return;
    makeSlideController();
    registerLibraryObservers();
}

void LKSlideshowViewController::makeSlideController()
{
    if (m_slideController) {
        m_slideController->setDelegate(nullptr);
        m_slideController->removeObserver(m_facetObserver);
    }
    m_slideController = std::make_unique<LKSlideController>(library()->environment().scheduler());
    m_controllerEnvironment = &library()->environment();
    m_slideController->setLibrary(library());
    m_slideMoveUnderway = false;
    if (m_visible)
        m_slideController->setDelegate(this);
    m_facetObserver = m_slideController->addObserver([this](const QString &key) {
        if (key == QLatin1String("slideInSetIndex")) {
            // Every move sets the new slide, tells the screen, then sets
            // that slide's first facet: in between, the position pairs the
            // new slide with the old slide's facet. Followed, it would play
            // that facet's recording before the right one's.
            m_slideMoveUnderway = true;
        } else if (key == QLatin1String("facetInSlideIndex")) {
            // Revealing the next facet on the same slide changes no slide:
            // the controller tells its delegate nothing, so the stack
            // follows the key.
            m_slideMoveUnderway = false;
            slideControllerCurrentSlideDidChange(m_slideController.get());
        }
    });
}

void LKSlideshowViewController::registerLibraryObservers()
{
    LKLibrary *lib = library();
    Environment &env = lib->environment();
    m_observedEnvironment = &env;
    NotificationCenter &center = env.notificationCenter();
    center.addObserver(
        LKLibrary::WillResetNotification, lib, [this](const Notification &) { libraryWillReset(); }, this);
    center.addObserver(
        LKLibrary::DidFinishLoadingNotification, nullptr, [this](const Notification &) { reloadSlideshow(); },
        this);
    center.addObserver(
        LKLibrary::DidMergeChangesNotification, nullptr, [this](const Notification &) { reloadSlideshow(); },
        this);
}

void LKSlideshowViewController::removeLibraryObservers()
{
    if (m_observedEnvironment)
        m_observedEnvironment->notificationCenter().removeObserversOwnedBy(this);
    m_observedEnvironment = nullptr;
}

void LKSlideshowViewController::libraryWillReset()
{
    // Everything the session holds belongs to the stores that are going:
    // no build may run on them, no stack may draw them.
    if (Environment *env = environment()) {
        env->scheduler().cancelPreviousRequests(this, BuildTask);
        env->scheduler().cancelPreviousRequests(this, ReloadTask);
    }
    // The library saved its context before the reset, or drops it on
    // purpose (a downloaded store took its place): not ours to save.
    dropPendingRebuildSave();
    m_building = false;
    if (m_stack) {
        m_stack->removeAllSlideLayers();
        m_stack->hide();
    }
    if (library())
        makeSlideController();
    m_displayedIndex = 0;
    m_followed.reset();
}

// --- What the main window asks ---------------------------------------------------------

void LKSlideshowViewController::setSelectedCases(const QList<LKCase *> &cases)
{
    m_selectedCaseIds = idsOf(cases);
}

void LKSlideshowViewController::setSelectedNotes(const QList<LKNote *> &notes)
{
    m_selectedNoteIds = idsOf(notes);
}

void LKSlideshowViewController::handSelectionToController()
{
    if (!m_slideController)
        return;
    LKManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    m_slideController->setSelectedCases(resolve<LKCase>(context, m_selectedCaseIds));
    m_slideController->setSelectedNotes(resolve<LKNote>(context, m_selectedNoteIds));
}

LKSlideshow *LKSlideshowViewController::sharedSlideshow() const
{
    LKManagedObjectContext *context = library() ? library()->managedObjectContext() : nullptr;
    return context ? LKSlideshow::sharedSlideshowInManagedObjectContext(context) : nullptr;
}

void LKSlideshowViewController::beginStandardSlideshow(int kind)
{
    if (!m_slideController)
        return;
    if (kind < 0 || kind > 8)
        // Refused before the screen changes; the router shows it.
        throw LKException(QStringLiteral("Invalid choice in configureStandardSlideshow"));
    view();
    if (!m_slideController->slideshow())
        m_slideController->setSlideshow(sharedSlideshow());
    stopPlayingSound();
    if (isShowingStatistics())
        hideStatistics();
    handSelectionToController();
    if (kind == 0) {
        showSetupPane();
        m_slideController->configureStandardSlideshow(0);
        m_setup->refreshFromSlideshow();
        return;
    }
    m_building = true;
    showSetupPane();
    m_slideController->configureStandardSlideshow(kind);
    m_setup->refreshFromSlideshow();
    slideshowSetupViewControllerSlideshowShouldBegin(nullptr);
}

void LKSlideshowViewController::rebuildSlideshow()
{
    beginStandardSlideshow(0);
}

void LKSlideshowViewController::slideshowSetupViewControllerSlideshowShouldBegin(
    LKSlideshowSetupViewController *)
{
    Environment *env = environment();
    if (!env)
        return;
    m_building = true;
    env->scheduler().cancelPreviousRequests(this, BuildTask);
    env->scheduler().schedule(
        BuildDelay, [this] { finishBuild(); }, FireMode::Default, this, BuildTask);
    updateToolbarButtons();
}

void LKSlideshowViewController::finishBuild()
{
    if (!m_slideController || !library() || !library()->managedObjectContext()) {
        m_building = false;
        return;
    }
    try {
        BusyCursor busy;
        if (!m_slideController->slideshow())
            m_slideController->setSlideshow(sharedSlideshow());
        // Stacks and notes deleted since they were chosen drop out here.
        handSelectionToController();
        // Saved once the first slide is shown: the user waits for the
        // build and that slide, not for the save.
        m_slideController->rebuildSlideshow(LKSlideController::RebuildSave::ByCaller);
    } catch (...) {
        // A failed build leaves the setup pane up and the screen usable;
        // the scheduler logs and shows what failed.
        m_building = false;
        showSetupPane();
        throw;
    }
    m_rebuildSavePending = true;
    m_building = false;
    m_displayedIndex = 0;
    m_followed.reset();
    LKSlideshow *show = m_slideController->slideshow();
    if (!show || show->orderedSlideSetOccurrences().isEmpty()) {
        // No slide to wait for; the empty slideshow stays stored.
        saveNow();
        AlertPresenter *alerts = m_alertPresenter;
        if (!alerts && LKApplication::instance())
            alerts = LKApplication::instance()->alertPresenter();
        if (alerts) {
            AlertPresenter::Alert alert;
            alert.message = tr("The slideshow is empty");
            alert.information = tr("The current slideshow setup options result in an empty slideshow. "
                                   "Change your stack and note selections, or the setup criteria, and try "
                                   "again.");
            alert.style = AlertPresenter::Style::Warning;
            alert.defaultButton = tr("OK");
            alerts->runModal(alert);
        }
        showSetupPane();
        return;
    }
    try {
        removeSetupPane();
        addSlideLayoutView();
        m_stack->loadNewSlideshow();
        m_showingSettings = false;
        afterFollowing();
    } catch (...) {
        // Whatever failed in showing it, the rebuilt slideshow is kept.
        saveNow();
        throw;
    }
    saveRebuiltSlideshowOnceShown();
}

void LKSlideshowViewController::saveRebuiltSlideshowOnceShown()
{
    Environment *env = environment();
    if (!env) {
        saveNow();
        return;
    }
    m_rebuildSaveDeadline = env->clock().seconds() + RebuildSaveWaitLimit;
    env->scheduler().cancelPreviousRequests(this, RebuildSaveTask);
    env->scheduler().schedule(
        0, [this] { checkRebuildSave(); }, FireMode::Default, this, RebuildSaveTask);
}

void LKSlideshowViewController::checkRebuildSave()
{
    Environment *env = environment();
    if (!m_rebuildSavePending || !env)
        return;
    LKSlideLayerManager *current =
        m_stack && !m_stack->isHidden() && !m_showingSettings ? m_stack->currentSlideLayerManager() : nullptr;
    if (current && !current->isDrawn() && env->clock().seconds() < m_rebuildSaveDeadline) {
        env->scheduler().schedule(
            RebuildSaveCheckInterval, [this] { checkRebuildSave(); }, FireMode::Default, this,
            RebuildSaveTask);
        return;
    }
    // The picture is in place; the save waits one more step, so that the
    // window has painted it before the save holds the main thread.
    env->scheduler().schedule(
        RebuildSaveCheckInterval,
        [this] {
            if (m_rebuildSavePending)
                saveNow();
        },
        FireMode::Default, this, RebuildSaveTask);
}

void LKSlideshowViewController::saveNow()
{
    dropPendingRebuildSave();
    if (library() && library()->managedObjectContext())
        library()->saveAndSync(true);
}

void LKSlideshowViewController::dropPendingRebuildSave()
{
    m_rebuildSavePending = false;
    if (Environment *env = environment())
        env->scheduler().cancelPreviousRequests(this, RebuildSaveTask);
}

void LKSlideshowViewController::reloadSlideshow()
{
    Environment *env = environment();
    if (!env)
        return;
    env->scheduler().cancelPreviousRequests(this, ReloadTask);
    if (!isViewLoaded() || !m_root->parentWidget())
        return;
    if (!library()->managedObjectContext()) {
        env->scheduler().schedule(
            0, [this] { reloadSlideshow(); }, FireMode::Default, this, ReloadTask);
        return;
    }
    m_slideController->setSlideshow(sharedSlideshow());
    refreshViews();
}

void LKSlideshowViewController::refreshViews()
{
    if (!library() || !library()->managedObjectContext() || !m_slideController)
        return;
    LKSlideshow *show = m_slideController->slideshow();
    if (!show)
        return;
    show->updateCompletionState();
    // While a build is pending the setup pane is up and the options are
    // the kind's: a refresh must neither start the old session nor reset
    // them.
    if (!m_building) {
        if (!show->orderedSlideSetOccurrences().isEmpty()) {
            if (!m_showingSettings) {
                addSlideLayoutView();
                m_stack->setSlideIndex(m_slideController->slideInSetIndex());
                m_stack->setFacetInSlideIndex(m_slideController->facetInSlideIndex());
                m_stack->reloadSlideLayers();
            }
        } else {
            removeSlideLayoutView();
            m_slideController->configureStandardSlideshow(0);
            addSetupPane();
            m_showingSettings = true;
        }
    }
    m_displayedIndex = m_slideController->slideSetOccurrenceIndex();
    m_followed.reset();
    updateGradingViews();
    currentSlideMayHaveChanged();
    playCurrentAudio();
    m_setup->refreshFromSlideshow();
    updateToolbarButtons();
}

void LKSlideshowViewController::addSlideLayoutView()
{
    view();
    m_following = true; // the stack is placed afresh below
    m_slideController->setupSlideshow();
    m_following = false;
    const QVariant stored = environment()->userDefaults().objectForKey(SlideViewSizeSetting::Key);
    m_stack->setPreferredSlideSize(SlideViewSizeSetting::fromStoredValue(stored));
    if (LKSlideshow *show = m_slideController->slideshow())
        m_stack->setAnimateTransitions(show->animateTransitions());
    m_stack->show();
    layoutViews();
}

void LKSlideshowViewController::removeSlideLayoutView()
{
    if (!m_stack)
        return;
    m_stack->removeAllSlideLayers();
    m_stack->hide();
}

void LKSlideshowViewController::showSetupPane()
{
    view();
    m_showingSettings = true;
    removeSlideLayoutView();
    addSetupPane();
    updateGradingViews();
    updateToolbarButtons();
}

// --- Lifecycle -------------------------------------------------------------------------

void LKSlideshowViewController::viewDidAppear()
{
    LKViewController::viewDidAppear();
    m_visible = true;
    m_editingCurrentNote = false;
    if (m_slideController) {
        m_slideController->setDelegate(this);
        handSelectionToController();
    }
    reloadSlideshow();
    if (m_root)
        m_root->setFocus(Qt::OtherFocusReason);
}

void LKSlideshowViewController::viewWillDisappear()
{
    LKViewController::viewWillDisappear();
    if (!m_slideController)
        return;
    if (m_slideController->isPlaying())
        m_slideController->setIsPlaying(false);
    stopPlayingSound();
    if (!m_building && m_slideController->slideshow()) {
        if (LKSlideSet *set = m_slideController->currentSlideSet()) {
            // A set whose every facet was shown counts as studied.
            // Not when the user left to edit the note.
            if (set->hasBeenGraded() || (!m_editingCurrentNote && !m_slideController->nextNoteFacetInSet()))
                m_slideController->rescheduleCurrentSlideSet();
        }
    }
    saveNow();
}

void LKSlideshowViewController::viewDidDisappear()
{
    LKViewController::viewDidDisappear();
    m_visible = false;
    if (isShowingStatistics())
        hideStatistics();
}

// --- Grading ---------------------------------------------------------------------------

void LKSlideshowViewController::gradeCurrentSlideSetCorrect(bool forceAdvance)
{
    if (!m_slideController || !m_slideController->canGradeCurrentSlideSet()) {
        m_beep ? m_beep() : QApplication::beep();
        return;
    }
    m_slideController->gradeCurrentSlideSetCorrectAndForceAdvance(forceAdvance);
    updateGradeStatusView();
}

void LKSlideshowViewController::gradeCurrentSlideSetIncorrect(bool forceAdvance)
{
    if (!m_slideController || !m_slideController->canGradeCurrentSlideSet()) {
        m_beep ? m_beep() : QApplication::beep();
        return;
    }
    m_slideController->gradeCurrentSlideSetIncorrectAndForceAdvance(forceAdvance);
    updateGradeStatusView();
}

void LKSlideshowViewController::gradeForTextResponse()
{
    if (!m_slideController || !m_answerField)
        return;
    m_slideController->gradeCurrentSlideSetWithEnteredText(m_answerField->text());
    updateGradeStatusView();
}

void LKSlideshowViewController::gradeForChoice(int choice)
{
    if (!m_slideController)
        return;
    m_slideController->gradeCurrentSlideSetWithChoice(choice);
    updateGradeStatusView();
}

// --- Navigation ------------------------------------------------------------------------

void LKSlideshowViewController::goToNextFacet()
{
    if (m_slideController)
        m_slideController->selectNextFacet();
}

void LKSlideshowViewController::goToPreviousSlide()
{
    if (m_slideController)
        m_slideController->selectPreviousSlide();
}

void LKSlideshowViewController::goToNextSlideSet()
{
    if (m_slideController)
        m_slideController->selectNextSlideSet();
}

void LKSlideshowViewController::goToPreviousSlideSet()
{
    if (m_slideController)
        m_slideController->selectPreviousSlideSet();
}

void LKSlideshowViewController::togglePlayState()
{
    if (m_slideController)
        m_slideController->togglePlayState();
    updateToolbarButtons();
}

// --- Following the slide controller ------------------------------------------------------

void LKSlideshowViewController::slideControllerCurrentSlideDidChange(LKSlideController *)
{
    if (m_slideMoveUnderway || m_building || m_following || !m_stack || m_stack->isHidden() ||
        m_showingSettings)
        return;
    const FollowedPosition position = controllerPosition();
    if (m_followed == position)
        return;
    followController();
    // Revealing the next facet on the same slide keeps what was typed: the
    // answer field empties when another set's first slide comes up.
    const bool anotherSlide = !m_followed || m_followed->occurrence != position.occurrence ||
                              m_followed->occurrenceIndex != position.occurrenceIndex ||
                              m_followed->slideIndex != position.slideIndex;
    m_followed = position;
    afterFollowing(anotherSlide);
}

LKSlideshowViewController::FollowedPosition LKSlideshowViewController::controllerPosition() const
{
    const LKSlideController &c = *m_slideController;
    return {c.slideSetOccurrenceAtIndex(c.slideSetOccurrenceIndex()), c.slideSetOccurrenceIndex(),
            c.slideInSetIndex(), c.facetInSlideIndex(), c.slideSetOccurrences().size()};
}

void LKSlideshowViewController::followController()
{
    const qint64 n = m_slideController->slideSetOccurrenceIndex();
    const StackPosition controller{m_slideController->slideInSetIndex(),
                                   m_slideController->facetInSlideIndex()};
    const StackPosition stack{m_stack->slideIndex(), m_stack->facetInSlideIndex()};
    switch (stackFollowStep(n, m_displayedIndex, stack, controller)) {
    case StackFollowStep::Reload:
        m_stack->setFacetInSlideIndex(controller.facetInSlideIndex);
        m_stack->setSlideIndex(controller.slideIndex);
        m_stack->reloadSlideLayers();
        break;
    case StackFollowStep::ShiftNext:
    case StackFollowStep::ShiftPrevious:
        if (n > m_displayedIndex)
            m_stack->selectNextSlideSet();
        else
            m_stack->selectPreviousSlideSet();
        // The stack starts a set on its first slide; the controller may
        // have gone back to the last one, and its facet is the one to show.
        m_stack->setFacetInSlideIndex(controller.facetInSlideIndex);
        if (controller.slideIndex != m_stack->slideIndex())
            m_stack->setSlideIndex(controller.slideIndex);
        m_stack->refreshCurrentSlideLayer();
        break;
    case StackFollowStep::SetIndexes:
        m_stack->setFacetInSlideIndex(controller.facetInSlideIndex);
        if (controller.slideIndex != m_stack->slideIndex())
            m_stack->setSlideIndex(controller.slideIndex);
        m_stack->refreshCurrentSlideLayer();
        break;
    case StackFollowStep::Nothing:
        break;
    }
    m_displayedIndex = n;
}

void LKSlideshowViewController::afterFollowing(bool anotherSlide)
{
    currentSlideMayHaveChanged();
    playCurrentAudio();
    updateGradingRow(anotherSlide); // the toolbar too
}

void LKSlideshowViewController::slideControllerDidUpdateCurrentSlideSetWithGradeChange(LKSlideController *,
                                                                                       bool)
{
    if (m_building || !m_stack || m_stack->isHidden() || m_showingSettings)
        return;
    m_stack->refreshCurrentSlideLayer();
    // A typed answer is graded before its facet is revealed: the field
    // keeps it to be read beside the answer slide.
    updateGradingRow(false);
}

void LKSlideshowViewController::slideControllerDidInsertSlideSetOccurrencesAtIndexes(
    LKSlideController *controller, const QList<qint64> &indexes)
{
    if (m_building || !m_stack || m_stack->isHidden() || m_showingSettings)
        return;
    // A repeat among the sets the stack holds ahead would make its next
    // slide the wrong set's.
    if (insertionsReachStack(controller->slideSetOccurrenceIndex(), indexes))
        m_stack->reloadSlideLayers();
    updateToolbarButtons();
}

// --- Keys and menus ----------------------------------------------------------------------

bool LKSlideshowViewController::handleKeyPress(QKeyEvent *event)
{
    SlideshowKeyState state;
    state.statisticsShown = isShowingStatistics();
    state.visible = m_visible;
    state.multipleChoiceShown = m_choiceGradeView && !m_choiceGradeView->isHidden() && !m_showingSettings;
    state.canAcceptTextEntry =
        m_slideController && !m_showingSettings && m_slideController->canAcceptTextEntry();
    const SlideshowKeyResult result =
        slideshowKeyAction(event->key(), event->text(), event->modifiers(), state);
    using A = SlideshowKeyAction;
    switch (result.action) {
    case A::PassOn:
        return false;
    case A::Swallow:
        return true;
    case A::GradeCorrect:
    case A::GradeCorrectAndAdvance:
        gradeCurrentSlideSetCorrect(result.action == A::GradeCorrectAndAdvance);
        return true;
    case A::GradeIncorrect:
    case A::GradeIncorrectAndAdvance:
        gradeCurrentSlideSetIncorrect(result.action == A::GradeIncorrectAndAdvance);
        return true;
    case A::PreviousSlide:
        goToPreviousSlide();
        return true;
    case A::PreviousSlideSet:
        goToPreviousSlideSet();
        return true;
    case A::NextFacet:
        goToNextFacet();
        return true;
    case A::NextSlideSet:
        goToNextSlideSet();
        return true;
    case A::PlayAudio:
        playCurrentAudio();
        return true;
    case A::Choose:
        if (QPushButton *button = choiceButton(result.choice); button && button->isVisible())
            button->click();
        return true;
    case A::TypeText:
        if (m_answerField) {
            m_answerField->setFocus(Qt::OtherFocusReason);
            m_answerField->insert(event->text());
        }
        return true;
    }
    return false;
}

SlideshowMenuState LKSlideshowViewController::menuState() const
{
    SlideshowMenuState state;
    state.libraryLoaded = library() && library()->isLoaded();
    state.statisticsShown = isShowingStatistics();
    state.setupPaneShown = m_showingSettings || m_building;
    if (!m_slideController)
        return state;
    const LKSlideController &c = *m_slideController;
    if (LKSlideSet *set = c.currentSlideSet()) {
        LKNote *note = set->note();
        state.noteExists = note && note->managedObjectContext() && !note->isDeleted();
        state.noteFlagged = state.noteExists && note->isFlagged();
    }
    state.isPlaying = c.isPlaying();
    state.hasOccurrences = !c.slideSetOccurrences().isEmpty();
    state.canSelectNextFacet = c.canSelectNextFacet();
    state.canSelectPreviousSlide = c.canSelectPreviousSlide();
    state.canSelectNextSlideSet = c.canSelectNextSlideSet();
    state.canSelectPreviousSlideSet = c.canSelectPreviousSlideSet();
    state.canGrade = c.canGradeCurrentSlideSet();
    const SpeechSynthesizer *speech = speechSynthesizer();
    state.speechAvailable = speech && speech->isAvailable();
    return state;
}

SlideshowMenuItem LKSlideshowViewController::validateCommand(SlideshowMenuCommand command) const
{
    return validateSlideshowMenuItem(command, menuState());
}

void LKSlideshowViewController::registerActions()
{
    using C = SlideshowMenuCommand;
    auto validation = [this](C command) {
        return [this, command](QAction *item) {
            const SlideshowMenuItem answer = validateCommand(command);
            if (item && !answer.title.isEmpty())
                item->setText(answer.title);
            return answer.enabled;
        };
    };
    addAction(
        QStringLiteral("beginStandardSlideshow:"),
        [this](QObject *sender) {
            int kind = 0;
            if (auto *item = qobject_cast<QAction *>(sender))
                kind = item->data().toInt();
            else if (sender)
                kind = sender->property("tag").toInt();
            beginStandardSlideshow(kind);
        },
        validation(C::BeginStandardSlideshow));
    addAction(
        QStringLiteral("rebuildSlideshow:"), [this](QObject *) { rebuildSlideshow(); },
        validation(C::BeginStandardSlideshow));
    addAction(
        QStringLiteral("toggleStatistics:"), [this](QObject *) { toggleStatistics(); },
        validation(C::ToggleStatistics));
    addAction(
        QStringLiteral("togglePlayState:"), [this](QObject *) { togglePlayState(); },
        validation(C::TogglePlayState));
    addAction(
        QStringLiteral("goToNextFacet:"), [this](QObject *) { goToNextFacet(); },
        validation(C::GoToNextFacet));
    addAction(
        QStringLiteral("goToPreviousSlide:"), [this](QObject *) { goToPreviousSlide(); },
        validation(C::GoToPreviousSlide));
    addAction(
        QStringLiteral("goToNextSlideSet:"), [this](QObject *) { goToNextSlideSet(); },
        validation(C::GoToNextSlideSet));
    addAction(
        QStringLiteral("goToPreviousSlideSet:"), [this](QObject *) { goToPreviousSlideSet(); },
        validation(C::GoToPreviousSlideSet));
    addAction(
        QStringLiteral("gradeCurrentSlideSetCorrect:"),
        [this](QObject *) { gradeCurrentSlideSetCorrect(shiftIsDown()); }, validation(C::GradeCorrect));
    addAction(
        QStringLiteral("gradeCurrentSlideSetIncorrect:"),
        [this](QObject *) { gradeCurrentSlideSetIncorrect(shiftIsDown()); }, validation(C::GradeIncorrect));
    registerMediaActions();
}

// --- Statistics ---------------------------------------------------------------------------

void LKSlideshowViewController::toggleStatistics()
{
    if (m_statisticsShown) {
        // Fades out first; the overlay asks to be taken down after.
        m_statistics->close();
        return;
    }
    showStatistics();
}

void LKSlideshowViewController::showStatistics()
{
    stopPlayingSound();
    if (m_statisticsShown)
        return;
    Environment *env = environment();
    if (!env || !validateCommand(SlideshowMenuCommand::ToggleStatistics).enabled)
        return;
    // The session waits under the overlay: autoplay would go on moving and
    // playing the slides' recordings behind it.
    if (m_slideController && m_slideController->isPlaying())
        m_slideController->togglePlayState();
    if (!m_statistics)
        m_statistics = std::make_unique<LKStatisticsViewController>(*env, this);
    QWidget *screen = view();
    QWidget *overlay = m_statistics->view();
    m_statistics->setSlideshow(m_slideController ? m_slideController->slideshow() : nullptr);
    m_statistics->viewWillAppear();
    overlay->setParent(screen);
    overlay->setGeometry(statisticsFrame());
    overlay->raise();
    overlay->show();
    m_statisticsShown = true;
    m_statistics->viewDidAppear();
    updateToolbarButtons();
}

QRect LKSlideshowViewController::statisticsFrame() const
{
    if (!m_root)
        return {};
    // Over the screen, less its toolbar.
    QRect area = m_root->rect();
    if (m_toolbar && m_toolbar->parentWidget() == m_root && m_toolbar->isVisible()) {
        const QRect bar = m_toolbar->geometry();
        if (bar.center().y() > area.center().y())
            area.setBottom(bar.top() - 1);
        else
            area.setTop(bar.bottom() + 1);
    }
    return area;
}

void LKSlideshowViewController::hideStatistics()
{
    if (!m_statisticsShown || !m_statistics)
        return;
    m_statistics->viewWillDisappear();
    m_statistics->view()->hide();
    m_statisticsShown = false;
    m_statistics->viewDidDisappear();
    updateToolbarButtons();
}

void LKSlideshowViewController::hideStatistics(LKStatisticsViewController *statistics)
{
    if (statistics == m_statistics.get())
        hideStatistics();
}

// --- Derived values -----------------------------------------------------------------------

QString LKSlideshowViewController::slideSetCountString() const
{
    if (!m_slideController)
        return QStringLiteral("0/0");
    return QStringLiteral("%1/%2")
        .arg(m_slideController->slideSetOccurrenceIndex() + 1)
        .arg(m_slideController->slideSetOccurrences().size());
}

int LKSlideshowViewController::numberOfChoices() const
{
    LKSlide *slide = m_slideController ? m_slideController->currentSlide() : nullptr;
    if (!slide)
        return 0;
    return std::max(0, int(slide->slideFacetOccurrences().size()) - 1);
}

} // namespace lk
