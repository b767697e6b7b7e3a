/*
 * Builds the panes that edit the title and settings of the chosen cases, a pane for each kind of
 * case, and writes an edit to all the chosen cases of that kind. The shared part follows the
 * parent's selection: a change leads to selectAllCases(), which takes the cases from casesOfKind()
 * and calls refreshControls(). Each loadView() ends in finishLoading(), which connects to the
 * parent and starts the first fill. Fields show the value the cases share or a hint that they
 * differ. The default template and the applying of a template to existing notes are handed to the
 * parent for its commit.
 */
#include "mainwindow/LKCaseConfigurationPanes.h"

#include "editor/LKEditTemplatesViewController.h"
#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "mainwindow/LKCaseConfigurationViewController.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKSmartCase.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <typeinfo>

namespace lk {

namespace {

const QString CasesDidChangeKey = QStringLiteral("casesDidChange");
constexpr int IntegerFieldWidth = 50;

// The one value all the items share, or nothing when they differ (or there
// are none).
template <class Item, class Value> std::optional<Value> commonValue(const QList<Item *> &items,
                                                                    const std::function<Value(Item *)> &read)
{
    // Stops at the first difference: 2, 2, 3 gives nothing, 2, 2 gives 2. Where Value is a
    // pointer, a result can hold null, meaning that all the items share having none; that is not
    // the same as no result.
    std::optional<Value> common;
    for (Item *item : items) {
        const Value value = read(item);
        if (!common)
            common = value;
        else if (*common != value)
            return std::nullopt;
    }
    return common;
}

// Keeps the order and leaves out cases of another kind, so the result can be shorter than the list
// given.
template <class Kind> QList<Kind *> casesAs(const QList<LKCase *> &cases)
{
    QList<Kind *> kinds;
    for (LKCase *aCase : cases) {
        if (auto *kind = dynamic_cast<Kind *>(aCase))
            kinds.append(kind);
    }
    return kinds;
}

// A list of pointers to a derived class does not convert to a list of base pointers; the range
// constructor converts them one by one.
template <class Kind> QList<LKCase *> asCases(const QList<Kind *> &kinds)
{
    return QList<LKCase *>(kinds.begin(), kinds.end());
}

QLabel *headingLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("heading"));
    // The label gives its font out read-only, so a copy is made bold and set back.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The hint is visible only while the field is empty. Differing values therefore leave an empty
// field with the hint, while a shared value takes the hint away, even when that value is itself an
// empty text.
void showMixed(QLineEdit *field, const std::optional<QString> &common)
{
    field->setText(common.value_or(QString()));
    field->setPlaceholderText(common ? QString() : LKCaseConfigurationPane::multipleValuesText());
}

} // namespace

// --- The shared part ---------------------------------------------------------------------

LKCaseConfigurationPane::LKCaseConfigurationPane(QObject *parent) : LKViewController(parent) {}

QString LKCaseConfigurationPane::multipleValuesText()
{
    return tr("Multiple values");
}

// Null when the responding parent is not a configuration controller, so callers check the result
// before they use it.
LKCaseConfigurationViewController *LKCaseConfigurationPane::configuration() const
{
    return qobject_cast<LKCaseConfigurationViewController *>(parentRespondingViewController());
}

QLineEdit *LKCaseConfigurationPane::makeTitleField(QWidget *parent)
{
    m_titleField = new QLineEdit(parent);
    m_titleField->setObjectName(QStringLiteral("titleTextField"));
    // textEdited comes from the user's typing alone, unlike textChanged, so the text that
    // refreshControls() sets is not written back to the cases.
    connect(m_titleField, &QLineEdit::textEdited, this, &LKCaseConfigurationPane::titleEdited);
    return m_titleField;
}

// Call this at the end of loadView(), once the controls exist. m_observing keeps a second load of
// the view from connecting again, which would run casesDidChange() twice for each change of the
// selection.
void LKCaseConfigurationPane::finishLoading()
{
    if (LKCaseConfigurationViewController *parent = configuration(); parent && !m_observing) {
        connect(parent, &LKCaseConfigurationViewController::selectedCasesChanged, this,
                &LKCaseConfigurationPane::casesDidChange);
        m_observing = true;
    }
    casesDidChange();
}

