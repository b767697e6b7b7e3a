#pragma once

// The study-session screen (the main window's slideshow mode). It starts
// sessions, from a menu choice (a standard kind) or from its setup pane;
// feeds the slide stack as its data source and delegate; shows the grading
// row (reveal grades with the answer field, or the choice buttons of a
// multiple-choice show), the grade badge and the case path of the current
// note; maps the keyboard onto study actions; validates the study menu
// items; and keeps its toolbar.
//
//     screen->setLibrary(library);            // the main window does this
//     screen->setSelectedCases(cases);        // before the mode is shown
//     windowController->setMode(SlideshowMode);
//     screen->beginStandardSlideshow(3);      // selected stacks
//
// The session itself is the slide controller's (study/controller): it runs
// on the library environment's scheduler, which also carries the 0.4 s
// build delay and the reload retry, so tests drive the screen with the
// virtual clock. The grading row slides in and out over 0.3 s on the
// environment's LKAnimationClock.
//
// Selected cases and notes are held as object ids and resolved when they go
// to the slide controller; those deleted meanwhile are skipped. When the
// library resets, a pending build is cancelled, the stack emptied and the
// session dropped; the next load starts from the new library's shared
// slideshow.
//
// Leaving the screen reschedules the current set when it was graded (or
// every facet of it was shown) and saves.
//
// A build saves the rebuilt slideshow once the first slide's picture is on
// screen (or after RebuildSaveWaitLimit without it), so the user does not
// wait for the save to see the session. Until then the changes are in the
// library's main context: leaving the screen saves them at once, and so do
// the library's own saves (quitting, the autosave). A save that fails is
// reported by the library, as every save is.
//
// The other half of the screen (LKSlideshowViewControllerMedia.cpp):
// a facet's recording (F5, Play Audio), reading a facet aloud, the preview
// window of the slide's picture, video and recording (QuickLook, or a
// click on a picture), the navigator popover that jumps to any note,
// flagging the note and editing it in the browser. Sound and speech come
// from the environment's MediaDevices; without a sound device or speech
// engine nothing plays and the screen carries on.
//
// Threads: main thread only.

#include "mainwindow/LKSlideshowScreen.h"
#include "objectstore/ObjectID.h"
#include "study/controller/LKSlideControllerDelegate.h"
#include "studyscreens/media/LKSlidePreviewItem.h"
#include "studyscreens/media/MediaPreviewPanel.h"
#include "studyscreens/screen/LKSlideshowBackgroundView.h"
#include "studyscreens/screen/LKSlideshowNavigationTableViewController.h"
#include "studyscreens/screen/LKSlideshowSetupViewController.h"
#include "studyscreens/screen/SlideshowMenuValidation.h"
#include "studyscreens/stack/LKSlideLayoutView.h"
#include "studyscreens/statistics/LKStatisticsViewController.h"
#include "ui/kit/LKPopover.h"
#include "ui/kit/LKViewController.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace lk {

class AlertPresenter;
class Environment;
class LKSlide;
class LKSlideController;
class LKSlideSetOccurrence;
class LKSlideshow;
class LKSlideshowAnswerTextField;
class LKSlideshowBackgroundView;
class LKSlideshowCasePathControl;
class LKToolbar;
class LKNoteFacet;
class SoundPlayer;
class SpeechSynthesizer;

