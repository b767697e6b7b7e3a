#pragma once

// Stands in for the note editor until it exists: pushed over the browser
// like the editor, it shows the editing note's facet texts, read only, and
// a line saying that the editor is not built yet. Escape or "Done" goes
// back to the browser.
//
// Threads: main thread only.

#include "notesbrowser/browser/LKNoteEditing.h"
#include "ui/kit/LKViewController.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>

class QLabel;
class QPlainTextEdit;

namespace lk {

class LKNoteEditorPlaceholder : public LKViewController, public LKNoteEditing
{
    Q_OBJECT

public:
    explicit LKNoteEditorPlaceholder(QObject *parent = nullptr);
    ~LKNoteEditorPlaceholder() override;

    LKViewController *editorViewController() override { return this; }
    void setCasesController(LKCasesController *controller) override;
    LKCasesController *casesController() const;

    // The texts shown, one facet a paragraph.
    QString shownText() const;

    void viewWillAppear() override;

protected:
    QWidget *loadView() override;

private:
    void showEditingNote();

    QPointer<LKCasesController> m_controller;
    QLabel *m_message = nullptr;
    QPlainTextEdit *m_text = nullptr;
    ObserverToken m_observer;
    NotificationCenter *m_center = nullptr;
};

} // namespace lk
