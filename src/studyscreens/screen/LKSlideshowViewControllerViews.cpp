// The slideshow screen's views: the layout of the stack, the grading strip,
// the toolbar and the badge; the grading row's slide; and the stack's data
// source.

#include "studyscreens/screen/LKSlideshowViewController.h"

#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "study/controller/LKSlideController.h"
#include "study/slideshow/LKSlide.h"
#include "study/slideshow/LKSlideFacet.h"
#include "study/slideshow/LKSlideSet.h"
#include "study/slideshow/LKSlideSetOccurrence.h"
#include "study/slideshow/LKSlideshow.h"
#include "studyscreens/screen/GradingRowState.h"
#include "studyscreens/screen/LKSlideshowAnswerTextField.h"
#include "studyscreens/screen/LKSlideshowBackgroundView.h"
#include "studyscreens/screen/LKSlideshowCasePathControl.h"
#include "studyscreens/screen/SlideViewSizeSetting.h"
#include "studyscreens/screen/SlideshowImages.h"
#include "studyscreens/stack/SlideRenderQueue.h"
#include "ui/kit/LKToolbar.h"
#include "ui/kit/layers/LKAnimationClock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>

#include <algorithm>

namespace lk {

namespace {

// The widest the row gets, in pixels; layoutViews() narrows it in smaller windows.
constexpr int GradeRowWidth = 540;
constexpr int GradeRowHeight = 36;

QPushButton *makeButton(const QString &name, const QString &title, QWidget *parent = nullptr)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    // A click must not take the keyboard focus away from the screen or from the answer field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

bool shiftHeld()
{
    // Asks the window system for the keys held now. keyboardModifiers() would give the state as of
    // the last event Qt received, and the click handlers that call this have no event of their own
    // to read.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

} // namespace

// Builds all the widgets first and lays them out last, because layoutViews() uses most of them
// without a null test. A widget added to that layout must be created before the call at the end.
QWidget *LKSlideshowViewController::loadView()
{
    m_root = new LKSlideshowBackgroundView;
    m_root->setObjectName(QStringLiteral("slideshowView"));
    // The root can hold the focus itself, which lets the answer field hand it back after an
    // answer.
    m_root->setFocusPolicy(Qt::StrongFocus);
    // Resizes of the root arrive in eventFilter(), which lays the children out again.
    m_root->installEventFilter(this);
    m_root->setMinimumSize(480, 320);

    // Sibling order is the z order: stack, grading strip, toolbar, badge
    // (the setup pane goes in under the toolbar when shown).
    m_stack = new LKSlideLayoutView(*environment(), m_root);
    m_stack->setObjectName(QStringLiteral("slideLayoutView"));
    m_stack->setFocusPolicy(Qt::NoFocus);
    // The screen's backdrop shows around the slides.
    m_stack->setFrameShape(QFrame::NoFrame);
    m_stack->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    m_stack->viewport()->setAutoFillBackground(false);
    m_stack->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stack holds no slides of its own: it asks this controller for the layer managers and
    // reports the user's gestures back to it.
    m_stack->setDataSource(this);
    m_stack->setDelegate(this);
    m_stack->hide();

    m_casePath = new LKSlideshowCasePathControl(m_root);
    m_countLabel = new QLabel(m_root);
    m_countLabel->setObjectName(QStringLiteral("slideSetCountLabel"));
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countLabel->setStyleSheet(QStringLiteral("color: rgb(170,170,170);"));
    // Opens the navigator of the session's notes, beside the count.
    auto *navigation = makeButton(QStringLiteral("navigationButton"), QStringLiteral("\u2630"), m_root);
    navigation->setFlat(true);
    navigation->setToolTip(tr("Go to Note"));
    navigation->setStyleSheet(QStringLiteral("QPushButton { color: rgb(200,200,200); border: none; }"
                                             "QPushButton:disabled { color: rgb(90,90,90); }"));
    connect(navigation, &QPushButton::clicked, this, [this] { showSlideNavigator(); });
    // Kept in the same map as the bar's buttons although it sits on the root, so that
    // toolbarButton() finds it for enabling, for layout and as the navigator's anchor.
    m_toolbarButtons.insert(navigation->objectName(), navigation);

    buildGradingRow();
    buildToolbar();

    m_gradeStatusView = new QLabel(m_root);
    m_gradeStatusView->setObjectName(QStringLiteral("gradeStatusView"));
    m_gradeStatusView->setFixedSize(44, 36);

    m_animationTimer = new QTimer(this);
    // Roughly 60 ticks a second. The ticks just redraw: positions come from the clock, so a late
    // tick makes a coarser step but not a longer slide. slide() starts the timer and
    // advanceAnimations() stops it.
    m_animationTimer->setInterval(16);
    connect(m_animationTimer, &QTimer::timeout, this, [this] { advanceAnimations(); });

    m_showingSettings = false;
    m_visible = false;
    layoutViews();
    return m_root;
}

// The row is a child of a fixed container, and Qt clips a child to its parent. Moving the row down
// by the container's height therefore makes it vanish without hiding it. Inside the row two views
// lie over each other, one for typed answers and one for choices; updateGradingRow() shows one of
// them.
void LKSlideshowViewController::buildGradingRow()
{
    m_gradeContainer = new QWidget(m_root);
    m_gradeContainer->setObjectName(QStringLiteral("gradeControlsContainerView"));
    m_gradeContainer->setAttribute(Qt::WA_TranslucentBackground);

    m_gradeRow = new QWidget(m_gradeContainer);
    m_gradeRow->setObjectName(QStringLiteral("gradeControlsView"));
    m_gradeRow->setAutoFillBackground(true);
    QPalette palette = m_gradeRow->palette();
    // An alpha of 230 out of 255 leaves the row about 90 percent opaque, so the slide beneath
    // shows through faintly.
    palette.setColor(QPalette::Window, QColor(28, 28, 28, 230));
    m_gradeRow->setPalette(palette);

    m_textGradeView = new QWidget(m_gradeRow);
    m_textGradeView->setObjectName(QStringLiteral("textGradeView"));
    auto *text = new QHBoxLayout(m_textGradeView);
    text->setContentsMargins(8, 4, 8, 4);
    m_answerField = new LKSlideshowAnswerTextField(m_textGradeView);
    m_answerField->setMinimumWidth(220);
    // Grades first and then moves the focus to the root, so that the keys that follow go to the
    // screen and are not typed into the field.
    connect(m_answerField, &LKSlideshowAnswerTextField::answerEntered, this, [this] {
        gradeForTextResponse();
        if (m_root)
            m_root->setFocus(Qt::OtherFocusReason);
    });
    // These buttons start without a parent; adding them to the layout below makes m_textGradeView
    // their parent and owner.
    m_markCorrectButton = makeButton(QStringLiteral("markCorrectButton"), tr("\u2713 Correct"));
    m_markIncorrectButton = makeButton(QStringLiteral("markIncorrectButton"), tr("\u2717 Incorrect"));
    m_skipButton = makeButton(QStringLiteral("skipSlideSetButton"), tr("Skip"));
    // Shift is read at the moment of the click and handed on to the grading method, as it is for
    // the stack's own grading gestures.
    connect(m_markCorrectButton, &QPushButton::clicked, this,
            [this] { gradeCurrentSlideSetCorrect(shiftHeld()); });
    connect(m_markIncorrectButton, &QPushButton::clicked, this,
            [this] { gradeCurrentSlideSetIncorrect(shiftHeld()); });
    connect(m_skipButton, &QPushButton::clicked, this, [this] { goToNextSlideSet(); });
    // The stretch of 1 gives the field all the spare width, and it widens again when buttons
    // beside it are hidden.
    text->addWidget(m_answerField, 1);
    text->addWidget(m_markCorrectButton);
    text->addWidget(m_markIncorrectButton);
    text->addWidget(m_skipButton);
    m_skipButton->hide();

    m_choiceGradeView = new QWidget(m_gradeRow);
    m_choiceGradeView->setObjectName(QStringLiteral("multipleChoiceGradeView"));
    auto *choices = new QHBoxLayout(m_choiceGradeView);
    choices->setContentsMargins(8, 4, 8, 4);
    choices->addStretch(1);
    // The position in this string is the choice's number. For i = 2 the button is named
    // cChoiceButton, reads "C", carries tag 2 and calls gradeForChoice(2). The loop's bound must
    // match the string's length.
    const QString letters = QStringLiteral("ABCDE");
    for (int i = 0; i < 5; ++i) {
        QPushButton *button =
            makeButton(QStringLiteral("%1ChoiceButton").arg(letters.at(i).toLower()), QString(letters.at(i)));
        button->setProperty("tag", i);
        button->setFixedWidth(56);
        connect(button, &QPushButton::clicked, this, [this, i] { gradeForChoice(i); });
        choices->addWidget(button);
        // Appended in the order of the letters, so that the list index is the choice index.
        // updateGradingRow() and choiceButton() rely on that.
        m_choiceButtons.append(button);
    }
    choices->addStretch(1);
    m_choiceGradeView->hide();
}

// Works in two passes: the first makes the buttons and files them by name, the second arranges
// them on the bar by looking those names up. A new button needs an entry in both.
void LKSlideshowViewController::buildToolbar()
{
    m_toolbar = new LKToolbar(m_root);
    m_toolbar->setObjectName(QStringLiteral("slideshowToolbar"));
    m_toolbar->setImage(slideshowImage(QStringLiteral("SSSlideshowToolbarBackground")));
    m_toolbar->setShowsLabels(false);
    m_toolbar->setTextColor(QColor(Qt::lightGray));
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    // 85 percent of the application's font: 10 points become 8.5.
    font.setPointSizeF(QGuiApplication::font().pointSizeF() * 0.85);
    m_toolbar->setFont(font);
    m_toolbar->setVerticalOffset(0);
    m_toolbar->setBarItemPadding(15);
    m_toolbar->setEdgePaddingLeft(30);
    m_toolbar->setEdgePaddingRight(30);

    struct Entry
    {
        const char *name;
        QString title;
        std::function<void()> action;
    };
    const QList<Entry> buttons = {
        {"newSlideshowButton", tr("New Show"), [this] { rebuildSlideshow(); }},
        {"playAudioButton", tr("Play Audio"), [this] { playCurrentAudio(); }},
        {"previousNoteButton", tr("Prev Note"), [this] { goToPreviousSlideSet(); }},
        {"previousFacetButton", tr("Prev Slide"), [this] { goToPreviousSlide(); }},
        {"playButton", tr("Play"), [this] { togglePlayState(); }},
        {"nextFacetButton", tr("Next Facet"), [this] { goToNextFacet(); }},
        {"nextNoteButton", tr("Next Note"), [this] { goToNextSlideSet(); }},
        {"flagButton", tr("Flag"), [this] { changeFlagStatus(); }},
        {"quicklookButton", tr("QuickLook"), [this] { toggleQuicklookPanel(); }},
        {"editNoteButton", tr("Edit"), [this] { editNoteInCollectionView(); }},
        {"statisticsButton", tr("Statistics"), [this] { toggleStatistics(); }},
    };
    for (const Entry &entry : buttons) {
        QPushButton *button = makeButton(QString::fromLatin1(entry.name), entry.title);
        button->setFlat(true);
        // A style sheet colours both states, so a disabled button stays readable on the dark bar.
        button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(215,215,215); padding: 4px 8px; }"
                                             "QPushButton:disabled { color: rgb(110,110,110); }"));
        button->setFont(font);
        // The bar lays its items out at their own sizes; Play takes the
        // room of "Pause", which it reads while a show plays.
        button->resize(button->sizeHint());
        if (button->objectName() == QLatin1String("playButton")) {
            button->setText(tr("Pause"));
            // expandedTo() takes the larger value of each dimension, so the button fits both
            // titles. The text is then put back, and later changes of title need no new layout.
            button->resize(button->sizeHint().expandedTo(button->size()));
            button->setText(entry.title);
        }
        if (entry.action)
            connect(button, &QPushButton::clicked, this, entry.action);
        else
            button->setEnabled(false); // the screen's media and statistics attach here
        // The object name is the key. updateToolbarButtons() and the item lookup below use the
        // same strings, and a name that differs simply finds nothing.
        m_toolbarButtons.insert(button->objectName(), button);
    }
    auto *fixedSpace = new QWidget;
    fixedSpace->setObjectName(QStringLiteral("leftFixedSpaceView"));
    fixedSpace->setFixedSize(90, 10);
    // Must run after the loop that fills the map. An unknown name yields a null view, which is
    // what space() passes on purpose, so a misspelt name leaves a gap and no error.
    auto item = [this](const char *name, const QString &title) {
        return LKToolbarItem::withViewAndTitle(m_toolbarButtons.value(QString::fromLatin1(name)), title);
    };
    auto space = [] { return LKToolbarItem::withViewAndTitle(nullptr, {}); };
    // The order here is the order on the bar; the order of the table above has no effect on it.
    // Repeated spaces widen the gap between groups.
    m_toolbar->setBarItems(
        {item("newSlideshowButton", tr("New Show")), space(), item("playAudioButton", tr("Play Audio")),
         space(), LKToolbarItem::withViewAndTitle(fixedSpace, {}), space(),
         item("previousNoteButton", tr("Prev Note")), item("previousFacetButton", tr("Prev Slide")),
         item("playButton", tr("Play")), item("nextFacetButton", tr("Next Facet")),
         item("nextNoteButton", tr("Next Note")), space(), space(), space(), item("flagButton", tr("Flag")),
         item("quicklookButton", tr("QuickLook")), item("editNoteButton", tr("Edit")),
         item("statisticsButton", tr("Statistics"))});
}

