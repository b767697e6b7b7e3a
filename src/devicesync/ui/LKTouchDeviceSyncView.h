#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QMessageBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lk {

class AlertPresenter;
class LKCase;
class LKLibrary;
class LKTouchDeviceSyncController;

// The sync view of one device: the cases with a check box each (which go
// to the device), the three sync options bound to the user defaults, the
// Sync button, and while a sync runs its phase, progress and outcome.
class LKTouchDeviceSyncView : public QWidget
{
public:
    LKTouchDeviceSyncView(LKTouchDeviceSyncController *controller, LKLibrary *library, AlertPresenter *alerts,
                          QWidget *parent = nullptr);
    ~LKTouchDeviceSyncView() override;

    // Fills the case outline from the library's main context again.
    void reloadCases();
    QTreeWidget *caseOutline() const { return m_outline; }
    QPushButton *syncButton() const { return m_syncButton; }

private:
    void addCase(LKCase *aCase, QTreeWidgetItem *parent);
    void refreshStates();
    void itemChanged(QTreeWidgetItem *item);
    void showProgress();
    void startSync();

    LKTouchDeviceSyncController *m_controller;
    QPointer<LKLibrary> m_library;
    AlertPresenter *m_alerts;
    QTreeWidget *m_outline = nullptr;
    QList<QCheckBox *> m_options;
    QPushButton *m_syncButton = nullptr;
    QWidget *m_progressBox = nullptr;
    QLabel *m_phase = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_outcome = nullptr;
    QPushButton *m_doneButton = nullptr;
    bool m_updating = false;
    // The warning or failure sheet on this view's window, while it is up.
    QPointer<QMessageBox> m_sheet;
};

} // namespace lk