// Gathers a burst of selection changes into one refill: each call cancels the request still
// pending, so three changes in a row run selectAllCases() once. Without a library there is no
// scheduler to ask, and the refill, which then empties the case list, happens at once.
void LKCaseConfigurationPane::casesDidChange()
{
    if (!library()) {
        selectAllCases();
        return;
    }
    Scheduler &scheduler = library()->environment().scheduler();
    scheduler.cancelPreviousRequests(this, CasesDidChangeKey);
    scheduler.schedule(0, [this] { selectAllCases(); }, FireMode::Common, this, CasesDidChangeKey);
}

// The pending request has to go too, or it would fetch the cases again after they were released.
// The controls are not refreshed here; an edit that comes in later finds an empty list and changes
// nothing.
void LKCaseConfigurationPane::releaseCases()
{
    if (library())
        library()->environment().scheduler().cancelPreviousRequests(this, CasesDidChangeKey);
    m_cases.clear();
}

void LKCaseConfigurationPane::selectAllCases()
{
    // Edits go to every case at once; the cases live in the editing
    // context, so without one there is nothing to edit.
    m_cases = library() && library()->editingManagedObjectContext() ? casesOfKind() : QList<LKCase *>();
    // The cases are taken even when there is no view yet; only the filling of the controls depends
    // on it.
    if (isViewLoaded())
        refreshControls();
}

// Fills the heading and the title, which the panes have in common. The panes with more controls
// call this first and then fill their own.
void LKCaseConfigurationPane::refreshControls()
{
    if (m_heading)
        m_heading->setText(headingText(int(m_cases.size())));
    if (!m_titleField)
        return;
    showMixed(m_titleField, commonValue<LKCase, QString>(m_cases, [](LKCase *c) { return c->title(); }));
    m_titleField->setEnabled(!m_cases.isEmpty());
    // Setting the text dropped the selection; selecting again lets the next key replace the whole
    // title of the newly chosen cases.
    if (m_titleField->hasFocus())
        m_titleField->selectAll();
}

// Runs at each keystroke. A case that already has the title gets no write.
void LKCaseConfigurationPane::titleEdited(const QString &title)
{
    for (LKCase *aCase : std::as_const(m_cases)) {
        if (aCase->title() != title)
            aCase->setTitle(title);
    }
    // From here on the cases share one title, so the hint must go. With titles A and B, typing C
    // and deleting it again leaves both titles empty, and the empty field would otherwise still
    // claim that they differ.
    m_titleField->setPlaceholderText(QString());
}

void LKCaseConfigurationPane::viewDidAppear()
{
    LKViewController::viewDidAppear();
    if (!m_titleField)
        return;
    // Focus given for this reason does not select the text by itself, as tabbing into the field
    // does, so it is selected here and the first key typed replaces the title.
    m_titleField->selectAll();
    m_titleField->setFocus(Qt::OtherFocusReason);
}

// --- Manual cases ----------------------------------------------------------------------------

const QString LKManualCaseConfigurationViewController::HelpBook = QStringLiteral("com.tarnwick.larkspan2.mac.help");
const QString LKManualCaseConfigurationViewController::HelpAnchor = QStringLiteral("settinglearningschedule");

LKManualCaseConfigurationViewController::LKManualCaseConfigurationViewController(QObject *parent)
    : LKCaseConfigurationPane(parent)
{
    setObjectName(QStringLiteral("manualCaseViewController"));
}

QString LKManualCaseConfigurationViewController::headingText(int count) const
{
    // The singular serves for none as well as for one; a count of 3 gives "3 Stacks".
    return count > 1 ? tr("%n Stacks", nullptr, count) : tr("Stack");
}

QList<LKCase *> LKManualCaseConfigurationViewController::casesOfKind() const
{
    return configuration() ? asCases(configuration()->selectedManualCases()) : QList<LKCase *>();
}

QList<LKManualCase *> LKManualCaseConfigurationViewController::manualCases() const
{
    return casesAs<LKManualCase>(selectedCases());
}

QWidget *LKManualCaseConfigurationViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("manualCaseView"));
    view->resize(540, 200);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 8);
    layout->addWidget(m_heading = headingLabel(view));
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("Title:"), makeTitleField(view));

    auto *templateRow = new QHBoxLayout;
    m_templateChooser = new QComboBox(view);
    m_templateChooser->setObjectName(QStringLiteral("noteTemplateChooser"));
    // Visible while the current index is -1, which refreshControls() sets when the cases do not
    // share a template.
    m_templateChooser->setPlaceholderText(multipleValuesText());
    m_templateChooser->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    templateRow->addWidget(m_templateChooser, 1);
    m_editTemplatesButton = new QPushButton(tr("Edit Templates..."), view);
    m_editTemplatesButton->setObjectName(QStringLiteral("editTemplatesButton"));
    templateRow->addWidget(m_editTemplatesButton);
    form->addRow(tr("New notes use:"), templateRow);

    auto *modeRow = new QHBoxLayout;
    m_studyModeChooser = new QComboBox(view);
    m_studyModeChooser->setObjectName(QStringLiteral("studyModeChooser"));
    m_studyModeChooser->setPlaceholderText(multipleValuesText());
    // Item i is the mode i + 1.
    m_studyModeChooser->addItems({tr("Long-term learning"), tr("Targeted learning"), tr("Cyclic review"),
                                  tr("Regular review")});
    modeRow->addWidget(m_studyModeChooser, 1);
    m_helpButton = new QToolButton(view);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(tr("About the study modes"));
    modeRow->addWidget(m_helpButton);
    form->addRow(tr("Study mode:"), modeRow);

    auto *timeRow = new QHBoxLayout;
    m_facetViewTimeField = new QLineEdit(view);
    m_facetViewTimeField->setObjectName(QStringLiteral("facetViewTimeField"));
    auto *seconds = new QDoubleValidator(0.0, 3600.0, 1, m_facetViewTimeField);
    // The default notation would also accept 1e3. This one takes plain numbers, here with at most
    // one decimal: 12.5 but not 12.55.
    seconds->setNotation(QDoubleValidator::StandardNotation);
    m_facetViewTimeField->setValidator(seconds);
    m_facetViewTimeField->setFixedWidth(120);
    timeRow->addWidget(m_facetViewTimeField);
    timeRow->addWidget(new QLabel(tr("seconds, in timed slideshows"), view));
    timeRow->addStretch();
    form->addRow(tr("Show each side for:"), timeRow);

    auto *dueRow = new QHBoxLayout;
    m_maximumNotesDueField = new QLineEdit(view);
    m_maximumNotesDueField->setObjectName(QStringLiteral("maximumNotesDueField"));
    m_maximumNotesDueField->setValidator(new QIntValidator(0, 100000, m_maximumNotesDueField));
    m_maximumNotesDueField->setFixedWidth(120);
    dueRow->addWidget(m_maximumNotesDueField);
    dueRow->addWidget(new QLabel(tr("(0 for no limit)"), view));
    dueRow->addStretch();
    form->addRow(tr("Most notes due at once:"), dueRow);
    layout->addLayout(form);
    layout->addStretch();

    // activated comes only from a choice by the user, also of the item already shown. The indexes
    // that refreshControls() sets do not reach these slots.
    connect(m_templateChooser, &QComboBox::activated, this,
            &LKManualCaseConfigurationViewController::templateChosen);
    connect(m_studyModeChooser, &QComboBox::activated, this,
            &LKManualCaseConfigurationViewController::studyModeChosen);
    // Both number fields write when Return is pressed or the field is left, not at each key as the
    // title does, so a half-typed number is not stored.
    connect(m_facetViewTimeField, &QLineEdit::editingFinished, this,
            &LKManualCaseConfigurationViewController::facetViewTimeEdited);
    connect(m_maximumNotesDueField, &QLineEdit::editingFinished, this,
            &LKManualCaseConfigurationViewController::maximumNotesDueEdited);
    connect(m_helpButton, &QToolButton::clicked, this, &LKManualCaseConfigurationViewController::showHelpPage);
    connect(m_editTemplatesButton, &QPushButton::clicked, this,
            &LKManualCaseConfigurationViewController::editTemplates);
    // Last, because the fill works on the controls made above.
    finishLoading();
    return view;
}