// Null for an unknown name, and for any name before loadView() has filled the map; callers test
// for it.
QPushButton *LKSlideshowViewController::toolbarButton(const QString &name) const
{
    return m_toolbarButtons.value(name);
}

QPushButton *LKSlideshowViewController::choiceButton(int index) const
{
    // Null outside the range of the list, which also covers an empty list before the view is
    // loaded.
    return index >= 0 && index < m_choiceButtons.size() ? m_choiceButtons.at(index) : nullptr;
}

// Brings the buttons and the count in line with the session, using the same validation as the menu
// commands, so that a button and its menu item agree. Call it after a change of position, grade,
// flag or play state.
void LKSlideshowViewController::updateToolbarButtons()
{
    // Before loading there are no widgets, and the count label further down is used without a null
    // test.
    if (!isViewLoaded())
        return;
    using C = SlideshowMenuCommand;
    const struct
    {
        const char *name;
        C command;
    } rows[] = {
        {"newSlideshowButton", C::BeginStandardSlideshow},
        {"previousNoteButton", C::GoToPreviousSlideSet},
        {"previousFacetButton", C::GoToPreviousSlide},
        {"playButton", C::TogglePlayState},
        {"nextFacetButton", C::GoToNextFacet},
        {"nextNoteButton", C::GoToNextSlideSet},
    };
    // One reading of the state for every button.
    const SlideshowMenuState state = menuState();
    for (const auto &row : rows) {
        const SlideshowMenuItem answer = validateSlideshowMenuItem(row.command, state);
        if (QPushButton *button = toolbarButton(QString::fromLatin1(row.name))) {
            button->setEnabled(answer.enabled);
            // Some commands change their title with the state, such as the play button; an empty
            // title leaves the present text alone.
            if (!answer.title.isEmpty())
                button->setText(answer.title);
        }
    }
    if (QPushButton *button = toolbarButton(QStringLiteral("statisticsButton")))
        button->setEnabled(validateSlideshowMenuItem(C::ToggleStatistics, state).enabled);
    // Enabled only; their titles stay the bar's short ones.
    const struct
    {
        const char *name;
        C command;
    } media[] = {
        {"playAudioButton", C::PlayAudio},           {"flagButton", C::ChangeFlagStatus},
        {"quicklookButton", C::TogglePreview},       {"editNoteButton", C::EditNote},
        {"navigationButton", C::ShowSlideNavigator},
    };
    for (const auto &row : media)
        if (QPushButton *button = toolbarButton(QString::fromLatin1(row.name)))
            button->setEnabled(validateSlideshowMenuItem(row.command, state).enabled);
    // Blank while the setup pane is up or a session is being built, when there is no position
    // worth counting.
    m_countLabel->setText(m_showingSettings || m_building ? QString() : slideSetCountString());
}

