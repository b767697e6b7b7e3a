#pragma once

// Applying a note template to many notes, for the application delegate's
// applyTemplate(): a confirmation (which the user may switch off), then the
// template applied in batches of 50 inside a child context of the main
// context, under a progress panel when there are more than 100 notes. The
// changes reach the main context only when the last batch is done (the
// child is saved); Cancel resets the child, so no note changes at all.
//
// The confirmation returns at once; the work starts on the next pass of
// the event loop (a delay of 0 that also fires in modal loops).
//
// Threads: main thread; the notes belong to the library's main context.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace lk {

class AlertPresenter;
class Environment;
class LKLibrary;
class LKNote;
class LKNoteTemplate;
class LKProgressPanelController;
class ManagedObjectContext;

class LKTemplateApplier : public QObject
{
    Q_OBJECT

public:
    static const QString SuppressApplyTemplateWarningKey; // "LKSuppressApplyTemplateWarning"
    static constexpr int BatchSize = 50;
    static constexpr int PanelThreshold = 100; // the panel shows above this many notes

    // `library` answers the loaded library (null while none is).
    LKTemplateApplier(Environment &environment, AlertPresenter &alerts, std::function<LKLibrary *()> library,
                      QObject *parent = nullptr);
    ~LKTemplateApplier() override;

    // Asks, then applies on a later pass. Nothing without a template or notes.
    void applyTemplate(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes);
    // The confirmation's answer (no alert: the confirmation was switched off).
    void applyTemplateAlertDidEnd(bool alertShown, int returnCode, bool suppressionChecked);
    // The work itself, at once.
    void continueApplyingTemplate(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes);

    // Every template of the main context as an XML property list
    // [{"title", "propertyList"}] in the desktop folder's "Templates.xml".
    void dumpTemplatesToDesktop();

    // Tests watch the panel of a run (made before it runs).
    std::function<void(LKProgressPanelController &)> panelCreated;

private:
    Environment &m_environment;
    AlertPresenter &m_alerts;
    std::function<LKLibrary *()> m_library;
    LKNoteTemplate *m_pendingTemplate = nullptr;
    QList<LKNote *> m_pendingNotes;
    bool m_pending = false;
};

} // namespace lk
