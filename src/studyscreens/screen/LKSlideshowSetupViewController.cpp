#include "studyscreens/screen/LKSlideshowSetupViewController.h"

#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/UndoRegistrationPause.h"
#include "ui/kit/LKBackgroundView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace lk {

LKSlideshowSetupViewController::LKSlideshowSetupViewController(QObject *parent) : LKViewController(parent) {}

LKSlideshowSetupViewController::~LKSlideshowSetupViewController() = default;

LKSlideshow *LKSlideshowSetupViewController::slideshow() const
{
    LKLibrary *lib = library();
    LKManagedObjectContext *context = lib ? lib->managedObjectContext() : nullptr;
    return context ? LKSlideshow::sharedSlideshowInManagedObjectContext(context) : nullptr;
}

QWidget *LKSlideshowSetupViewController::loadView()
{
    m_background = new LKBackgroundView;
    m_background->setObjectName(QStringLiteral("slideshowSetupPane"));
    m_background->setColor(QColor(30, 30, 30, 225));
    m_background->setAutoFillBackground(false);
    m_background->setMinimumSize(440, 380);
    QPalette palette = m_background->palette();
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Text, QColor(20, 20, 20));
    m_background->setPalette(palette);

    auto *layout = new QVBoxLayout(m_background);
    layout->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(tr("New Slideshow"), m_background);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    layout->addWidget(title);

    layout->addWidget(makeBasicOptions());
    layout->addWidget(makeAdvancedOptions());
    m_advanced->hide();
    layout->addStretch(1);
    layout->addLayout(makeButtons());

    refreshFromSlideshow();
    return m_background;
}

QWidget *LKSlideshowSetupViewController::makeBasicOptions()
{
    m_basic = new QWidget(m_background);
    m_basic->setObjectName(QStringLiteral("basicOptionsView"));
    auto *basic = new QFormLayout(m_basic);
    addComboBox(m_basic, basic, LKSlideshow::NoteSourceKey, tr("Notes from:"),
                {{tr("All notes"), 0},
                 {tr("Selected stacks"), 1},
                 {tr("Selected notes"), 2},
                 {tr("Wrongly answered in selected stacks"), 3}});
    addComboBox(m_basic, basic, LKSlideshow::NoteOrderKey, tr("Order:"),
                {{tr("Random"), 0},
                 {tr("Stack order"), 1},
                 {tr("Soonest due first"), 2},
                 {tr("Latest due first"), 3},
                 {tr("Best remembered first"), 4},
                 {tr("Least remembered first"), 5},
                 {tr("Most missed first"), 6}});
    addCheckBox(m_basic, basic, LKSlideshow::LimitNotesKey, tr("Limit the number of notes"));
    auto *maximum = new QSpinBox(m_basic);
    maximum->setObjectName(LKSlideshow::MaximumNotesKey);
    maximum->setRange(1, 100000);
    connect(maximum, &QSpinBox::valueChanged, this,
            [this](int value) { write(LKSlideshow::MaximumNotesKey, value); });
    m_controls.insert(LKSlideshow::MaximumNotesKey, maximum);
    basic->addRow(tr("At most:"), maximum);
    addCheckBox(m_basic, basic, LKSlideshow::OnlyDueNotesKey, tr("Only notes that are due"));
    addCheckBox(m_basic, basic, LKSlideshow::MultipleChoiceQuizKey, tr("Multiple choice"));
    return m_basic;
}