bool LKSlideshowViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed. It still goes on to the base class, whose answer is returned, so
    // the root handles its resize as usual.
    if (watched == m_root && event->type() == QEvent::Resize)
        layoutViews();
    return LKViewController::eventFilter(watched, event);
}

// Places everything from the root's present size and keeps no state of its own, so it can be
// called at any time once the view is built. The grading row gets just its size here; its position
// belongs to advanceAnimations().
void LKSlideshowViewController::layoutViews()
{
    if (!m_root)
        return;
    const QRect bounds = m_root->rect();
    const int w = bounds.width();
    const int h = bounds.height();
    m_toolbar->setGeometry(0, h - ToolbarHeight, w, ToolbarHeight);
    // The stack reaches down to the toolbar, so the grading strip lies over its lower edge.
    // Sliding the row in or out never resizes the slides.
    m_stack->setGeometry(0, 0, w, std::max(0, h - ToolbarHeight));
    const int stripY = h - ToolbarHeight - GradingStripHeight;
    // At most 540 wide, with 20 free on either side, but not below 200. A window of 1000 gives 540
    // and one of 480 gives 440.
    const int rowWidth = std::min(GradeRowWidth, std::max(200, w - 40));
    m_gradeContainer->setGeometry((w - rowWidth) / 2, stripY, rowWidth, GradingStripHeight);
    m_gradeRow->resize(rowWidth, GradeRowHeight);
    m_textGradeView->setGeometry(m_gradeRow->rect());
    m_choiceGradeView->setGeometry(m_gradeRow->rect());
    // The case path reaches up to 30 points before the grading row.
    m_casePath->setGeometry(20, stripY + 10, std::max(0, m_gradeContainer->x() - 30 - 20), 24);
    // QRect::right() is the last pixel inside, so at a width of 1000 it is 230 + 540 - 1 = 769.
    // The label starts at 799 and is 1000 - 769 - 86 = 145 wide, ending at 944, just before the
    // navigator button at 950.
    m_countLabel->setGeometry(m_gradeContainer->geometry().right() + 30, stripY + 10,
                              std::max(0, w - m_gradeContainer->geometry().right() - 86), 24);
    if (QPushButton *navigation = toolbarButton(QStringLiteral("navigationButton")))
        navigation->setGeometry(w - 50, stripY + 8, 28, 28);
    // The statistics follow the window while they are up.
    if (m_statisticsShown && m_statistics)
        m_statistics->view()->setGeometry(statisticsFrame());
    // Laid out once its view is loaded; asking isViewLoaded() first keeps a mere resize from
    // loading the pane.
    if (QWidget *pane = m_setup->isViewLoaded() ? m_setup->view() : nullptr) {
        const QSize size = pane->sizeHint().expandedTo(pane->minimumSize());
        // Centred in the space above the toolbar, but at least 10 from the top. With 400 of height
        // free, a pane 390 high would start at 5 and is put at 10.
        pane->setGeometry((w - size.width()) / 2, std::max(10, (h - ToolbarHeight - size.height()) / 2),
                          size.width(), size.height());
    }
    // The row and the badge are centred by their own move() calls, so a new width reaches them
    // through this step even when nothing is sliding.
    advanceAnimations();
}

