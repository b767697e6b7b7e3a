#pragma once

// What the notes browser needs of the note editor it pushes over itself.
// The browser owns one editor (a QObject child, made by make()) for its
// whole life and pushes it on its navigation stack each time a note is
// opened; Escape or "Done" pops it and the browser is shown again.
//
// The editor finds the note to show through the cases controller's editing
// note (and its DidChangeEditingNoteNotification). setCasesController() is
// called with null and then the controller before each opening, so that
// the editor registers afresh.
//
// Threads: main thread only.

#include <QList>

#include <functional>

class QAction;
class QObject;

namespace lk {

class LKCasesController;
class LKNote;
class LKNoteTemplate;
class LKViewController;

class LKNoteEditing
{
public:
    // How a template is applied to notes (the application's path, with its
    // warning); unset, the editor applies it directly.
    using TemplateApplication = std::function<void(LKNoteTemplate *, const QList<LKNote *> &)>;

    virtual ~LKNoteEditing() = default;

    // The program's note editor, a child of parent.
    static LKNoteEditing *make(QObject *parent);

    // The editor's own view controller (what is pushed).
    virtual LKViewController *editorViewController() = 0;
    virtual void setCasesController(LKCasesController *controller) = 0;
    virtual void setTemplateApplication(TemplateApplication apply) = 0;
    // Whether a screen grab into the note's last facet can start now.
    virtual bool canBeginScreenGrab() const { return false; }
    virtual void beginScreenGrabForLastFacet() {}
    // The editor's own items for the Notes menu (owned by the editor).
    virtual QList<QAction *> menuActions() { return {}; }
};

} // namespace lk
