#include "mainwindow/LKCasesViewController.h"

#include "library/AlertPresenter.h"
#include "library/LKCasesController.h"
#include "library/LKLibrary.h"
#include "ui/kit/LKApplication.h"

namespace lk {

LKCasesViewController::LKCasesViewController(QObject *parent)
    : LKPlaceholderViewController(tr("The list of cases"), parent)
{
    addAction(
        QStringLiteral("addQuickNote:"), [this](QObject *sender) { addQuickNote(sender); },
        [this](QAction *) { return canCaptureQuickly(); });
    addAction(
        QStringLiteral("addQuickScreenGrab:"), [this](QObject *sender) { addQuickScreenGrab(sender); },
        [this](QAction *) { return canCaptureQuickly(); });
    addAction(
        QStringLiteral("importSampleData:"), [this](QObject *sender) { importSampleData(sender); },
        [this](QAction *) { return canImportSampleData(); });
}

LKCasesViewController::~LKCasesViewController() = default;

void LKCasesViewController::setLibrary(LKLibrary *newLibrary)
{
    if (newLibrary != library() || (newLibrary && !m_casesController)) {
        m_casesController.reset();
        if (newLibrary)
            m_casesController = std::make_unique<LKCasesController>(*newLibrary);
    }
    LKPlaceholderViewController::setLibrary(newLibrary);
}

void LKCasesViewController::addQuickNote(QObject *)
{
    explainUnavailable(tr("Quick note capture"));
}

void LKCasesViewController::addQuickScreenGrab(QObject *)
{
    explainUnavailable(tr("Quick screen grab"));
}

void LKCasesViewController::importSampleData(QObject *)
{
    explainUnavailable(tr("Importing the sample notes"));
}

void LKCasesViewController::editNote(LKNote *, bool)
{
    explainUnavailable(tr("Editing a note from the list of cases"));
}

void LKCasesViewController::explainUnavailable(const QString &what)
{
    AlertPresenter *presenter = m_alertPresenter;
    if (!presenter)
        if (LKApplication *application = LKApplication::instance())
            presenter = application->alertPresenter();
    if (!presenter)
        return;
    presenter->runModalAlert(tr("%1 is not available yet.").arg(what),
                             tr("This part of Larkspan is not built yet."));
}

} // namespace lk