// Safe to call repeatedly: the pane is attached to the root the first time and afterwards just
// refreshed and shown.
void LKSlideshowViewController::addSetupPane()
{
    QWidget *pane = m_setup->view();
    if (pane->parentWidget() != m_root) {
        // Parent first, then stacking, since stackUnder() works between siblings. setParent() also
        // hides the widget, so the show() below is needed even for a pane that was visible.
        pane->setParent(m_root);
        pane->stackUnder(m_toolbar);
    }
    // Refreshed before it is shown, so that old settings do not appear, and before layoutViews()
    // measures it.
    m_setup->refreshFromSlideshow();
    pane->show();
    layoutViews();
}

void LKSlideshowViewController::removeSetupPane()
{
    // Hidden, not deleted: it stays a child of the root and addSetupPane() shows the same widget
    // again.
    if (m_setup->isViewLoaded())
        m_setup->view()->hide();
}

// --- Grading row -----------------------------------------------------------------------

void LKSlideshowViewController::updateGradingViews()
{
    // True permits the answer to be emptied, which suits a real change of slide or state.
    updateGradingRow(true);
}

// Collects the session's state into a plain input, lets gradingRowState() decide, and applies the
// answer to the widgets. Pass false for a refresh that must not lose what the user has typed so
// far.
void LKSlideshowViewController::updateGradingRow(bool mayEmptyAnswer)
{
    if (!isViewLoaded())
        return;
    GradingRowInput input;
    input.setupPaneShown = m_showingSettings;
    // Without a controller the input keeps its default values, so the row still gets a defined
    // state.
    if (m_slideController) {
        LKSlideshow *show = m_slideController->slideshow();
        // A slideshow that has lost its context is not asked for its quiz setting and counts as no
        // multiple choice.
        input.multipleChoice = show && show->managedObjectContext() && show->multipleChoiceQuiz();
        input.slideInSetIndex = m_slideController->slideInSetIndex();
        input.canAcceptTextEntry = m_slideController->canAcceptTextEntry();
        if (LKSlideSet *set = m_slideController->currentSlideSet()) {
            input.hasBeenRescheduled = set->hasBeenRescheduled();
            input.grade = set->grade();
        }
        input.numberOfChoices = numberOfChoices();
    }
    const GradingRowState state = gradingRowState(input);
    // The target is an offset within the strip: 0 is in place, and the full strip height lies
    // below the container's lower edge, where the row is clipped away.
    slide(m_rowAnimation, state.rowShown ? 0 : GradingStripHeight);
    m_choiceGradeView->setVisible(state.multipleChoiceView);
    m_textGradeView->setVisible(!state.multipleChoiceView);
    // With 3 choices shown, the buttons 0 to 2, A to C, are visible and D and E are hidden.
    for (int i = 0; i < m_choiceButtons.size(); ++i)
        m_choiceButtons[i]->setVisible(i < state.choiceButtonsShown);
    if (!state.multipleChoiceView) {
        // Both must agree: the state asks for an empty field and the caller allows it.
        if (state.clearAnswer && mayEmptyAnswer)
            m_answerField->clear();
        m_answerField->setPlaceholderText(state.placeholder);
        m_answerField->setEnabled(input.canAcceptTextEntry);
    }
    m_markCorrectButton->setVisible(state.gradeButtonsShown);
    m_markIncorrectButton->setVisible(state.gradeButtonsShown);
    m_skipButton->setVisible(state.skipButtonShown);
    updateCasePath();
    // This also ends in updateToolbarButtons(), so a call to updateGradingRow() refreshes the bar
    // and the count as well.
    updateGradeStatusView();
}