void LKManualCaseConfigurationViewController::refreshControls()
{
    LKCaseConfigurationPane::refreshControls();
    // The chooser is made in loadView(); until then there is nothing more to fill.
    if (!m_templateChooser)
        return;
    const QList<LKManualCase *> cases = manualCases();
    const bool editable = !cases.isEmpty();

    // Clearing and refilling the chooser moves its current index several times; nobody should hear
    // of these steps.
    const QSignalBlocker blockTemplates(m_templateChooser);
    m_templateChooser->clear();
    m_templates = editable ? LKNoteTemplate::allNoteTemplatesInManagedObjectContext(cases.first()->managedObjectContext())
                           : QList<LKNoteTemplate *>();
    // Item i must stay m_templates.at(i): templateChosen() looks the template up by the index of
    // the item. Sorting or filtering one of the two alone would assign the wrong template.
    for (LKNoteTemplate *noteTemplate : std::as_const(m_templates))
        m_templateChooser->addItem(noteTemplate->localizedTitle());
    const auto commonTemplate =
        commonValue<LKManualCase, LKNoteTemplate *>(cases, [](LKManualCase *c) { return c->noteTemplate(); });
    // No item is chosen when the cases differ, and also when the template they share is null or
    // not in the list, as indexOf() then gives -1 too. A shared template in third place gives
    // index 2.
    m_templateChooser->setCurrentIndex(commonTemplate ? int(m_templates.indexOf(*commonTemplate)) : -1);
    m_templateChooser->setEnabled(editable);
    m_editTemplatesButton->setEnabled(editable);

    const QSignalBlocker blockModes(m_studyModeChooser);
    const auto mode = commonValue<LKManualCase, int>(cases, [](LKManualCase *c) { return c->studyMode(); });
    // Mode 3 selects item 2. Mode 0 on all the cases selects nothing and shows "Not chosen"; modes
    // 1 and 3 together select nothing and show the hint for multiple values.
    const bool known = mode && *mode >= 1 && *mode <= 4;
    m_studyModeChooser->setCurrentIndex(known ? *mode - 1 : -1);
    // A case without a scheduler yet has no mode to show.
    m_studyModeChooser->setPlaceholderText(mode ? tr("Not chosen") : multipleValuesText());
    m_studyModeChooser->setEnabled(editable);

    // The times are compared as the text shown, with up to six significant digits, so times that
    // differ only beyond these count as shared.
    showMixed(m_facetViewTimeField,
              commonValue<LKManualCase, QString>(
                  cases, [](LKManualCase *c) { return QString::number(c->facetViewTime(), 'g', 6); }));
    m_facetViewTimeField->setEnabled(editable);
    showMixed(m_maximumNotesDueField,
              commonValue<LKManualCase, QString>(
                  cases, [](LKManualCase *c) { return QString::number(c->maximumNotesDue()); }));
    m_maximumNotesDueField->setEnabled(editable);
}

LKManualCaseConfigurationViewController::~LKManualCaseConfigurationViewController()
{
    // The popover goes first and tells nobody: this pane is going.
    if (m_templatesPopover) {
        m_templatesPopover->setDelegate(nullptr);
        delete m_templatesPopover.data();
    }
    // The panel may still exist once the popover is deleted. Without a delegate it cannot call
    // back into a pane that is half torn down.
    if (m_editTemplates)
        m_editTemplates->setDelegate(nullptr);
}

void LKManualCaseConfigurationViewController::releaseCases()
{
    // Closed before the cases are let go, because the panel works in their context.
    if (m_templatesPopover)
        m_templatesPopover->close();
    LKCaseConfigurationPane::releaseCases();
}

LKEditTemplatesViewController *LKManualCaseConfigurationViewController::editTemplatesViewController() const
{
    return m_editTemplates;
}

