/*
 * Drafts a note template from one note in plain member values and writes it to the note's managed
 * object context on save. The note and the case are kept as ids beside one context pointer and
 * looked up again at each use, so a deleted object reads as null. Loading the view builds the
 * controls and then fills the draft; user edits flow back into the members through signal
 * handlers. Saving wraps the insert and the changes to the case and its notes in one undo group,
 * then dismisses. Disappearing forgets the note, the case and the property list.
 */
#include "editor/LKNewTemplateViewController.h"

#include "foundation/UndoManager.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lk {

namespace {

// The object behind an id while it is still alive in that context.
template <class T> T *liveObject(ManagedObjectContext *context, const ObjectID &id)
{
    if (!context || id.isNull())
        return nullptr;
    auto *object = dynamic_cast<T *>(context->objectRegisteredForID(id));
    // An id can outlive its object, so a hit must also be undeleted and still belong to this
    // context; an object of another type fails the cast and gives null too.
    return object && !object->isDeleted() && object->managedObjectContext() == context ? object : nullptr;
}

} // namespace

LKNewTemplateViewController::LKNewTemplateViewController(Scheduler &scheduler, QObject *parent)
    : LKAttachedViewController(scheduler, parent)
{
}

LKNewTemplateViewController::~LKNewTemplateViewController() = default;

LKNote *LKNewTemplateViewController::note() const
{
    return liveObject<LKNote>(m_context, m_noteID);
}

// Call this before setCaseContainingNote(), which compares the case's context with the one stored
// here.
void LKNewTemplateViewController::setNote(LKNote *note)
{
    m_noteID = note ? note->objectID() : ObjectID();
    m_context = note ? note->managedObjectContext() : nullptr;
    refreshControls();
}

LKCase *LKNewTemplateViewController::caseContainingNote() const
{
    return liveObject<LKCase>(m_context, m_caseID);
}

void LKNewTemplateViewController::setCaseContainingNote(LKCase *aCase)
{
    // A case of another context than the note's could never take the template.
    m_caseID = aCase && aCase->managedObjectContext() == m_context ? aCase->objectID() : ObjectID();
    refreshControls();
}

bool LKNewTemplateViewController::canMakeCaseTemplate() const
{
    return dynamic_cast<LKManualCase *>(caseContainingNote()) != nullptr;
}

// A value set before the view loads is lost, because prepareTemplate() resets both flags.
void LKNewTemplateViewController::setMakeCaseTemplate(bool on)
{
    m_makeCaseTemplate = on;
    refreshControls();
}

void LKNewTemplateViewController::setApplyToOtherNotes(bool on)
{
    m_applyToOtherNotes = on;
    refreshControls();
}

QWidget *LKNewTemplateViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("newTemplateView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto *heading = new QLabel(tr("New Template"), view);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:"), view));
    m_nameField = new QLineEdit(view);
    m_nameField->setObjectName(QStringLiteral("nameTextField"));
    m_nameField->setMinimumWidth(220);
    nameRow->addWidget(m_nameField, 1);
    layout->addLayout(nameRow);

    m_makeCaseCheck = new QCheckBox(tr("Use for new notes in this stack"), view);
    m_makeCaseCheck->setObjectName(QStringLiteral("makeCaseTemplateCheckBox"));
    layout->addWidget(m_makeCaseCheck);
    m_applyCheck = new QCheckBox(tr("Apply to all notes in this stack"), view);
    m_applyCheck->setObjectName(QStringLiteral("applyToOtherNotesCheckBox"));
    layout->addWidget(m_applyCheck);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancelButton = new QPushButton(tr("Cancel"), view);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancelButton);
    m_saveButton = new QPushButton(tr("Save"), view);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);

    // textEdited fires for typing but not for setText(), so filling the field in prepareTemplate()
    // does not come back through here.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { m_title = text; });
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(m_makeCaseCheck, &QCheckBox::toggled, this, [this](bool on) { m_makeCaseTemplate = on; });
    connect(m_applyCheck, &QCheckBox::toggled, this, [this](bool on) { m_applyToOtherNotes = on; });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });

    // Last, since it writes the title and the check states into the controls made above.
    prepareTemplate();
    return view;
}