void LKSlideshowViewController::updateGradeStatusView()
{
    if (!isViewLoaded())
        return;
    // 0 is the grade used when there is no current set.
    int grade = 0;
    if (LKSlideSet *set = m_slideController ? m_slideController->currentSlideSet() : nullptr)
        grade = set->grade();
    // Just the two fields that matter for the badge are filled in. The rest keep their defaults,
    // so nothing but the badge part of the resulting state may be used here.
    GradingRowInput input;
    input.setupPaneShown = m_showingSettings;
    input.grade = grade;
    const GradingRowState state = gradingRowState(input);
    // The image is set again just when its name changes, as this runs on every update of the
    // grading row.
    if (state.badgeImage != m_gradeStatusImageName) {
        m_gradeStatusImageName = state.badgeImage;
        m_gradeStatusView->setPixmap(slideshowImage(m_gradeStatusImageName));
    }
    // Shown, the badge sits one pixel above the root's top edge; hidden, it is moved up by its
    // full height, 36, and lies outside the root.
    slide(m_badgeAnimation, state.badgeShown ? -1 : -m_gradeStatusView->height());
    updateToolbarButtons();
}

void LKSlideshowViewController::updateCasePath()
{
    // With the setup pane up the set counts as absent, so the path is built for a null note and
    // not for the one behind the pane.
    LKSlideSet *set =
        m_slideController && !m_showingSettings ? m_slideController->currentSlideSet() : nullptr;
    m_casePath->setComponents(LKSlideshowCasePathControl::pathForNote(set ? set->note() : nullptr));
}