// Works as a switch: a press while the panel is open closes it. The closing goes through the
// delegate methods below: attachedViewControllerDidDismiss() closes the popover, and
// popoverDidClose() lets go of panel and popover.
void LKManualCaseConfigurationViewController::editTemplates()
{
    if (m_editTemplates) {
        m_editTemplates->dismiss();
        return;
    }
    const QList<LKManualCase *> cases = manualCases();
    if (cases.isEmpty() || !m_editTemplatesButton)
        return;
    // The panel gets the context that refreshControls() lists the templates from, so panel and
    // chooser deal with the same template objects.
    ManagedObjectContext *context = cases.first()->managedObjectContext();
    auto *panel = new LKEditTemplatesViewController(context->environment().scheduler(), context, this);
    panel->setDelegate(this);
    // A renamed or removed template shows so in the chooser at once.
    connect(panel, &LKEditTemplatesViewController::templatesChanged, this, [this] { refreshControls(); });
    m_templatesPopover = LKPopover::showContent(panel, m_editTemplatesButton->rect(), m_editTemplatesButton,
                                                LKPopover::MaxYEdge, this, this);
    // Set only when the popover came up, so that the next press opens a panel instead of trying to
    // dismiss one that was never shown.
    if (m_templatesPopover)
        m_editTemplates = panel;
}

void LKManualCaseConfigurationViewController::attachedViewControllerDidDismiss(LKAttachedViewController *controller)
{
    // Only the panel now open may close the popover; word from an earlier one is ignored.
    if (controller == m_editTemplates && m_templatesPopover)
        m_templatesPopover->performClose();
}

void LKManualCaseConfigurationViewController::popoverDidClose(LKPopover *popover)
{
    if (popover != m_templatesPopover)
        return;
    // Panel and popover are deleted later, not here, since this call can come from inside the
    // popover's own closing and both may still be in use further up the stack. The members are
    // cleared now, so a press before the deletion opens a new panel.
    if (m_editTemplates)
        m_editTemplates->deleteLater();
    m_editTemplates = nullptr;
    m_templatesPopover = nullptr;
    popover->deleteLater();
}

void LKManualCaseConfigurationViewController::templateChosen(int index)
{
    // value() gives null for an index outside the list, such as -1, where at() would fail.
    LKNoteTemplate *noteTemplate = m_templates.value(index);
    if (!noteTemplate)
        return;
    for (LKManualCase *manual : manualCases()) {
        // The chooser shows noteTemplate(), but the comparison is with storedNoteTemplate(): where
        // the two differ for a case, choosing the template already shown still stores it.
        if (manual->storedNoteTemplate() != noteTemplate)
            manual->setNoteTemplate(noteTemplate);
    }
    // Runs even when no case was changed, so choosing the same item again also brings the question
    // about existing notes again.
    changeNewNoteTemplate();
}

// Makes the cases' template the default for new notes and offers to apply it to the notes they
// hold. Both are only recorded with the parent, for its commit.
void LKManualCaseConfigurationViewController::changeNewNoteTemplate()
{
    const QList<LKManualCase *> cases = manualCases();
    LKCaseConfigurationViewController *parent = configuration();
    if (cases.isEmpty() || !parent)
        return;
    // After templateChosen() the cases share the template, so the last one can speak for all of
    // them.
    LKNoteTemplate *noteTemplate = cases.last()->noteTemplate();
    if (!noteTemplate)
        return; // the default stays as it is
    // Recorded before the question is asked, so the default changes whatever the answer, and also
    // when there are no notes or no presenter to ask with.
    parent->setDefaultNoteTemplateOnCommit(noteTemplate);

    // The distinct union of the cases' notes: a note in two of the cases is
    // offered once.
    QList<LKNote *> notes;
    // The set answers quickly whether a note was met before, while the list keeps the order. Cases
    // with the notes a, b and b, c give a, b, c.
    QSet<LKNote *> seen;
    for (LKManualCase *manual : cases) {
        for (LKNote *note : manual->notes()) {
            if (note && !seen.contains(note)) {
                seen.insert(note);
                notes.append(note);
            }
        }
    }
    if (notes.isEmpty())
        return;
    AlertPresenter *presenter = parent->alertPresenter();
    if (!presenter)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.message = tr("Would you like to apply the template to existing notes?");
    alert.information = tr("Where possible, template properties will be applied to existing notes in the stack.");
    // The default button leaves the notes alone, so Return changes nothing. Only the alternate
    // button's code applies the template; any other result counts as a refusal.
    alert.defaultButton = tr("Don't Apply");
    alert.alternateButton = tr("Apply");
    if (presenter->runModal(alert).returnCode == AlertPresenter::AlternateReturn)
        parent->applyTemplateOnCommit(noteTemplate, notes);
}