void LKNewTemplateViewController::prepareTemplate()
{
    m_makeCaseTemplate = false;
    m_applyToOtherNotes = false;
    m_saved = nullptr;
    m_title = tr("Untitled Template");
    LKNote *source = note();
    // Without a note the list stays empty, and save() refuses an empty list.
    m_propertyList = source ? source->propertyListIncludeContent(false) : QVariantMap();
    // With 5 templates there the new one gets index 5, one past 0 to 4.
    m_orderIndex = int(LKNoteTemplate::countOfNoteTemplatesInManagedObjectContext(m_context));
    if (m_nameField)
        m_nameField->setText(m_title);
    refreshControls();
}

void LKNewTemplateViewController::refreshControls()
{
    if (m_makeCaseCheck) {
        // setChecked() would otherwise emit toggled and run the handler that writes the flag back.
        const QSignalBlocker block(m_makeCaseCheck);
        m_makeCaseCheck->setEnabled(canMakeCaseTemplate());
        m_makeCaseCheck->setChecked(m_makeCaseTemplate);
    }
    if (m_applyCheck) {
        const QSignalBlocker block(m_applyCheck);
        m_applyCheck->setEnabled(canApplyToOtherNotes());
        m_applyCheck->setChecked(m_applyToOtherNotes);
    }
}

void LKNewTemplateViewController::viewDidAppear()
{
    LKAttachedViewController::viewDidAppear();
    if (m_nameField) {
        m_nameField->setFocus(Qt::PopupFocusReason);
        m_nameField->selectAll();
    }
}

void LKNewTemplateViewController::viewDidDisappear()
{
    LKAttachedViewController::viewDidDisappear();
    // m_saved and m_title are left, so the result can still be read after the panel has gone; a
    // later save() finds no note and refuses.
    m_noteID = ObjectID();
    m_caseID = ObjectID();
    m_context = nullptr;
    m_propertyList.clear();
}

void LKNewTemplateViewController::cancel()
{
    dismiss();
}

bool LKNewTemplateViewController::save()
{
    // Read from the field again, as text put there by setText() does not reach m_title through
    // textEdited.
    if (m_nameField)
        m_title = m_nameField->text();
    LKNote *source = note();
    // A note gone since the panel opened (or never given) has no shape to
    // keep; a property list of no facets would give notes without any.
    if (m_title.isEmpty() || !source || m_propertyList.isEmpty()) {
        QApplication::beep();
        return false;
    }
    // Not null here, since note() gives null without a context.
    ManagedObjectContext *context = m_context;
    LKCase *aCase = caseContainingNote();
    // Flushed before the group opens, so that earlier pending edits stay out of this undo step.
    context->processPendingChanges();
    UndoManager *undo = context->undoManager();
    if (undo) {
        undo->beginUndoGrouping();
        undo->setActionName(tr("Make Template"));
    }
    auto *made = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    made->setTitle(m_title);
    made->setUserCreated(true);
    made->setPropertyList(m_propertyList);
    made->setOrderIndex(m_orderIndex);
    // The flag alone is not enough, since setMakeCaseTemplate() accepts true whatever the case is.
    if (auto *manual = dynamic_cast<LKManualCase *>(aCase); manual && m_makeCaseTemplate)
        manual->setNoteTemplate(made);
    if (aCase && m_applyToOtherNotes) {
        for (LKNote *other : aCase->notes())
            made->applyToNote(other);
    }
    // Flushed again before the group closes, so that the changes made here land inside it.
    context->processPendingChanges();
    if (undo)
        undo->endUndoGrouping();
    // Set before dismiss(), so that a delegate told of it can already read savedTemplate().
    m_saved = made;
    dismiss();
    return true;
}

} // namespace lk
