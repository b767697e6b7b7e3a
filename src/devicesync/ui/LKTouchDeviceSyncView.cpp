/*
 * Shows the cases as a tree of check boxes and runs a sync through the controller, following it to
 * its end. The tree holds no choices of its own: a click passes through itemChanged into
 * LKCaseSyncState, and refreshStates then sets the boxes again from what is stored there. The
 * m_updating flag tells the view's own changes to the tree from a person's clicks, so code that
 * touches items has to set it first. Progress is pulled, not pushed: the controller's observer
 * only calls showProgress, which reads the outcome, phase and percentage afresh.
 */
#include "devicesync/ui/LKTouchDeviceSyncView.h"

#include "devicesync/session/LKCaseSyncState.h"
#include "devicesync/session/LKTouchDeviceSyncController.h"
#include "foundation/Environment.h"
#include "foundation/UserDefaults.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKSmartCase.h"
#include "ui/kit/LKAlertPresenter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lk {

namespace {

// The item data slot where addCase stores the case as a void pointer; caseOf has to read the same
// role and type.
constexpr int CaseRole = Qt::UserRole + 1;

// A state that is neither On nor Mixed shows as unchecked.
Qt::CheckState checkStateFor(int state)
{
    return state == LKCaseSyncState::On      ? Qt::Checked
           : state == LKCaseSyncState::Mixed ? Qt::PartiallyChecked
                                             : Qt::Unchecked;
}

// The cast is sound only because addCase stores an LKCase pointer, not one of a derived type. The
// item does not own the case or keep it alive.
LKCase *caseOf(QTreeWidgetItem *item)
{
    return static_cast<LKCase *>(item->data(0, CaseRole).value<void *>());
}

} // namespace

LKTouchDeviceSyncView::LKTouchDeviceSyncView(LKTouchDeviceSyncController *controller, LKLibrary *library,
                                             AlertPresenter *alerts, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_library(library), m_alerts(alerts)
{
    setObjectName(QStringLiteral("touchDeviceSyncView"));
    auto *layout = new QVBoxLayout(this);
    // The device's name is its own: shown as it is, never as markup.
    auto *title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(tr("Choose what goes to %1:").arg(controller->service().name));
    layout->addWidget(title);

    m_outline = new QTreeWidget(this);
    m_outline->setHeaderHidden(true);
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_outline, 1);
    connect(m_outline, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { itemChanged(item); });

    const QList<std::pair<QString, QString>> options{
        {TouchDeviceSyncOptions::CopyNewNotesKey,
         tr("Copy new notes and stacks from the iOS device to this computer")},
        {TouchDeviceSyncOptions::ApplyEditsKey,
         tr("Apply edits made on the iOS device to the notes on this computer")},
        {TouchDeviceSyncOptions::DeleteRemovedKey, tr("Delete notes and stacks removed from the iOS device")},
    };
    // Without a library the boxes still appear, but unchecked, and toggling them stores nothing.
    UserDefaults *defaults = library ? &library->environment().userDefaults() : nullptr;
    // Comes before the boxes are filled, so that boolForKey is asked only after the defaults are
    // registered.
    if (defaults)
        TouchDeviceSyncOptions::registerDefaults(*defaults);
    for (const auto &[key, text] : options) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(key);
        if (defaults)
            box->setChecked(defaults->boolForKey(key));
        // Connected after setChecked, since checking a box in code emits toggled too and would
        // write a mere default back as if the person had chosen it.
        connect(box, &QCheckBox::toggled, this, [defaults, key](bool on) {
            if (defaults)
                defaults->setBool(on, key);
        });
        m_options.append(box);
        layout->addWidget(box);
    }

    m_progressBox = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(m_progressBox);
    m_phase = new QLabel(m_progressBox);
    m_phase->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(m_progressBox);
    m_progress->setRange(0, 100);
    m_outcome = new QLabel(m_progressBox);
    m_outcome->setTextFormat(Qt::PlainText);
    m_outcome->setWordWrap(true);
    m_doneButton = new QPushButton(tr("Cancel"), m_progressBox);
    progressLayout->addWidget(m_phase);
    progressLayout->addWidget(m_progress);
    progressLayout->addWidget(m_outcome);
    progressLayout->addWidget(m_doneButton, 0, Qt::AlignRight);
    m_progressBox->hide();
    layout->addWidget(m_progressBox);
    // One button serves as Cancel during a sync and as OK after it, and both stop the sync. The
    // box is hidden after stopSync, so it ends up hidden even if the observer shows it meanwhile.
    // This is also the one place that enables the Sync button again, and the outline is refilled
    // because a sync can add or delete cases.
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        m_controller->stopSync();
        m_progressBox->hide();
        m_syncButton->setEnabled(true);
        reloadCases();
    });

    m_syncButton = new QPushButton(tr("Sync"), this);
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    layout->addWidget(m_syncButton, 0, Qt::AlignRight);
    connect(m_syncButton, &QPushButton::clicked, this, [this] { startSync(); });
    // The controller may go first (another device selected) or last: the
    // view is reached only while it lives, and never reaches back on its way out.
    m_controller->setObserver([view = QPointer<LKTouchDeviceSyncView>(this)] {
        if (view)
            view->showProgress();
    });
    reloadCases();
}