void LKManualCaseConfigurationViewController::studyModeChosen(int index)
{
    // Keeps the stored mode within 1 to 4. A further mode needs a new item in loadView(), a higher
    // limit here and a higher one in refreshControls(), or it would be ignored or shown as not
    // chosen.
    if (index < 0 || index > 3)
        return;
    for (LKManualCase *manual : manualCases())
        manual->setStudyMode(index + 1); // the mode in force changes nothing
}

void LKManualCaseConfigurationViewController::facetViewTimeEdited()
{
    bool ok = false;
    const double seconds = QLocale().toDouble(m_facetViewTimeField->text(), &ok);
    if (!ok || m_facetViewTimeField->text().isEmpty())
        return; // left empty: the cases keep their own values
    for (LKManualCase *manual : manualCases()) {
        // The field also reports when it is left without an edit; cases that have this time
        // already are not written then.
        if (manual->facetViewTime() != seconds)
            manual->setFacetViewTime(seconds);
    }
    m_facetViewTimeField->setPlaceholderText(QString());
}

void LKManualCaseConfigurationViewController::maximumNotesDueEdited()
{
    bool ok = false;
    const int most = m_maximumNotesDueField->text().toInt(&ok);
    // A text that is no number, the empty one included, converts to 0. Without the check on ok,
    // leaving an empty field would store 0, meaning no limit, in all the cases.
    if (!ok || most < 0)
        return;
    for (LKManualCase *manual : manualCases()) {
        if (manual->maximumNotesDue() != most)
            manual->setMaximumNotesDue(most);
    }
    m_maximumNotesDueField->setPlaceholderText(QString());
}

void LKManualCaseConfigurationViewController::showHelpPage()
{
    if (LKCaseConfigurationViewController *parent = configuration())
        parent->showHelpPage(HelpBook, HelpAnchor);
}

// --- Smart cases -----------------------------------------------------------------------------

LKSmartCaseConfigurationViewController::LKSmartCaseConfigurationViewController(QObject *parent)
    : LKCaseConfigurationPane(parent)
{
    setObjectName(QStringLiteral("smartCaseViewController"));
}

QString LKSmartCaseConfigurationViewController::headingText(int count) const
{
    return count > 1 ? tr("%n Smart Stacks", nullptr, count) : tr("Smart Stack");
}

QList<LKCase *> LKSmartCaseConfigurationViewController::casesOfKind() const
{
    return configuration() ? asCases(configuration()->selectedSmartCases()) : QList<LKCase *>();
}

QList<LKSmartCase *> LKSmartCaseConfigurationViewController::smartCases() const
{
    return casesAs<LKSmartCase>(selectedCases());
}

QWidget *LKSmartCaseConfigurationViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("smartCaseView"));
    view->resize(640, 330);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 8);
    layout->addWidget(m_heading = headingLabel(view));
    auto *form = new QFormLayout;
    form->addRow(tr("Title:"), makeTitleField(view));
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("Show the notes that match:"), view));
    m_mixedLabel = new QLabel(tr("The chosen smart stacks have different conditions. The conditions of the first "
                                 "are shown; a change gives them all the same conditions."),
                              view);
    m_mixedLabel->setObjectName(QStringLiteral("mixedQueryLabel"));
    m_mixedLabel->setWordWrap(true);
    // Hidden until refreshControls() finds conditions that differ.
    m_mixedLabel->hide();
    layout->addWidget(m_mixedLabel);

    // Relative dates are measured from the library's clock when a row is
    // read. Without a library there is no case to write a row to, so a row
    // read then has no moment either.
    m_editor = new PredicateEditor(smartCaseRowTemplates([this] {
                                       return library() ? library()->environment().clock().now() : QDateTime();
                                   }),
                                   nullptr);
    m_editor->setObjectName(QStringLiteral("predicateEditor"));
    // The counts need no more than a few digits.
    const QList<RowTemplatePtr> &templates = m_editor->rows().templates();
    for (int t = 0; t < templates.size(); ++t) {
        const RowTemplatePtr &rowTemplate = templates.at(t);
        // The exact type is wanted: a dynamic_cast would also let in templates of derived classes,
        // whose value fields should keep their own width. The index t names the template to the
        // editor.
        if (typeid(*rowTemplate) == typeid(LKPredicateEditorRowTemplate) &&
            rowTemplate->configuration().valueType == RowValueType::Integer)
            m_editor->setLastViewWidth(t, IntegerFieldWidth);
    }
    auto *scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    // The editor was made without a parent; the scroll area becomes its owner here.
    scroll->setWidget(m_editor);
    layout->addWidget(scroll, 1);
    connect(m_editor, &PredicateEditor::predicateChanged, this,
            &LKSmartCaseConfigurationViewController::predicateEdited);
    finishLoading();
    return view;
}

void LKSmartCaseConfigurationViewController::refreshControls()
{
    LKCaseConfigurationPane::refreshControls();
    if (!m_editor)
        return;
    const QList<LKSmartCase *> cases = smartCases();
    m_editor->setEnabled(!cases.isEmpty());
    // Without cases the editor is emptied as well as disabled, so that the conditions of the
    // former selection do not stay in view.
    if (cases.isEmpty()) {
        m_editor->setPredicate(nullptr);
        m_mixedLabel->hide();
        return;
    }
    LKSmartCase *first = cases.first();
    // A stored text that does not parse is shown as one read-only row and
    // kept as it is.
    if (const QString unreadable = first->unreadablePredicateText(); !unreadable.isEmpty())
        m_editor->setFormat(unreadable);
    else
        m_editor->setPredicate(first->bindablePredicate());
    // The stored texts are compared, not their meaning: the same two conditions written in another
    // order count as different, and the label appears.
    const auto common =
        commonValue<LKSmartCase, QString>(cases, [](LKSmartCase *c) { return c->storedPredicateText(); });
    m_mixedLabel->setVisible(!common);
}

void LKSmartCaseConfigurationViewController::predicateEdited()
{
    // Nothing can be built from a text that does not parse: it stays.
    const PredicatePtr predicate = m_editor->predicate();
    if (!predicate)
        return;
    // The first edit replaces the conditions of all the chosen cases with those in the editor,
    // also where they differed. Until then the other cases keep their own.
    for (LKSmartCase *smart : smartCases())
        smart->setBindablePredicate(predicate);
    // The cases now have the same conditions, so the note about different ones no longer holds.
    m_mixedLabel->hide();
}

// --- Collection cases ----------------------------------------------------------------------

LKCollectionCaseConfigurationViewController::LKCollectionCaseConfigurationViewController(QObject *parent)
    : LKCaseConfigurationPane(parent)
{
    setObjectName(QStringLiteral("collectionCaseViewController"));
}

QString LKCollectionCaseConfigurationViewController::headingText(int count) const
{
    return count > 1 ? tr("%n Cases", nullptr, count) : tr("Case");
}

QList<LKCase *> LKCollectionCaseConfigurationViewController::casesOfKind() const
{
    return configuration() ? asCases(configuration()->selectedCollectionCases()) : QList<LKCase *>();
}

// The heading and the title are all this pane has, so the shared refreshControls() fills it
// completely.
QWidget *LKCollectionCaseConfigurationViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("collectionCaseView"));
    view->resize(420, 90);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 8);
    layout->addWidget(m_heading = headingLabel(view));
    auto *form = new QFormLayout;
    form->addRow(tr("Title:"), makeTitleField(view));
    layout->addLayout(form);
    layout->addStretch();
    finishLoading();
    return view;
}

} // namespace lk
