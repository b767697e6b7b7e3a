/*
 * Confirms a template application, puts the work off to a later pass of the event loop and does it
 * in a child context, whose save delivers the changes together. applyTemplate() stores the request
 * and gets an answer from the alert or the stored preference; applyTemplateAlertDidEnd() turns the
 * request into object ids and schedules it; the scheduled step looks the objects up again and
 * calls continueApplyingTemplate(). The pending fields link the first two steps only and are
 * cleared before scheduling. dumpTemplatesToDesktop() stands apart and only reads the main
 * context.
 */
#include "app/LKTemplateApplier.h"

#include "foundation/UndoManager.h"

#include "foundation/Environment.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteTemplate.h"
#include "ui/kit/LKProgressPanelController.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

namespace lk {

Q_LOGGING_CATEGORY(lcApplyTemplate, "larkspan.app.templates")

const QString LKTemplateApplier::SuppressApplyTemplateWarningKey = QStringLiteral("LKSuppressApplyTemplateWarning");

// Takes a function rather than a library pointer, so each step asks for the library in use at that
// moment and copes with null.
LKTemplateApplier::LKTemplateApplier(Environment &environment, AlertPresenter &alerts,
                                     std::function<LKLibrary *()> library, QObject *parent)
    : QObject(parent), m_environment(environment), m_alerts(alerts), m_library(std::move(library))
{
}

LKTemplateApplier::~LKTemplateApplier()
{
    // The scheduled step captures this, so a request still waiting must not outlive the object.
    m_environment.scheduler().cancelPreviousRequests(this);
}

void LKTemplateApplier::applyTemplate(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes)
{
    if (!noteTemplate)
        return;
    // Stored before the answer is sought: applyTemplateAlertDidEnd() is handed only the answer and
    // reads the template and notes from these fields.
    m_pendingTemplate = noteTemplate;
    m_pendingNotes = notes;
    m_pending = true;
    if (m_environment.userDefaults().boolForKey(SuppressApplyTemplateWarningKey)) {
        // Goes on as if Apply had been pressed; with alertShown false the handler leaves the
        // stored preference alone.
        applyTemplateAlertDidEnd(false, AlertPresenter::DefaultReturn, false);
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.message = tr("Are you sure you want to apply the template?");
    alert.information = tr("Applying a template changes many properties of your notes, such as font, background "
                           "color, and even learning behavior.");
    alert.defaultButton = tr("Apply");
    alert.alternateButton = tr("Cancel");
    alert.showsSuppressionButton = true;
    const AlertPresenter::Answer answer = m_alerts.runModal(alert);
    applyTemplateAlertDidEnd(true, answer.returnCode, answer.suppressionButtonChecked);
}

void LKTemplateApplier::applyTemplateAlertDidEnd(bool alertShown, int returnCode, bool suppressionChecked)
{
    // Both buttons: the box says "do not ask again", whatever the answer.
    if (alertShown)
        m_environment.userDefaults().setBool(suppressionChecked, SuppressApplyTemplateWarningKey);
    // m_pending lets a stored request be taken up once: a second accepting answer without a new
    // applyTemplate() stops here.
    if (returnCode != AlertPresenter::DefaultReturn || !m_pending)
        return;
    LKNoteTemplate *noteTemplate = m_pendingTemplate;
    const QList<LKNote *> notes = m_pendingNotes;
    m_pending = false;
    m_pendingTemplate = nullptr;
    m_pendingNotes.clear();
    // The template and notes are held as object ids across the pass, so a
    // reset of the main context in between cannot leave dangling pointers.
    const ObjectID templateID = noteTemplate->objectID();
    QList<ObjectID> noteIDs;
    for (LKNote *note : notes)
        if (note)
            noteIDs.append(note->objectID());
    m_environment.scheduler().schedule(
        0,
        [this, templateID, noteIDs] {
            LKLibrary *library = m_library();
            ManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
            if (!main)
                return;
            auto *noteTemplate = dynamic_cast<LKNoteTemplate *>(main->existingObjectWithID(templateID));
            QList<LKNote *> notes;
            // Notes the context no longer finds are left out, while a template it no longer finds
            // drops the whole request.
            for (const ObjectID &id : noteIDs)
                if (auto *note = dynamic_cast<LKNote *>(main->existingObjectWithID(id)))
                    notes.append(note);
            if (noteTemplate)
                continueApplyingTemplate(noteTemplate, notes);
        },
        FireMode::Common, this, QStringLiteral("applyTemplate"));
}

void LKTemplateApplier::continueApplyingTemplate(LKNoteTemplate *noteTemplate, const QList<LKNote *> &notes)
{
    // Asked again because this method can also be called directly, without the scheduled step's
    // checks. The template's own context becomes the parent of the child below, so a template
    // without one cannot be applied.
    LKLibrary *library = m_library();
    if (!library || !noteTemplate || !noteTemplate->managedObjectContext())
        return;
    // Saved first, so every note and the template have permanent ids the
    // child can find.
    library->saveAndSync(false);

    ManagedObjectContext *main = noteTemplate->managedObjectContext();
    auto child = std::make_shared<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue, main);
    child->setMergePolicy(ManagedObjectContext::MergePolicy::StoreTrumps);
    child->setUndoManager(nullptr);
    // Its save brings the application into the main context as one undo step.
    child->setParentRegistersUndo(true);

    // Read in one go rather than one note at a time.
    QList<ObjectID> noteIDs;
    noteIDs.reserve(notes.size());
    for (LKNote *note : notes)
        noteIDs.append(note->objectID());
    Error error;
    const QList<ManagedObject *> objects = child->existingObjectsWithIDs(noteIDs, &error);
    QList<LKNote *> childNotes;
    childNotes.reserve(notes.size());
    for (ManagedObject *object : objects) {
        // One note the child cannot supply ends the run before anything is applied. It also keeps
        // childNotes and objects equal in length and order, which readAhead needs: it picks from
        // objects by positions counted in childNotes.
        auto *childNote = dynamic_cast<LKNote *>(object);
        if (!childNote) {
            qCWarning(lcApplyTemplate).noquote() << "Error applying template:" << error.toString();
            return;
        }
        childNotes.append(childNote);
    }
    // What applying reads of each note (its facets, pairs and stacks) is
    // taken from the main context one batch at a time, in one trip per
    // relationship rather than one per note; a batch's objects are still in
    // the processor's caches when the template reaches them.
    auto readAhead = [&](int from, int n) {
        const QList<ManagedObject *> batchNotes = objects.mid(from, n);
        for (const QString &key :
             {LKNote::NoteFacetsKey, LKNote::FacetPermutationsKey, LKNote::NoteOccurrencesKey}) {
            Error readError;
            child->prefetchToMany(batchNotes, key, &readError); // what fails here loads when asked
        }
    };
    // The child's own instance of the template is used, so that template and notes belong to the
    // same context while applying.
    auto *childTemplate = dynamic_cast<LKNoteTemplate *>(child->existingObjectWithID(noteTemplate->objectID()));
    if (!childTemplate) {
        qCWarning(lcApplyTemplate) << "Error applying template: the template is gone";
        return;
    }

    const int count = int(childNotes.size());
    // Each step handles one batch and then works out the next. With 120 notes the batches are 50,
    // 50 and 20; after the third, next is 120, batch becomes 0 and the step answers true for done.
    int next = 0;
    int batch = std::min(count, BatchSize);
    // The three callbacks are the step, the finish and the cancel. They capture this function's
    // locals by reference, so they may run only until runAndShowPanel() returns.
    LKProgressPanelController panel(
        m_environment.scheduler(), tr("Applying Template..."),
        [&] {
            readAhead(next, batch);
            for (int i = next; i < next + batch; ++i)
                childTemplate->applyToNote(childNotes.at(i));
            next += batch;
            batch = std::min(count - next, BatchSize);
            return batch == 0;
        },
        [&] {
            Error error;
            // The undo step exists in the main context only once the save has gone through, so it
            // is named afterwards, and not at all when the save fails.
            if (!child->save(&error))
                qCWarning(lcApplyTemplate).noquote() << "Couldn't save template changes:" << error.toString();
            else if (UndoManager *undo = main->undoManager())
                undo->setActionName(tr("Apply Template"));
            child->reset();
        },
        [&] { child->reset(); });
    if (panelCreated)
        panelCreated(panel);
    // The comparison is strict: 100 notes run without the panel, 101 show it.
    panel.runAndShowPanel(count > PanelThreshold);
}

void LKTemplateApplier::dumpTemplatesToDesktop()
{
    LKLibrary *library = m_library();
    ManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return;
    QVariantList entries;
    for (LKNoteTemplate *noteTemplate : LKNoteTemplate::allNoteTemplatesInManagedObjectContext(main)) {
        entries.append(QVariantMap{{QStringLiteral("title"), noteTemplate->title()},
                                   {QStringLiteral("propertyList"), noteTemplate->propertyList()}});
    }
    // Converted before the file is opened, so an empty result leaves an earlier Templates.xml as
    // it was instead of truncating it.
    const QByteArray xml = PropertyList::toXml(entries);
    if (xml.isEmpty())
        return;
    const QString folder = m_environment.paths().desktopDirectory();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("Templates.xml")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(xml); // failures are ignored: a developer's aid
}

} // namespace lk
