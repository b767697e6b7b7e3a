#pragma once

// The three panes of the case configuration sheet, one per kind of case.
// Each edits every case of its kind that the sheet was opened on at once:
// a control shows the cases' common value, or "Multiple values" when they
// differ, and an edit is written to all of them. The panes are responding
// children of LKCaseConfigurationViewController and follow its
// selectedCasesChanged(); their controls are bound to the cases by hand
// (refreshControls() reads, each control's edit writes).
//
//   manual      title, note template (with the question whether to apply
//               it to the existing notes), study mode, seconds per side,
//               most notes due at once, help
//   smart       title and the query (the predicate editor)
//   collection  title
//
// Threads: main thread only.

#include "ui/kit/LKAttachedViewController.h"
// Complete, for the base class's inline QPointer accessor.
#include "ui/kit/LKAttachedWindow.h"
#include "ui/kit/LKPopover.h"
#include "ui/kit/LKViewController.h"
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace lk {

class LKCase;
class LKCaseConfigurationViewController;
class LKEditTemplatesViewController;
class LKManualCase;
class LKNoteTemplate;
class LKSmartCase;

// What the three panes share: the cases, the title field, the focus.
class LKCaseConfigurationPane : public LKViewController
{
    Q_OBJECT

public:
    explicit LKCaseConfigurationPane(QObject *parent = nullptr);

    // The cases the controls edit (all the pane's cases, once selected).
    const QList<LKCase *> &selectedCases() const { return m_cases; }
    QLineEdit *titleTextField() const { return m_titleField; }

    // Takes the parent's cases of this kind on the next pass.
    void casesDidChange();
    // Forgets the cases at once (their context is going away).
    virtual void releaseCases();
    // The title field takes the keyboard with its text selected.
    void viewDidAppear() override;

    // The text a control shows when the cases differ.
    static QString multipleValuesText();

protected:
    LKCaseConfigurationViewController *configuration() const;
    // The parent's cases of this pane's kind.
    virtual QList<LKCase *> casesOfKind() const = 0;
    // Shows the cases' values.
    virtual void refreshControls();
    // The pane's heading for that many cases.
    virtual QString headingText(int count) const = 0;
    // Observes the parent and takes its cases; call at the end of loadView.
    void finishLoading();
    QLineEdit *makeTitleField(QWidget *parent);

private:
    void selectAllCases();
    void titleEdited(const QString &title);

    QList<LKCase *> m_cases;
    QPointer<QLineEdit> m_titleField;
    bool m_observing = false;

protected:
    QPointer<QLabel> m_heading;
};

class LKManualCaseConfigurationViewController : public LKCaseConfigurationPane,
                                                public LKAttachedViewControllerDelegate,
                                                public LKPopoverDelegate
{
    Q_OBJECT

public:
    static const QString HelpBook;   // "com.tarnwick.larkspan2.mac.help"
    static const QString HelpAnchor; // "settinglearningschedule"

    explicit LKManualCaseConfigurationViewController(QObject *parent = nullptr);
    ~LKManualCaseConfigurationViewController() override;
    // Also closes the templates panel, which works in the cases' context.
    void releaseCases() override;

    QList<LKManualCase *> manualCases() const;
    QComboBox *noteTemplateChooser() const { return m_templateChooser; }
    QComboBox *studyModeChooser() const { return m_studyModeChooser; }
    QLineEdit *facetViewTimeField() const { return m_facetViewTimeField; }
    QLineEdit *maximumNotesDueField() const { return m_maximumNotesDueField; }
    QPushButton *editTemplatesButton() const { return m_editTemplatesButton; }
    QToolButton *helpButton() const { return m_helpButton; }
    // The templates the chooser offers, by orderIndex.
    const QList<LKNoteTemplate *> &noteTemplates() const { return m_templates; }

    // The chooser's action, after it set the cases' template: the template
    // becomes the default one and, when the cases hold notes, the person is
    // asked whether to apply it to them (both take effect on OK).
    void changeNewNoteTemplate();
    void showHelpPage();
    // Opens the templates panel in a popover beside "Edit Templates...", on
    // the cases' context (the sheet's editing context), or closes it.
    void editTemplates();
    LKEditTemplatesViewController *editTemplatesViewController() const;
    void attachedViewControllerDidDismiss(LKAttachedViewController *controller) override;
    void popoverDidClose(LKPopover *popover) override;

protected:
    QWidget *loadView() override;
    QList<LKCase *> casesOfKind() const override;
    void refreshControls() override;
    QString headingText(int count) const override;

private:
    void templateChosen(int index);
    void studyModeChosen(int index);
    void facetViewTimeEdited();
    void maximumNotesDueEdited();

    QPointer<QComboBox> m_templateChooser;
    QPointer<QComboBox> m_studyModeChooser;
    QPointer<QLineEdit> m_facetViewTimeField;
    QPointer<QLineEdit> m_maximumNotesDueField;
    QPointer<QPushButton> m_editTemplatesButton;
    QPointer<QToolButton> m_helpButton;
    QList<LKNoteTemplate *> m_templates;
    QPointer<LKPopover> m_templatesPopover;
    QPointer<LKEditTemplatesViewController> m_editTemplates;
};

class LKSmartCaseConfigurationViewController : public LKCaseConfigurationPane
{
    Q_OBJECT

public:
    explicit LKSmartCaseConfigurationViewController(QObject *parent = nullptr);

    QList<LKSmartCase *> smartCases() const;
    PredicateEditor *predicateEditor() const { return m_editor; }
    // Shown when the cases' queries differ.
    QLabel *mixedQueryLabel() const { return m_mixedLabel; }

protected:
    QWidget *loadView() override;
    QList<LKCase *> casesOfKind() const override;
    void refreshControls() override;
    QString headingText(int count) const override;

private:
    void predicateEdited();

    QPointer<PredicateEditor> m_editor;
    QPointer<QLabel> m_mixedLabel;
};

class LKCollectionCaseConfigurationViewController : public LKCaseConfigurationPane
{
    Q_OBJECT

public:
    explicit LKCollectionCaseConfigurationViewController(QObject *parent = nullptr);

protected:
    QWidget *loadView() override;
    QList<LKCase *> casesOfKind() const override;
    QString headingText(int count) const override;
};

} // namespace lk