class LKSlideshowViewController : public LKViewController,
                                  public LKSlideshowScreen,
                                  public LKSlideControllerDelegate,
                                  public LKSlideLayoutViewDataSource,
                                  public LKSlideLayoutViewDelegate,
                                  public LKSlideshowSetupViewControllerDelegate,
                                  public LKStatisticsHost,
                                  public LKPopoverDelegate,
                                  public LKSlideshowNavigationTableViewControllerDelegate
{
    Q_OBJECT

public:
    static constexpr double BuildDelay = 0.4;
    static constexpr double GradingRowSlideDuration = 0.3;
    static constexpr int ToolbarHeight = 56;
    static constexpr int GradingStripHeight = 46;
    // How often a pending save of a rebuilt slideshow looks whether the
    // first slide is on screen, and how long it waits for it at most.
    static constexpr double RebuildSaveCheckInterval = 0.02;
    static constexpr double RebuildSaveWaitLimit = 1.0;

    explicit LKSlideshowViewController(QObject *parent = nullptr);
    ~LKSlideshowViewController() override;

    void setLibrary(LKLibrary *library) override;
    // Where the empty-slideshow alert goes; the application's when unset.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    // What a refused grade does; QApplication::beep() when unset.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // --- What the main window asks ---------------------------------------------------
    void setSelectedCases(const QList<LKCase *> &cases) override;
    void setSelectedNotes(const QList<LKNote *> &notes) override;
    // Kind 0 shows the setup pane; 1 to 8 configure and build after the
    // delay. Another kind throws LKException before anything changes.
    void beginStandardSlideshow(int kind) override;
    // Where editing the note goes.
    void setSlideshowHost(LKSlideshowScreenHost *host) override { m_host = host; }

    // --- Parts --------------------------------------------------------------------------
    // Null until the library is set.
    LKSlideController *slideController() const { return m_slideController.get(); }
    LKSlideshowSetupViewController *slideshowSetupViewController() const { return m_setup; }
    LKSlideLayoutView *slideLayoutView() const { return m_stack; }
    LKToolbar *toolbar() const { return m_toolbar; }
    QWidget *gradeControlsContainerView() const { return m_gradeContainer; }
    QWidget *gradeControlsView() const { return m_gradeRow; }
    QWidget *textGradeView() const { return m_textGradeView; }
    QWidget *multipleChoiceGradeView() const { return m_choiceGradeView; }
    LKSlideshowAnswerTextField *answerTextField() const { return m_answerField; }
    QPushButton *markCorrectButton() const { return m_markCorrectButton; }
    QPushButton *markIncorrectButton() const { return m_markIncorrectButton; }
    QPushButton *skipSlideSetButton() const { return m_skipButton; }
    QPushButton *choiceButton(int index) const;
    QLabel *gradeStatusView() const { return m_gradeStatusView; }
    LKSlideshowCasePathControl *casePathControl() const { return m_casePath; }
    // Toolbar buttons by their object name ("nextFacetButton" ...).
    QPushButton *toolbarButton(const QString &name) const;

    // --- State ----------------------------------------------------------------------------
    bool isShowingSlideshowSettings() const { return m_showingSettings; }
    bool slideshowIsVisible() const { return m_visible; }
    bool isBuildingSlideshow() const { return m_building; }
    // A build's slideshow waits to be saved until its first slide is shown.
    bool rebuiltSlideshowIsUnsaved() const { return m_rebuildSavePending; }
    qint64 displayedSlideSetOccurrenceIndex() const { return m_displayedIndex; }
    // "n/m": the current occurrence (from 1) and the session's length.
    QString slideSetCountString() const;
    // Facets on the current slide less the prompt.
    int numberOfChoices() const;
    QString gradeStatusImageName() const { return m_gradeStatusImageName; }

    // --- Lifecycle and session flow --------------------------------------------------
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    void rebuildSlideshow();
    void showSetupPane();
    void slideshowSetupViewControllerSlideshowShouldBegin(LKSlideshowSetupViewController *setup) override;
    void reloadSlideshow();
    void refreshViews();
    void addSlideLayoutView();

    // --- Grading --------------------------------------------------------------------------
    // A set graded already beeps and changes nothing.
    void gradeCurrentSlideSetCorrect(bool forceAdvance);
    void gradeCurrentSlideSetIncorrect(bool forceAdvance);
    void gradeForTextResponse();
    void gradeForChoice(int choice);
    void updateGradingViews();
    void updateGradeStatusView();

    // --- Navigation --------------------------------------------------------------------
    void goToNextFacet();
    void goToPreviousSlide();
    void goToNextSlideSet();
    void goToPreviousSlideSet();
    void togglePlayState();
    // Shows the session's statistics over the screen, or takes them down.
    void toggleStatistics();
    // Shows the overlay over the screen; autoplay stops and so does the
    // sound. Up already: only the sound stops.
    void showStatistics();
    // The overlay asks to be taken down (a click on it, half a second on).
    void hideStatistics(LKStatisticsViewController *statistics) override;
    LKStatisticsViewController *statisticsViewController() const { return m_statistics.get(); }
    bool isShowingStatisticsNow() const { return isShowingStatistics(); }

    // --- Media, preview, navigator and the note ---------------------------------------
    // The facet whose recording belongs to the current slide: a multiple-
    // choice slide's prompt, else the facet revealed last.
    LKNoteFacet *facetForAudio() const;
    // Reads the current facet's text aloud; stops reading.
    void startSpeaking();
    void stopSpeaking();
    // Opens the preview window on the slide's media, or closes it.
    void toggleQuicklookPanel();
    // The current slide's media files, rebuilt when the slide has changed.
    QList<LKSlidePreviewItem> slidePreviewItems();
    void updateSlidePreviewItems();
    MediaPreviewPanel *previewPanel() const { return m_previewPanel; }
    // Opens the navigator under its button; once.
    void showSlideNavigator();
    LKPopover *slideNavigationPopover() const { return m_slideNavigationPopover; }
    LKSlideshowNavigationTableViewController *slideshowNavigationTableViewController() const
    {
        return m_navigator.get();
    }
    // Flags or unflags the current note; nothing when it is gone.
    void changeFlagStatus();
    // Switches to the browser with the current note open for editing.
    void editNoteInCollectionView();
    bool isEditingCurrentNote() const { return m_editingCurrentNote; }

    void popoverWillShow(LKPopover *popover) override;
    void popoverDidClose(LKPopover *popover) override;
    void slideshowNavigationTableViewControllerSelectionDidChange(
        LKSlideshowNavigationTableViewController *navigator) override;

    // Keys no widget took (Responder).
    bool handleKeyPress(QKeyEvent *event) override;
    // The menu table for a command, from the current state.
    SlideshowMenuItem validateCommand(SlideshowMenuCommand command) const;

    // Places the grading row and badge for the animation clock's time; a
    // timer calls it while they move on a running clock.
    void advanceAnimations();
    // The grading row's resting place is reached (no slide under way).
    bool gradingRowSettled() const { return !m_rowAnimation.running && !m_badgeAnimation.running; }

    // --- Slide controller delegate -------------------------------------------------------
    void slideControllerCurrentSlideDidChange(LKSlideController *controller) override;
    void slideControllerDidUpdateCurrentSlideSetWithGradeChange(LKSlideController *controller,
                                                                bool gradeChange) override;
    void slideControllerDidInsertSlideSetOccurrencesAtIndexes(LKSlideController *controller,
                                                              const QList<qint64> &indexes) override;

    // --- Stack data source and delegate ---------------------------------------------------
    LKSlideSetOccurrence *slideSetOccurrenceAtLocation(int location) const;
    SlideLayerManagers slideLayoutViewSlideLayerManagersForStackLocationSize(LKSlideLayoutView *view,
                                                                             int location,
                                                                             const QSizeF &size) override;
    void slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(LKSlideLayoutView *view,
                                                                           LKSlideLayerManager *manager,
                                                                           int location,
                                                                           qint64 slideIndex) override;
    void slideLayoutViewUserDidChangePreferredSlideSize(LKSlideLayoutView *view) override;
    void slideLayoutViewSelectNextFacet(LKSlideLayoutView *view) override;
    void slideLayoutViewSelectPreviousSlide(LKSlideLayoutView *view) override;
    void slideLayoutViewGradeSlideSetCorrect(LKSlideLayoutView *view) override;
    void slideLayoutViewGradeSlideSetIncorrect(LKSlideLayoutView *view) override;
    void slideLayoutViewShowPreviewForMediaAtIndex(LKSlideLayoutView *view, int index) override;

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The screen's media and statistics.
    virtual void playCurrentAudio();
    virtual void stopPlayingSound();
    virtual bool isShowingStatistics() const { return m_statisticsShown; }
    // Takes the statistics overlay down at once (nothing when it is not up).
    virtual void hideStatistics();
    virtual void showPreviewForMediaAtIndex(int index);
    // The current slide may be another: the preview's items are rebuilt.
    void currentSlideMayHaveChanged();

private:
    struct Slide
    {
        bool running = false;
        double start = 0;
        double from = 0;
        double to = 0;
    };

    Environment *environment() const;
    void makeSlideController();
    LKSlideshow *sharedSlideshow() const;
    void registerLibraryObservers();
    void removeLibraryObservers();
    void libraryWillReset();
    void handSelectionToController();
    void finishBuild();
    void saveRebuiltSlideshowOnceShown();
    void checkRebuildSave();
    // Saves the library now; a rebuilt slideshow waiting for its save is
    // saved with it.
    void saveNow();
    void dropPendingRebuildSave();
    void removeSlideLayoutView();
    void removeSetupPane();
    void addSetupPane();
    void followController();
    // anotherSlide: the session moved to another slide or set, not only to
    // the next facet of the same slide.
    void afterFollowing(bool anotherSlide = true);
    // The grading row and badge; the answer field is emptied on a set's
    // first slide only when mayEmptyAnswer.
    void updateGradingRow(bool mayEmptyAnswer);
    void layoutViews();
    // Where the statistics overlay goes: the screen less its toolbar.
    QRect statisticsFrame() const;
    void buildToolbar();
    void buildGradingRow();
    void updateToolbarButtons();
    void updateCasePath();
    void slide(Slide &animation, double to);
    double positionOf(const Slide &animation, double now) const;
    void registerActions();
    SlideshowMenuState menuState() const;
    void registerMediaActions();
    // Made from the environment's media devices on first use; null
    // without an environment.
    SoundPlayer *soundPlayer();
    SpeechSynthesizer *speechSynthesizer() const;
    LKNote *currentNoteIfExists() const;
    std::unique_ptr<LKSlideLayerManager> makeSlideLayerManager(LKSlide *slide, LKSlide *nextSlide,
                                                               const QSizeF &size, qint64 visibleFacets,
                                                               bool isRepeat);

    std::unique_ptr<LKSlideController> m_slideController;
    Environment *m_controllerEnvironment = nullptr;
    int m_facetObserver = 0;
    QList<ObjectID> m_selectedCaseIds;
    QList<ObjectID> m_selectedNoteIds;
    qint64 m_displayedIndex = 0;
    // The controller's position the stack last followed. A move tells the
    // screen twice (the facet of the new slide, then the move itself): the
    // second time finds nothing new to show and changes nothing.
    struct FollowedPosition
    {
        const LKSlideSetOccurrence *occurrence = nullptr;
        qint64 occurrenceIndex = -1;
        qint64 slideIndex = -1;
        qint64 facetIndex = -1;
        qsizetype occurrenceCount = -1;
        bool operator==(const FollowedPosition &) const = default;
    };
    FollowedPosition controllerPosition() const;
    std::optional<FollowedPosition> m_followed;
    bool m_showingSettings = false;
    bool m_visible = false;
    bool m_building = false;
    bool m_following = false;
    // The controller moved to another slide and has not yet set that
    // slide's facet: its position is half made (see makeSlideController).
    bool m_slideMoveUnderway = false;
    bool m_rebuildSavePending = false;
    double m_rebuildSaveDeadline = 0;
    QString m_gradeStatusImageName;
    AlertPresenter *m_alertPresenter = nullptr;
    Environment *m_observedEnvironment = nullptr;
    std::function<void()> m_beep;

    LKSlideshowSetupViewController *m_setup = nullptr;
    // The window may delete the view before the controller.
    QPointer<LKSlideshowBackgroundView> m_root;
    QPointer<LKSlideLayoutView> m_stack;
    QWidget *m_gradeContainer = nullptr;
    QWidget *m_gradeRow = nullptr;
    QWidget *m_textGradeView = nullptr;
    QWidget *m_choiceGradeView = nullptr;
    LKSlideshowAnswerTextField *m_answerField = nullptr;
    QPushButton *m_markCorrectButton = nullptr;
    QPushButton *m_markIncorrectButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QList<QPushButton *> m_choiceButtons;
    QLabel *m_gradeStatusView = nullptr;
    LKSlideshowCasePathControl *m_casePath = nullptr;
    LKToolbar *m_toolbar = nullptr;
    std::unique_ptr<LKStatisticsViewController> m_statistics;
    bool m_statisticsShown = false;
    QHash<QString, QPushButton *> m_toolbarButtons;
    QLabel *m_countLabel = nullptr;
    QTimer *m_animationTimer = nullptr;
    Slide m_rowAnimation;
    Slide m_badgeAnimation;
    bool m_rowPlaced = false;

    std::unique_ptr<SoundPlayer> m_soundPlayer;
    // Made on first use, also by the menus' validation.
    mutable std::unique_ptr<SpeechSynthesizer> m_speechSynthesizer;
    QList<LKSlidePreviewItem> m_slidePreviewItems;
    bool m_slidePreviewItemsNeedUpdate = true;
    QPointer<MediaPreviewPanel> m_previewPanel;
    QPointer<LKPopover> m_slideNavigationPopover;
    std::unique_ptr<LKSlideshowNavigationTableViewController> m_navigator;
    LKSlideshowScreenHost *m_host = nullptr;
    bool m_editingCurrentNote = false;
};

} // namespace lk
