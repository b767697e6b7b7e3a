#pragma once

// The content of the case configuration sheet: it resolves the chosen cases
// in the library's editing context and shows the pane for their kind
// (LKCaseConfigurationPanes.h), or a short text when they are of different
// kinds or none is a user's own. Every pane works on objects of the editing
// context, so nothing reaches the library before the sheet's OK.
//
//     configuration->setLibrary(library);                  // panes share it
//     configuration->setSelectedCaseObjectIDs(ids);         // view on the next pass
//     ...                                                   // OK: the editing save
//     configuration->commitDeferredChanges();               // then these
//     // Cancel: configuration->discardDeferredChanges();
//
// Two effects of the sheet reach beyond the editing context and therefore
// wait for OK: the default note template the template chooser sets (a user
// default, which Cancel could not take back) and applying a template to the
// existing notes, which must change the notes of the main context, never
// the editing context that Cancel throws away.
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"
#include "ui/kit/LKViewController.h"

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

namespace lk {

class AlertPresenter;
class LKCase;
class LKCenteredView;
class LKCollectionCase;
class LKCollectionCaseConfigurationViewController;
class LKManualCase;
class LKManualCaseConfigurationViewController;
class LKNote;
class LKNoteTemplate;
class LKSmartCase;
class LKSmartCaseConfigurationViewController;

class LKCaseConfigurationViewController : public LKViewController
{
    Q_OBJECT

public:
    // Applies a template to notes of the main context (the application's
    // applyTemplate, which asks its own confirmation).
    using TemplateApplication = std::function<void(LKNoteTemplate *, const QList<LKNote *> &)>;
    // Opens a help anchor in a help book.
    using HelpPageHandler = std::function<void(const QString &book, const QString &anchor)>;

    explicit LKCaseConfigurationViewController(QObject *parent = nullptr);
    ~LKCaseConfigurationViewController() override;

    LKManualCaseConfigurationViewController *manualCaseViewController() const { return m_manual; }
    LKSmartCaseConfigurationViewController *smartCaseViewController() const { return m_smart; }
    LKCollectionCaseConfigurationViewController *collectionCaseViewController() const { return m_collection; }
    LKCenteredView *multipleCaseTypesView();
    LKCenteredView *noSelectionView();

    const QList<ObjectID> &selectedCaseObjectIDs() const { return m_selectedCaseObjectIDs; }
    // Stores the ids and resolves each in the editing context; an id that
    // resolves to nothing gives a null placeholder.
    void setSelectedCaseObjectIDs(const QList<ObjectID> &ids);
    // Null entries are ids that no longer resolve.
    const QList<LKCase *> &selectedCases() const { return m_selectedCases; }
    // Stores the cases; the view follows on the next pass.
    void setSelectedCases(const QList<LKCase *> &cases);
    // Forgets the cases at once, here and in the panes: the editing context
    // that holds them is about to end.
    void releaseSelectedCases();
    // The selected cases of that kind that are a user's own, in order.
    QList<LKManualCase *> selectedManualCases() const;
    QList<LKSmartCase *> selectedSmartCases() const;
    QList<LKCollectionCase *> selectedCollectionCases() const;

    // 0 manual, 1 smart, 2 collection (also for a null placeholder).
    static int tagForCase(const LKCase *aCase);
    // Shows the pane of the first case's kind, the multiple-kinds view or
    // the no-selection view.
    void updateView();
    QWidget *displayedView() const { return m_displayedView; }
    void setDisplayedView(QWidget *view);
    // The title field of the pane shown (null when no pane is shown).
    QLineEdit *titleTextField() const;

    void viewDidAppear() override;

    // --- Effects that wait for OK ------------------------------------------------
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    // Where alerts go; the application's when unset.
    AlertPresenter *alertPresenter() const;
    void setTemplateApplication(TemplateApplication apply) { m_applyTemplate = std::move(apply); }
    void setHelpPageHandler(HelpPageHandler handler) { m_helpPage = std::move(handler); }
    void showHelpPage(const QString &book, const QString &anchor);

    // The template chooser's choice: new manual cases receive it after OK.
    void setDefaultNoteTemplateOnCommit(LKNoteTemplate *noteTemplate);
    // The user asked to apply the template to the notes: done after OK.
    void applyTemplateOnCommit(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes);
    // After the editing context was saved into the main context: writes the
    // default template and applies the template to the main context's notes.
    void commitDeferredChanges();
    void discardDeferredChanges();

signals:
    // The selected cases were replaced (the panes follow).
    void selectedCasesChanged();

protected:
    QWidget *loadView() override;

private:
    struct Application
    {
        ObjectID noteTemplate;
        QList<ObjectID> notes;
    };

    LKManualCaseConfigurationViewController *m_manual = nullptr;
    LKSmartCaseConfigurationViewController *m_smart = nullptr;
    LKCollectionCaseConfigurationViewController *m_collection = nullptr;
    QPointer<LKCenteredView> m_multipleCaseTypesView;
    QPointer<LKCenteredView> m_noSelectionView;
    QPointer<QWidget> m_displayedView;
    QPointer<QWidget> m_host; // the controller's view, once made
    QHash<int, LKViewController *> m_caseControllersByTag;
    QList<LKCase *> m_selectedCases;
    QList<ObjectID> m_selectedCaseObjectIDs;

    AlertPresenter *m_alertPresenter = nullptr;
    TemplateApplication m_applyTemplate;
    HelpPageHandler m_helpPage;
    std::optional<QString> m_defaultTemplateId;
    std::optional<Application> m_application;
};

} // namespace lk