// Sends the row or the badge towards a new resting place, starting from wherever it is now. If it
// has moved from 0 to 15 on its way to 40 and is sent back to 0, it starts at 15 and does not
// jump.
void LKSlideshowViewController::slide(Slide &animation, double to)
{
    Environment *env = environment();
    const double now = env ? LKAnimationClock::of(*env).time() : 0;
    // Puts both at rest in their hidden places on the first call, whichever of the two was passed.
    // The parameter refers to one of these members, so the lines below already see the new values,
    // and a first target in view slides in from there.
    if (!m_rowPlaced) {
        // The first placement is not animated.
        m_rowAnimation = {false, now, GradingStripHeight, GradingStripHeight};
        m_badgeAnimation = {false, now, -double(m_gradeStatusView->height()),
                            -double(m_gradeStatusView->height())};
        m_rowPlaced = true;
    }
    const double from = positionOf(animation, now);
    // Positions are drawn on whole pixels, so less than half a pixel counts as equal. Here the
    // target is unchanged and has been reached.
    if (std::abs(to - animation.to) < 0.5 && std::abs(from - to) < 0.5)
        return;
    // The grading views are updated often. Starting again at each update would reset the start
    // time and hold the slide back.
    if (std::abs(to - animation.to) < 0.5)
        return; // already on its way there
    animation = {true, now, from, to};
    // Draws the first frame at once. It may also clear the running flag, which is why the flag is
    // tested after this call and before the timer is started.
    advanceAnimations();
    if (animation.running && m_animationTimer && !m_animationTimer->isActive())
        m_animationTimer->start();
}

