#pragma once

#include "sync/QSXOperation.h"

#include <QString>

#include <atomic>
#include <optional>

namespace lk {

// Removes this device's change sets that no device can need any more: those
// modified before the cut-off, the earlier of the oldest uploaded whole
// store and the oldest recent synchronisation of any device, moved back by
// a margin for clocks of devices that disagree.
//
// It never guesses: when either date is unknown (no usable whole store, no
// recent synchronisation) it deletes nothing, since a device that has not
// yet taken a whole store or synchronised may still need every change set.
// The margin is the user default ClockMarginKey in seconds (7 days when
// unset); 0 cuts at the dates themselves.
//
// Storage steps are pure virtual members that answer at once: unlike the
// other operations, no manager ever makes this class itself (the document
// manager's vacuum factory gives none unless a subclass provides one), so no
// run could meet a step left out. Dates are modification times in
// nanoseconds since 1970 as the shared folder reports them.
class QSXVacuumOperation : public QSXOperation
{
public:
    static const QString ClockMarginKey; // "QSXync.vacuumClockMarginSeconds"
    static constexpr double DefaultClockMarginSeconds = 7 * 24 * 3600;

    QSXVacuumOperation(SyncEnvironment &environment, std::weak_ptr<QSXOperationDelegate> delegate);

    // The cut-off once known (the margin already taken off); change sets
    // modified strictly before it are removed. Nothing before the dates are
    // found, or when one of them is unknown.
    std::optional<qint64> earliestDateForFilesToKeep() const;
    // How many change sets the run removed.
    quint64 numberOfRemovedFiles() const { return m_removed.load(); }

    // The answer of a date step: a date, no date (a folder with nothing
    // usable, which stops the vacuum without deleting), or a failure.
    struct DateAnswer
    {
        enum Kind
        {
            Date,
            NoDate,
            Failed,
        } kind = Failed;
        qint64 timeNs = 0;
    };

protected:
    void mainBody() override;

    virtual DateAnswer findOutDateOfOldestWholeStore() = 0;
    virtual DateAnswer findOutLeastRecentClientSyncDate() = 0;
    // Removes this device's change sets modified before the cut-off.
    virtual bool removeOldSyncChangeSetFiles(qint64 earliestDateToKeepNs) = 0;

    void countRemovedFile() { ++m_removed; }

private:
    std::atomic<bool> m_haveCutOff{false};
    std::atomic<qint64> m_cutOffNs{0};
    std::atomic<quint64> m_removed{0};
};

// The vacuum on a folder reached through the file system.
class QSXFileManagerBasedVacuumOperation : public QSXVacuumOperation
{
public:
    using QSXVacuumOperation::QSXVacuumOperation;

    // Set by the file-based document manager before queuing.
    QString thisDocumentWholeStoreDirectoryPath;
    QString thisDocumentRecentSyncsDirectoryPath;
    QString thisDocumentSyncChangesThisClientDirectoryPath;

    // WholeStore/<client>/WholeStore.qsxync; empty for a name that is not a
    // plain component.
    QString pathToWholeStoreFileForClientWithIdentifier(const QString &client) const;

protected:
    DateAnswer findOutDateOfOldestWholeStore() override;
    DateAnswer findOutLeastRecentClientSyncDate() override;
    bool removeOldSyncChangeSetFiles(qint64 earliestDateToKeepNs) override;
};

} // namespace lk