QWidget *LKSlideshowSetupViewController::makeAdvancedOptions()
{
    m_advanced = new QWidget(m_background);
    m_advanced->setObjectName(QStringLiteral("advancedOptionsView"));
    auto *advanced = new QFormLayout(m_advanced);
    addComboBox(m_advanced, advanced, LKSlideshow::PromptSelectionModeKey, tr("Prompt with:"),
                {{tr("A random facet"), -1},
                 {tr("The first facet"), 0},
                 {tr("The second facet"), 1},
                 {tr("The third facet"), 2}});
    addComboBox(m_advanced, advanced, LKSlideshow::ResponseSelectionModeKey, tr("Respond with:"),
                {{tr("Every other facet"), -1},
                 {tr("The first facet"), 0},
                 {tr("The second facet"), 1},
                 {tr("The third facet"), 2}});
    addCheckBox(m_advanced, advanced, LKSlideshow::MergeFacetsOnSlidesKey,
                tr("Show the facets on one slide"));
    addCheckBox(m_advanced, advanced, LKSlideshow::RevealMergedFacetsIndividuallyKey,
                tr("Reveal them one by one"));
    addCheckBox(m_advanced, advanced, LKSlideshow::GroupNotesByCaseKey,
                tr("Keep each stack's notes together"));
    addCheckBox(m_advanced, advanced, LKSlideshow::AnimateTransitionsKey, tr("Animate transitions"));
    addCheckBox(m_advanced, advanced, LKSlideshow::GradingAdvancesImmediatelyKey,
                tr("Move on as soon as a note is graded"));
    addCheckBox(m_advanced, advanced, LKSlideshow::RepeatWrongNotesThroughoutKey,
                tr("Repeat wrongly answered notes soon"));
    addCheckBox(m_advanced, advanced, LKSlideshow::RepeatWrongNotesAtEndKey,
                tr("Repeat wrongly answered notes at the end"));
    return m_advanced;
}

QHBoxLayout *LKSlideshowSetupViewController::makeButtons()
{
    auto *buttons = new QHBoxLayout;
    m_advancedButton = new QPushButton(tr("Advanced"), m_background);
    m_advancedButton->setObjectName(QStringLiteral("advancedButton"));
    m_advancedButton->setCheckable(true);
    m_advancedButton->setChecked(false);
    connect(m_advancedButton, &QPushButton::toggled, this, [this] { toggleAdvancedSettings(); });
    m_startButton = new QPushButton(tr("Start"), m_background);
    m_startButton->setObjectName(QStringLiteral("startSlideshowButton"));
    m_startButton->setDefault(true);
    connect(m_startButton, &QPushButton::clicked, this, [this] { startSlideshow(); });
    buttons->addWidget(m_advancedButton);
    buttons->addStretch(1);
    buttons->addWidget(m_startButton);
    return buttons;
}

void LKSlideshowSetupViewController::addCheckBox(QWidget *pane, QFormLayout *form, const QString &key,
                                                 const QString &title)
{
    auto *box = new QCheckBox(title, pane);
    box->setObjectName(key);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { write(key, on); });
    m_controls.insert(key, box);
    form->addRow(box);
}

void LKSlideshowSetupViewController::addComboBox(QWidget *pane, QFormLayout *form, const QString &key,
                                                 const QString &title,
                                                 const QList<QPair<QString, int>> &choices)
{
    auto *combo = new QComboBox(pane);
    combo->setObjectName(key);
    for (const auto &[text, value] : choices)
        combo->addItem(text, value);
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, key, combo](int index) { write(key, combo->itemData(index)); });
    m_controls.insert(key, combo);
    form->addRow(title, combo);
}

void LKSlideshowSetupViewController::write(const QString &key, const QVariant &value)
{
    if (m_refreshing)
        return;
    LKSlideshow *show = slideshow();
    if (!show)
        return;
    UndoRegistrationPause undoOff(show->managedObjectContext());
    show->setValue(value, key);
}

void LKSlideshowSetupViewController::refreshFromSlideshow()
{
    if (!isViewLoaded())
        return;
    LKSlideshow *show = slideshow();
    m_refreshing = true;
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
        QWidget *control = it.value();
        control->setEnabled(show != nullptr);
        if (!show)
            continue;
        const QVariant value = show->valueForKey(it.key());
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            box->setChecked(value.toBool());
        } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
            const int index = combo->findData(value.toInt());
            combo->setCurrentIndex(index >= 0 ? index : 0);
        } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
            spin->setValue(std::max(1, value.toInt()));
        }
    }
    m_refreshing = false;
    m_startButton->setEnabled(show != nullptr);
}

void LKSlideshowSetupViewController::toggleAdvancedSettings()
{
    const bool advanced = m_advancedButton && m_advancedButton->isChecked();
    m_basic->setVisible(!advanced);
    m_advanced->setVisible(advanced);
}

void LKSlideshowSetupViewController::startSlideshow()
{
    if (m_delegate)
        m_delegate->slideshowSetupViewControllerSlideshowShouldBegin(this);
}

} // namespace lk
