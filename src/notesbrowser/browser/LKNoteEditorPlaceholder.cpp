/*
 * Shows the text of the note being edited in a read-only view and keeps it current.
 * showEditingNote() alone fills the view; it runs when a controller is set, on the controller's
 * editing-note notification, when the view is built and whenever it is about to appear. Controller
 * and view may come in either order, because the method returns early while there is no view.
 */
#include "notesbrowser/browser/LKNoteEditorPlaceholder.h"

#include "foundation/Environment.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lk {

LKNoteEditorPlaceholder::LKNoteEditorPlaceholder(QObject *parent) : LKViewController(parent)
{
    setTitle(tr("Note"));
}

LKNoteEditorPlaceholder::~LKNoteEditorPlaceholder()
{
    // The callback captures this, so it must not outlive the object.
    if (m_center)
        m_center->removeObserver(m_observer);
}

void LKNoteEditorPlaceholder::setCasesController(LKCasesController *controller)
{
    // The old registration goes first, while m_observer still holds its token; the new one
    // overwrites it.
    if (m_center) {
        m_center->removeObserver(m_observer);
        m_center = nullptr;
    }
    m_controller = controller;
    if (controller) {
        m_center = &controller->library().environment().notificationCenter();
        m_observer = m_center->addObserver(LKCasesController::DidChangeEditingNoteNotification, controller,
                                           [this](const Notification &) { showEditingNote(); });
    }
    showEditingNote();
}

LKCasesController *LKNoteEditorPlaceholder::casesController() const
{
    return m_controller;
}

QWidget *LKNoteEditorPlaceholder::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("noteEditorPlaceholder"));
    auto *layout = new QVBoxLayout(view);
    m_message = new QLabel(tr("The note editor is not built yet. Press Escape or choose Done to go back."));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    // Without focus the text view cannot take key presses such as Escape.
    m_text->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_message);
    layout->addWidget(m_text, 1);
    // Calls made before m_text existed did nothing, so the text is filled in now.
    showEditingNote();
    return view;
}

void LKNoteEditorPlaceholder::viewWillAppear()
{
    LKViewController::viewWillAppear();
    showEditingNote();
}

QString LKNoteEditorPlaceholder::shownText() const
{
    return m_text ? m_text->toPlainText() : QString();
}

void LKNoteEditorPlaceholder::showEditingNote()
{
    if (!m_text)
        return;
    QStringList texts;
    if (LKNote *note = m_controller ? m_controller->editingNote() : nullptr) {
        for (LKNoteFacet *facet : note->orderedNoteFacets()) {
            LKScalableText *text = facet->scalableText();
            // A facet without text still adds an empty entry and so keeps its place among the
            // paragraphs.
            texts.append(text ? text->plainString() : QString());
        }
    }
    // With no controller or no editing note the list is empty, which clears the view.
    m_text->setPlainText(texts.join(QStringLiteral("\n\n")));
}

} // namespace lk