// Where the animation stands at a given time, without changing it. At rest that is its target.
double LKSlideshowViewController::positionOf(const Slide &animation, double now) const
{
    if (!animation.running)
        return animation.to;
    // The share of the duration that has passed, held between 0 and 1, so a late reading gives the
    // target and not a point beyond it.
    const double t = std::clamp((now - animation.start) / GradingRowSlideDuration, 0.0, 1.0);
    // Slow at both ends and fast in the middle: t = 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives
    // 0.875. Both halves meet at 0.5, so there is no jump.
    const double eased = t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
    return animation.from + (animation.to - animation.from) * eased;
}

// Called by the timer, by slide() and by layoutViews(). It moves both widgets to their places for
// the present time, so a call in between does no harm and does not speed the slide up.
void LKSlideshowViewController::advanceAnimations()
{
    if (!m_root)
        return;
    Environment *env = environment();
    const double now = env ? LKAnimationClock::of(*env).time() : 0;
    const double rowY = positionOf(m_rowAnimation, now);
    const double badgeY = positionOf(m_badgeAnimation, now);
    for (Slide *animation : {&m_rowAnimation, &m_badgeAnimation}) {
        // Once the flag is cleared, positionOf() returns the target itself, the same value as at t
        // = 1.
        if (animation->running && now - animation->start >= GradingRowSlideDuration)
            animation->running = false;
    }
    // The offset is added to the margin that centres the 36-pixel row in its strip, so an offset
    // of 0 means centred.
    m_gradeRow->move((m_gradeContainer->width() - m_gradeRow->width()) / 2,
                     int(std::lround(rowY + (GradingStripHeight - GradeRowHeight) / 2.0)));
    m_gradeStatusView->move((m_root->width() - m_gradeStatusView->width()) / 2, int(std::lround(badgeY)));
    // Without this the timer would go on ticking after the last frame; slide() starts it again
    // when needed.
    if (gradingRowSettled() && m_animationTimer)
        m_animationTimer->stop();
}

// --- Stack data source and delegate -----------------------------------------------------------

LKSlideSetOccurrence *LKSlideshowViewController::slideSetOccurrenceAtLocation(int location) const
{
    if (!m_slideController)
        return nullptr;
    // A location counts from the current occurrence: 0 is the current one, -1 the one before. With
    // the current index 4, location 2 asks for occurrence 6. Beyond either end of the session the
    // null test below applies.
    const qint64 index = m_slideController->slideSetOccurrenceIndex() + location;
    LKSlideSetOccurrence *occurrence = m_slideController->slideSetOccurrenceAtIndex(index);
    // One that a merge deleted reads as absent.
    if (!occurrence || occurrence->isDeleted() || !occurrence->managedObjectContext() ||
        !occurrence->slideSet())
        return nullptr;
    return occurrence;
}

// Prepares the manager for one slide of a set. It needs an environment, as the reference below is
// taken without a test. nextSlide is null for the last slide of the set.
std::unique_ptr<LKSlideLayerManager>
LKSlideshowViewController::makeSlideLayerManager(LKSlide *slide, LKSlide *nextSlide, const QSizeF &size,
                                                 qint64 visibleFacets, bool isRepeat)
{
    Environment &env = *environment();
    auto manager = std::make_unique<LKSlideLayerManager>(env, SlideRenderQueue::of(env));
    // Rounded to whole pixels: a width of 612.6 becomes 613.
    manager->setLayerBounds(QRectF(0, 0, std::round(float(size.width())), std::round(float(size.height()))));
    manager->setSlideFacets(LKSlideFacet::makeSlideFacetsForSlide(slide));
    manager->setNumberOfVisibleFacets(visibleFacets);
    manager->setSlideLayoutView(m_stack);
    manager->setIsRepeat(isRepeat);
    QString role;
    if (nextSlide) {
        const QList<LKNoteFacet *> facets = nextSlide->orderedNoteFacets();
        // The title comes from the next slide's first facet. A slide without facets or a facet
        // without a role leaves it empty.
        if (!facets.isEmpty() && facets.first()->noteFacetRole()) {
            role = facets.first()->noteFacetRole()->localizedLowercaseTitle();
            if (!role.isEmpty())
                role[0] = role[0].toUpper();
        }
    }
    manager->setFirstRoleOfNextSlide(role);
    return manager;
}

