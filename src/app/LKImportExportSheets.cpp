/*
 * Connects a main window's import, export and print requests to the controllers passed in, and
 * runs the sample-notes import. An installed handler holds its controller through a QPointer and
 * copies the request into it before showing the sheet, so a request that comes after the
 * controller is gone does nothing. The sample import writes a resource to a temporary file, notes
 * which root stacks exist, starts the runner, and in the completion removes the file and schedules
 * the selection of a stack that was not there before.
 */
#include "app/LKImportExportSheets.h"

#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "importexport/LKImportRunner.h"
#include "importexport/print/LKPrintViewController.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "library/AlertPresenter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "mainwindow/LKCasesViewController.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LKCase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>

#include <cstdlib>

#include <unistd.h>

namespace lk {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LKImportExportSheets", text);
}

// The sample archive as a private file of its own; empty when it cannot be
// written.
QString copySampleData(const Paths &paths)
{
    const QString folder = paths.temporaryDirectory();
    QFile resource(SampleDataResource);
    if (folder.isEmpty() || !resource.open(QIODevice::ReadOnly))
        return {};
    // mkstemps() writes the unique letters over the six X's in place, so the name has to be a
    // writable byte array in the file system's encoding, not a QString.
    QByteArray name =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral("LKSampleData-XXXXXX.larkspan2")));
    // The 10 is the length of the suffix ".larkspan2", which mkstemps() must leave alone; a change
    // of the extension needs a change of this number.
    const int fd = ::mkstemps(name.data(), 10);
    if (fd < 0)
        return {};
    QFile out;
    // AutoCloseHandle hands the descriptor to the QFile, so close() below closes it too.
    bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // A count below the resource's size is a failure as well; the partial file is then unlinked
    // and the caller gets an empty path.
    ok = ok && out.write(resource.readAll()) == resource.size();
    out.close();
    if (!ok) {
        ::unlink(name.constData());
        return {};
    }
    return QFile::decodeName(name);
}

// Shows the first stack that is not among `before`, unless the person
// has chosen something to look at in the meantime.
void selectFirstNewStack(LKMainWindowController &window, const QSet<ObjectID> &before)
{
    // Any selection at this moment counts as the person's own choice and is left as it is.
    LKCasesViewController *cases = window.casesViewController();
    LKLibrary *library = window.library();
    if (!cases || !library || !library->managedObjectContext() || !cases->selectedCases().isEmpty())
        return;
    for (LKCase *aCase : LKCase::rootUserCasesInManagedObjectContext(library->managedObjectContext())) {
        if (before.contains(aCase->objectID()))
            continue;
        cases->exposeCase(aCase);
        // A stack that has no node in the source list is exposed but not selected.
        if (LKCasesViewController::NodePtr node = cases->nodeForCase(aCase)) {
            cases->setSelectedNodes({node});
            cases->setSelectionInOutlineView();
        }
        return;
    }
}

} // namespace

void importSampleData(LKMainWindowController &window, LKImportRunner &importer, AlertPresenter *alerts)
{
    LKLibrary *library = window.library();
    if (!library)
        return;
    const QString path = copySampleData(library->environment().paths());
    if (path.isEmpty()) {
        if (alerts)
            alerts->presentError(Error::withDescription(LKLibrary::ErrorDomain, 0,
                                                        tr("The sample notes could not be prepared."),
                                                        tr("Check that the disk has room, then try again.")));
        return;
    }
    // The stacks there before, so that the ones the import brings can be
    // told apart and the first of them shown.
    QSet<ObjectID> before;
    for (LKCase *aCase : LKCase::rootUserCasesInManagedObjectContext(library->managedObjectContext()))
        before.insert(aCase->objectID());
    // The window can be closed while the import runs, so the completion may not rely on the
    // reference.
    QPointer<LKMainWindowController> target(&window);
    LKImportRun run;
    run.library = library;
    run.paths = {path};
    run.importCase = importer.importCaseObjectID();
    run.migratingLibrary = importer.migratingLibrary();
    run.labelString = tr("Importing Sample Notes...");
    run.hostWindow = window.window();
    // The completion owns copies of the path and of the earlier stack ids; alerts is a plain
    // pointer and has to outlive the import.
    run.completion = [path, alerts, target, before](bool success, const Error &error) {
        // Comes before the success test so that the copy goes after success, failure and
        // cancellation alike.
        QFile::remove(path);
        if (!success) {
            // A cancelled import ends without an alert, since the person asked for it.
            if (alerts && !error.isNull() && error.code() != LKImportRunner::CancelledError)
                alerts->presentError(error);
            return;
        }
        // After the end-of-import refresh of the source list has run.
        if (target && target->library())
            target->library()->environment().scheduler().schedule(
                0,
                [target, before] {
                    // Tested again because the window may go away between the scheduling and this
                    // call.
                    if (target)
                        selectFirstNewStack(*target, before);
                },
                FireMode::Common, target.data());
    };
    importer.start(std::move(run));
}

void installImportExportSheets(LKMainWindowController &window, LKImportViewController &importer,
                               LKExportViewController &exporter, AlertPresenter *alerts)
{
    QPointer<LKImportViewController> importSheet(&importer);
    QPointer<LKExportViewController> exportSheet(&exporter);
    window.setImportSheetHandler([importSheet](const LKMainWindowController::SheetRequest &request) {
        if (!importSheet)
            return;
        importSheet->setLibrary(request.library);
        importSheet->setHostWindow(request.hostWindow);
        importSheet->setImportCase(request.importCase);
        // The controller serves more than one import, so an empty label replaces whatever was set
        // on it before.
        importSheet->setLabelString(QString());
        importSheet->showImportSheet();
    });
    window.setExportSheetHandler([exportSheet](const LKMainWindowController::SheetRequest &request) {
        if (!exportSheet)
            return;
        exportSheet->setLibrary(request.library);
        exportSheet->setHostWindow(request.hostWindow);
        exportSheet->setSelectedCases(request.selectedCases);
        exportSheet->setSelectedNotes(request.selectedNotes);
        exportSheet->showExportSheet();
    });
    QPointer<LKMainWindowController> target(&window);
    if (LKCasesViewController *cases = window.casesViewController()) {
        // The runner is asked for when the command is used, not when the handler is installed, and
        // only if both window and controller still exist.
        cases->setSampleDataImporter([target, importSheet, alerts] {
            if (target && importSheet)
                importSampleData(*target, importSheet->runner(), alerts);
        });
    }
}

// Works like the import and export handlers; the selected stacks and notes are passed afresh with
// each request, so the shared sheet keeps none from another window.
void installPrintSheet(LKMainWindowController &window, LKPrintViewController &printer)
{
    QPointer<LKPrintViewController> printSheet(&printer);
    window.setPrintSheetHandler([printSheet](const LKMainWindowController::SheetRequest &request) {
        if (!printSheet)
            return;
        printSheet->setLibrary(request.library);
        printSheet->setHostWindow(request.hostWindow);
        printSheet->setSelectedCases(request.selectedCases);
        printSheet->setSelectedNotes(request.selectedNotes);
        printSheet->showPrintSheet();
    });
}

} // namespace lk