LKTouchDeviceSyncView::~LKTouchDeviceSyncView()
{
    // A sheet still up belongs to a device that is gone: it closes without
    // an answer.
    if (QMessageBox *sheet = m_sheet) {
        // Closing a message box emits its finishing signals, so the connections are cut first;
        // otherwise close would reach the handlers as an answer.
        sheet->disconnect();
        sheet->close();
        sheet->deleteLater();
    }
}

void LKTouchDeviceSyncView::startSync()
{
    // A second click does nothing while a sheet is still up.
    if (!m_alerts || m_sheet)
        return;
    // The controller may ask after this call has returned, so the view is held by a guarded
    // pointer. If the view is gone, done is not called and the question stays unanswered.
    m_controller->sync(
        [view = QPointer<LKTouchDeviceSyncView>(this)](const AlertPresenter::Alert &alert,
                                                       std::function<void(AlertPresenter::Answer)> done) {
            if (!view || !view->m_alerts)
                return;
            // With this presenter the question is a sheet that takes done along, and m_sheet
            // remembers it for the check above and for the destructor. Other presenters block in
            // runModal, and done is called here with the result.
            if (auto *kit = dynamic_cast<LKAlertPresenter *>(view->m_alerts)) {
                view->m_sheet = kit->beginSheet(alert, view, std::move(done));
                return;
            }
            const AlertPresenter::Answer answer = view->m_alerts->runModal(alert);
            if (done)
                done(answer);
        });
    showProgress();
}

void LKTouchDeviceSyncView::reloadCases()
{
    // Filling in an item emits itemChanged. A new item has no check state yet and reads as
    // unchecked, so without the flag each case would be stored as Off while the tree is built.
    m_updating = true;
    m_outline->clear();
    if (m_library && m_library->managedObjectContext()) {
        for (LKCase *aCase : LKCase::rootUserCasesInManagedObjectContext(m_library->managedObjectContext())) {
            if (!dynamic_cast<LKSmartCase *>(aCase))
                addCase(aCase, nullptr);
        }
    }
    m_outline->expandAll();
    m_updating = false;
    // Called once the flag is down, as refreshStates raises and clears it itself; inside the
    // guarded part it would end the guard early.
    refreshStates();
}

void LKTouchDeviceSyncView::addCase(LKCase *aCase, QTreeWidgetItem *parent)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
    item->setText(0, aCase->title());
    item->setIcon(0, QIcon(QPixmap::fromImage(aCase->icon())));
    item->setData(0, CaseRole, QVariant::fromValue<void *>(aCase));
    // Not auto-tristate: Qt does not work out a parent's box from its children, so a mixed box
    // comes from LKCaseSyncState alone.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    if (auto *collection = dynamic_cast<LKCollectionCase *>(aCase)) {
        for (LKCase *child : collection->casesForWiFiSyncing())
            addCase(child, item);
    }
}

void LKTouchDeviceSyncView::refreshStates()
{
    // Setting a check state emits itemChanged, which without the flag would store the state and
    // call this method again.
    m_updating = true;
    std::function<void(QTreeWidgetItem *)> refresh = [&](QTreeWidgetItem *item) {
        for (int i = 0; i < item->childCount(); ++i)
            refresh(item->child(i));
        item->setCheckState(0, checkStateFor(LKCaseSyncState::syncState(caseOf(item))));
    };
    for (int i = 0; i < m_outline->topLevelItemCount(); ++i)
        refresh(m_outline->topLevelItem(i));
    m_updating = false;
}

// Stores the person's click, then rereads the whole tree, so that other boxes whose stored state
// changed with it follow. Clicking a mixed box makes it checked, which is stored as On; a checked
// box becomes unchecked and is stored as Off.
void LKTouchDeviceSyncView::itemChanged(QTreeWidgetItem *item)
{
    if (m_updating)
        return;
    LKCase *aCase = caseOf(item);
    // A click never leaves a box mixed.
    LKCaseSyncState::setSyncState(aCase, item->checkState(0) == Qt::Unchecked ? LKCaseSyncState::Off
                                                                              : LKCaseSyncState::On);
    refreshStates();
}

void LKTouchDeviceSyncView::showProgress()
{
    using Outcome = LKTouchDeviceSyncController::Outcome;
    const Outcome outcome = m_controller->outcome();
    // Nothing to show before a sync or after one cancelled on this side; the progress box is left
    // as it is.
    if (outcome == Outcome::None || outcome == Outcome::CancelledHere)
        return;
    m_progressBox->show();
    m_phase->setText(m_controller->phaseTitle());
    // The fraction is cut off, so 99.9 shows as 99.
    m_progress->setValue(int(m_controller->phasePercentage()));
    m_outcome->setText(m_controller->outcomeText());
    const bool running = outcome == Outcome::Running;
    if (running)
        m_syncButton->setEnabled(false);
    m_doneButton->setText(running ? tr("Cancel") : tr("OK"));
    // Any ended sync fills the bar, a failed one too; the outcome text tells them apart.
    if (!running)
        m_progress->setValue(m_progress->maximum());
}

} // namespace lk