// Gives the stack one manager for each slide of the set at that location, in slide order, and
// hands over their ownership. An empty result means that there is nothing to show there.
SlideLayerManagers LKSlideshowViewController::slideLayoutViewSlideLayerManagersForStackLocationSize(
    LKSlideLayoutView *, int location, const QSizeF &size)
{
    SlideLayerManagers managers;
    LKSlideSetOccurrence *occurrence = slideSetOccurrenceAtLocation(location);
    if (!occurrence)
        return managers;
    const QList<LKSlide *> slides = occurrence->slideSet()->orderedSlides();
    // The controller is not tested again, because slideSetOccurrenceAtLocation() returns null
    // without one.
    const qint64 occurrenceIndex = m_slideController->slideSetOccurrenceIndex() + location;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        // Looks ahead within this set alone; the first slide of the following set is not
        // announced.
        LKSlide *next = i + 1 < slides.size() ? slides.at(i + 1) : nullptr;
        // Asked with both the slide's and the occurrence's index, since what has been revealed can
        // differ between occurrences.
        const qint64 visible = m_slideController->numberOfVisibleFacetsOnSlideAtIndex(i, occurrenceIndex);
        auto manager = makeSlideLayerManager(slides.at(i), next, size, visible, occurrence->isRepeat());
        manager->setHasBeenGraded(occurrence->hasBeenGraded());
        managers.push_back(std::move(manager));
    }
    return managers;
}

// Updates an existing manager in place with new facets and the graded mark. The bounds, the number
// of visible facets and the next slide's title are left as makeSlideLayerManager() set them.
void LKSlideshowViewController::slideLayoutViewRefreshSlideLayerManagerForStackLocationSlideIndex(
    LKSlideLayoutView *, LKSlideLayerManager *manager, int location, qint64 slideIndex)
{
    LKSlideSetOccurrence *occurrence = slideSetOccurrenceAtLocation(location);
    if (!occurrence || !manager)
        return;
    const QList<LKSlide *> slides = occurrence->slideSet()->orderedSlides();
    // The set may have fewer slides by now than when the stack was filled; at() must not be called
    // with an index outside the list.
    if (slideIndex < 0 || slideIndex >= slides.size())
        return;
    manager->setSlideFacets(LKSlideFacet::makeSlideFacetsForSlide(slides.at(slideIndex)));
    manager->setHasBeenGraded(occurrence->hasBeenGraded());
}

void LKSlideshowViewController::slideLayoutViewUserDidChangePreferredSlideSize(LKSlideLayoutView *view)
{
    Environment *env = environment();
    if (!env)
        return;
    // Stored as text through SlideViewSizeSetting, whose key and format any reader of the setting
    // has to use too.
    env->userDefaults().setObject(SlideViewSizeSetting::toString(view->preferredSlideSize()),
                                  SlideViewSizeSetting::Key);
    // Written out at once, so the chosen size does not wait for a later save.
    env->userDefaults().synchronize();
}

// The stack's gestures run the same methods as the toolbar buttons, so both follow the same rules.
void LKSlideshowViewController::slideLayoutViewSelectNextFacet(LKSlideLayoutView *)
{
    goToNextFacet();
}

void LKSlideshowViewController::slideLayoutViewSelectPreviousSlide(LKSlideLayoutView *)
{
    goToPreviousSlide();
}

void LKSlideshowViewController::slideLayoutViewGradeSlideSetCorrect(LKSlideLayoutView *)
{
    // The stack passes no modifiers, so Shift is read here, as for the Correct button.
    gradeCurrentSlideSetCorrect(shiftHeld());
}

void LKSlideshowViewController::slideLayoutViewGradeSlideSetIncorrect(LKSlideLayoutView *)
{
    gradeCurrentSlideSetIncorrect(shiftHeld());
}

void LKSlideshowViewController::slideLayoutViewShowPreviewForMediaAtIndex(LKSlideLayoutView *, int index)
{
    showPreviewForMediaAtIndex(index);
}

} // namespace lk
