#include "app/LKAppDelegate.h"
#include "app/LKImportExportSheets.h"
#include "app/LKInstanceChannel.h"
#include "app/LKTerminationSignal.h"
#include "foundation/Environment.h"
#include "foundation/HeapArenas.h"
#include "foundation/Logging.h"
#include "foundation/MainExecutor.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "importexport/LKImportRunner.h"
#include "importexport/print/LKPrintViewController.h"
#include "importexport/sheets/LKExportViewController.h"
#include "importexport/sheets/LKImportViewController.h"
#include "library/LKSharedFolderCloudMode.h"
#include "mainwindow/LKMainWindowController.h"
#include "model/entities/LibraryModelRegistration.h"
#include "study/slideshow/StudyRandom.h"
#include "sync/KeychainSecretStore.h"
#include "sync/core/SyncEnvironment.h"
#include "ui/kit/LKAlertPresenter.h"
#include "ui/kit/LKApplication.h"
#include "ui/media/MediaDevices.h"

#include <QDir>
#include <QMessageBox>
#include <QWidget>
#include <memory>

namespace {

// The files named on the command line, absolute against the folder the
// program was started in.
QStringList commandLinePaths(const QStringList &arguments)
{
    QStringList paths;
    const QDir here = QDir::current();
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        paths.append(QDir::cleanPath(here.absoluteFilePath(argument)));
    }
    return lk::LKInstanceChannel::acceptablePaths(paths);
}

} // namespace

int main(int argc, char **argv)
{
    lk::useOneHeapArena();
    // Video plays through FFmpeg, whose libraries the program installs; the
    // GStreamer backend would depend on whatever codec plugins the desktop
    // happens to have. A value the user set is kept.
    lk::selectMediaBackend();
    lk::LKApplication app(argc, argv);
    QCoreApplication::setApplicationName(lk::Paths::applicationName());
    QCoreApplication::setApplicationVersion(QStringLiteral(LARKSPAN_VERSION));
    lk::seedStudyRandomGenerator();
    lk::registerLibraryClassesAndTransformers();

    // The process's environment and sync environment: made here, the one
    // place that asks for them, and handed down from here on.
    lk::Environment &environment = lk::Environment::current();
    lk::SyncEnvironment &syncEnvironment = lk::SyncEnvironment::of(environment);
    // The encryption key of a shared folder lives in the desktop's secret
    // service, never in a file.
    syncEnvironment.setSecretStore(std::make_shared<lk::KeychainSecretStore>());
    lk::Error defaultsError;
    if (!environment.userDefaults().registerDefaultsFromResource(QStringLiteral(":/Defaults.plist"),
                                                                 &defaultsError))
        qCWarning(lk::lcApp).noquote() << "no registered defaults:" << defaultsError.toString();

    // A second launch hands its files (or a bare reopen) to the running
    // instance and ends.
    const QStringList files = commandLinePaths(app.arguments().mid(1));
    const QString socket = lk::LKInstanceChannel::socketPath(environment.paths());
    if (lk::LKInstanceChannel::sendToRunningInstance(socket, files))
        return 0;

    lk::LKAlertPresenter alerts(environment.scheduler());
    QObject::connect(&alerts, &lk::LKAlertPresenter::alertShown, [] { qCInfo(lk::lcApp) << "alert shown"; });
    app.setAlertPresenter(&alerts);
    // Imports run on the runner; the sheet shows them and has the Import
    // command.
    lk::LKImportRunner importRunner;
    lk::LKImportViewController importer(importRunner);
    importer.setAlertPresenter(&alerts);
    lk::LKExportViewController exporter;
    exporter.setAlertPresenter(&alerts);
    lk::LKPrintViewController printer;
    printer.setAlertPresenter(&alerts);
    lk::LKAppDelegate delegate(environment, alerts, importRunner);
    delegate.setMainWindowConfigurator(
        [&importer, &exporter, &printer, &alerts](lk::LKMainWindowController &window) {
            lk::installImportExportSheets(window, importer, exporter, &alerts);
            lk::installPrintSheet(window, printer);
        });
    // Cloud mode over the shared folder named by "LKCloudContainerFolder".
    delegate.setLibraryConfigurator([](lk::LKLibrary &library) {
        library.setCloudMode(std::make_unique<lk::LKSharedFolderCloudMode>(library));
    });
    delegate.connectToApplication(app);

    lk::LKInstanceChannel channel(socket);
    if (!channel.listen())
        qCWarning(lk::lcApp) << "files opened by later launches will start another window";
    QObject::connect(&channel, &lk::LKInstanceChannel::openRequested, &delegate,
                     &lk::LKAppDelegate::openFiles);
    QObject::connect(&channel, &lk::LKInstanceChannel::reopenRequested, &delegate, [&delegate] {
        lk::LKMainWindowController *controller = delegate.mainWindowController();
        delegate.applicationShouldHandleReopen(controller && controller->window() &&
                                               controller->window()->isVisible());
    });
    lk::LKTerminationSignal sigterm;
    QObject::connect(&sigterm, &lk::LKTerminationSignal::received, &delegate, &lk::LKAppDelegate::terminate);

    delegate.applicationWillFinishLaunching();
    delegate.openFiles(files);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    // The process's environment is never destroyed; its settings are
    // written here, whatever ended the loop.
    lk::Error saveError;
    if (!environment.userDefaults().synchronize(&saveError))
        qCWarning(lk::lcApp).noquote() << "settings not saved:" << saveError.toString();
    return status;
}
