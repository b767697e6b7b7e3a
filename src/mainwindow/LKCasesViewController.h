#pragma once

// The source list of cases, the left pane of the browse mode.
//
// For now it stands in for the list that is still to be built: its view
// says so, nothing can be selected (selectedCases() is empty), and the
// commands that the list will answer for others (quick note, quick screen
// grab, the sample notes, showing a note for editing) validate as disabled
// and, when called anyway, show an alert that says they are not available.
// What is real already is the one LKCasesController of the library, made
// here when the library arrives, as the finished list will make it, so that
// the main window and the notes browser can share it.
//
//     casesViewController->setLibrary(library);          // makes the cases controller
//     casesViewController->casesController()->selectedNotes();
//
// Threads: main thread only.

#include "mainwindow/LKPlaceholderViewController.h"

#include <QList>

#include <memory>

namespace lk {

class AlertPresenter;
class LKCase;
class LKCasesController;
class LKNote;

class LKCasesViewController : public LKPlaceholderViewController
{
    Q_OBJECT

public:
    explicit LKCasesViewController(QObject *parent = nullptr);
    ~LKCasesViewController() override;

    // Makes a new cases controller for a new library (none for none).
    void setLibrary(LKLibrary *library) override;
    LKCasesController *casesController() const { return m_casesController.get(); }

    // The cases selected in the list, in list order.
    virtual QList<LKCase *> selectedCases() const { return {}; }

    // Where the alerts of the commands go; the application's when unset.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }

    // Whether the commands below can run; all answer no for now, and so do
    // the validations of their actions ("addQuickNote:",
    // "addQuickScreenGrab:", "importSampleData:").
    virtual bool canCaptureQuickly() const { return false; }
    virtual bool canImportSampleData() const { return false; }
    virtual bool canEditNotes() const { return false; }

    // Sent by the application before a quick capture (after it switched the
    // window to the browse mode).
    virtual void prepareForQuickNote() {}
    virtual void addQuickNote(QObject *sender);
    virtual void addQuickScreenGrab(QObject *sender);
    virtual void importSampleData(QObject *sender);
    // Shows one note in the notes browser for editing (the slideshow asks).
    virtual void editNote(LKNote *note, bool scrollToVisible = false);

private:
    void explainUnavailable(const QString &what);

    std::unique_ptr<LKCasesController> m_casesController;
    AlertPresenter *m_alertPresenter = nullptr;
};

} // namespace lk
