#pragma once

// Connects a main window's Import..., Export... and sample-notes commands
// to the application's one import controller and one export sheet:
//
//     delegate.setMainWindowConfigurator([&](LKMainWindowController &window) {
//         installImportExportSheets(window, importer, exporter, alerts);
//     });
//
// The sample notes are the resource SampleDataResource, copied to a private
// temporary file for the import and removed when it ends.
//
// Threads: main thread only.

#include <QString>

namespace lk {

class AlertPresenter;
class LKExportViewController;
class LKImportRunner;
class LKImportViewController;
class LKMainWindowController;
class LKPrintViewController;

inline const QString SampleDataResource = QStringLiteral(":/sample/LKSampleData.larkspan2");

void installImportExportSheets(LKMainWindowController &window, LKImportViewController &importer,
                               LKExportViewController &exporter, AlertPresenter *alerts);

// Connects the window's Print... command to the application's print sheet.
void installPrintSheet(LKMainWindowController &window, LKPrintViewController &printer);

// Imports the sample notes into the window's library, on the window.
void importSampleData(LKMainWindowController &window, LKImportRunner &importer, AlertPresenter *alerts);

} // namespace lk
