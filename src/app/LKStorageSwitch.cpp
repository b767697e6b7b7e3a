#include "app/LKStorageSwitch.h"

#include "app/LKAppDelegate.h"
#include "foundation/Environment.h"
#include "foundation/MainExecutor.h"
#include "foundation/UserDefaults.h"

#include <QPointer>

namespace lk {

LKStorageSwitch::LKStorageSwitch(LKAppDelegate &delegate) : QObject(&delegate), m_delegate(delegate) {}

void LKStorageSwitch::observeStorageDefault()
{
    if (m_observing)
        return;
    m_observing = true;
    // Defaults announce a change on the thread that wrote it; the reaction
    // touches the library and windows, which belong to the main thread.
    QPointer<LKStorageSwitch> self(this);
    Environment &environment = m_delegate.environment();
    MainExecutor *executor = &environment.mainExecutor();
    connect(
        &environment.userDefaults(), &UserDefaults::valueChanged, this,
        [self, executor](const QString &key) {
            if (key != LKAppDelegate::StoreDataInCloudKey)
                return;
            if (executor->isMainThread()) {
                if (self)
                    self->storageDefaultDidChange();
                return;
            }
            executor->post([self] {
                if (self)
                    self->storageDefaultDidChange();
            });
        },
        Qt::DirectConnection);
}

void LKStorageSwitch::storageDefaultDidChange()
{
    LKAppDelegate &d = m_delegate;
    LKLibrary *library = d.library();
    const bool wanted = d.environment().userDefaults().boolForKey(LKAppDelegate::StoreDataInCloudKey);
    if (!library || !library->isLoaded() || m_inProgress || library->usingCloudStorage() == wanted)
        return;
    m_inProgress = true;
    QPointer<LKStorageSwitch> self(this);
    auto scheduleReload = [self] {
        if (self)
            self->m_delegate.deferred(0, [s = self.data()] { s->reloadLibrary(); }, FireMode::Default);
    };
    if (library->usingCloudStorage() && !wanted && !d.m_dataInconsistency) {
        // The user turned cloud storage off: the data set gets this
        // library's last state before it goes local.
        d.showLoadingLibraryPanel();
        library->saveSyncAndWait();
        library->uploadStoreToCloud(scheduleReload);
    } else {
        scheduleReload();
    }
    d.m_dataInconsistency = false;
}

void LKStorageSwitch::reloadLibrary()
{
    LKAppDelegate &d = m_delegate;
    if (!d.library())
        return;
    m_inProgress = true;
    d.stopScheduleUpdateTimer();
    d.stopDueStatusUpdate();
    // Edits not yet saved would be lost by the reset.
    if (d.library()->isLoaded())
        d.library()->saveAndSync(false);
    d.library()->reset();
    QPointer<LKLibrary> library(d.library());
    d.deferred(
        0,
        [this, library] {
            if (library && library == m_delegate.library() && !library->loading() && !library->migrating())
                library->loadWithCloudStorageAllowed(false, postLoadCompletionBlock());
            else
                m_inProgress = false;
        },
        FireMode::Common);
}

LKLibrary::LoadCompletion LKStorageSwitch::postLoadCompletionBlock()
{
    QPointer<LKStorageSwitch> self(this);
    return [self](bool success, const Error &error) {
        if (!self)
            return;
        self->m_inProgress = false;
        LKAppDelegate &d = self->m_delegate;
        d.hideLoadingLibraryPanel();
        if (success) {
            // Loaded locally: whatever inconsistency switched cloud storage
            // off is behind us, and quitting must save again.
            if (d.library() && !d.library()->usingCloudStorage())
                d.m_dataInconsistency = false;
            d.startScheduleUpdateTimer();
        } else if (!d.handleLoadError(error, false)) {
            d.m_exitStatus = 1;
            d.terminate();
        }
    };
}

} // namespace lk
