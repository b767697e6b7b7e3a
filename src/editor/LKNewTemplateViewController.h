#pragma once

// The panel that makes a new note template from the note being edited,
// shown by the note editor in a popover beside its "Make Template" button.
//
//     auto *panel = new LKNewTemplateViewController(scheduler, this);
//     panel->setNote(note);                  // both before the view loads
//     panel->setCaseContainingNote(aCase);   // may be null
//     panel->setDelegate(this);              // told when it dismisses itself
//     popover->setContentViewController(panel);
//
// Loading the view prepares the template: "Untitled Template", made by the
// user, the note's structure and formatting without its content, placed
// after every template that exists now. Until Save nothing is in any
// context (the draft is plain values), so Cancel, Escape or a click
// elsewhere leave the library as it was. Save refuses an empty title (a
// beep; the panel stays), then inserts the template into the note's
// context, makes it the case's template when asked and the case is a
// manual one, applies it to every note of the case when asked (the source
// note included), all as one undo step, and dismisses.
//
// The note and the case are held by id: one deleted while the panel is up
// (a sync merge) makes Save refuse rather than write to it.
//
// Threads: main thread only.

#include "objectstore/ObjectID.h"
#include "ui/kit/LKAttachedViewController.h"
// Complete, for the base class's inline QPointer accessor.
#include "ui/kit/LKAttachedWindow.h"

#include <QPointer>
#include <QVariantMap>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace lk {

class LKCase;
class LKNote;
class LKNoteTemplate;
class ManagedObjectContext;

class LKNewTemplateViewController : public LKAttachedViewController
{
    Q_OBJECT

public:
    explicit LKNewTemplateViewController(Scheduler &scheduler, QObject *parent = nullptr);
    ~LKNewTemplateViewController() override;

    LKNote *note() const;
    void setNote(LKNote *note);
    LKCase *caseContainingNote() const;
    void setCaseContainingNote(LKCase *aCase);

    bool makeCaseTemplate() const { return m_makeCaseTemplate; }
    void setMakeCaseTemplate(bool on);
    bool applyToOtherNotes() const { return m_applyToOtherNotes; }
    void setApplyToOtherNotes(bool on);
    // Only a manual case has a template of its own.
    bool canMakeCaseTemplate() const;
    bool canApplyToOtherNotes() const { return true; }

    // The template being made, as it will be inserted.
    QString templateTitle() const { return m_title; }
    int templateOrderIndex() const { return m_orderIndex; }
    const QVariantMap &templatePropertyList() const { return m_propertyList; }
    // The inserted template once saved; null before.
    LKNoteTemplate *savedTemplate() const { return m_saved; }

    QLineEdit *nameTextField() const { return m_nameField; }
    QCheckBox *makeCaseTemplateCheckBox() const { return m_makeCaseCheck; }
    QCheckBox *applyToOtherNotesCheckBox() const { return m_applyCheck; }
    QPushButton *saveButton() const { return m_saveButton; }

    // Closes without saving.
    void cancel();
    // Whether the template was saved (the panel then dismisses).
    bool save();

    void viewDidAppear() override;
    void viewDidDisappear() override;

protected:
    QWidget *loadView() override;

private:
    void prepareTemplate();
    void refreshControls();

    ManagedObjectContext *m_context = nullptr;
    ObjectID m_noteID;
    ObjectID m_caseID;
    bool m_makeCaseTemplate = false;
    bool m_applyToOtherNotes = false;

    QString m_title;
    QVariantMap m_propertyList;
    int m_orderIndex = 0;
    LKNoteTemplate *m_saved = nullptr;

    QLineEdit *m_nameField = nullptr;
    QCheckBox *m_makeCaseCheck = nullptr;
    QCheckBox *m_applyCheck = nullptr;
    QPushButton *m_saveButton = nullptr;
};

} // namespace lk
