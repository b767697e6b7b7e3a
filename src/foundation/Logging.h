#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace lk {

// One logging category per layer, so that a layer's diagnostics can be
// switched on with QT_LOGGING_RULES="larkspan.sync.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFoundation)   // "larkspan.foundation"
Q_DECLARE_LOGGING_CATEGORY(lcObjectStore)  // "larkspan.objectstore"
Q_DECLARE_LOGGING_CATEGORY(lcArchive)      // "larkspan.archive"
Q_DECLARE_LOGGING_CATEGORY(lcSync)         // "larkspan.sync"
Q_DECLARE_LOGGING_CATEGORY(lcModel)        // "larkspan.model"
Q_DECLARE_LOGGING_CATEGORY(lcStudy)        // "larkspan.study"
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)      // "larkspan.library"
Q_DECLARE_LOGGING_CATEGORY(lcUi)           // "larkspan.ui"
Q_DECLARE_LOGGING_CATEGORY(lcImportExport) // "larkspan.importexport"
Q_DECLARE_LOGGING_CATEGORY(lcDeviceSync)   // "larkspan.devicesync"
Q_DECLARE_LOGGING_CATEGORY(lcCardStore)    // "larkspan.cardstore"
Q_DECLARE_LOGGING_CATEGORY(lcApp)          // "larkspan.app"

// The program's system log: lines that it always writes (failures of data
// operations, sync events), as opposed to optional diagnostics. They go to
// the category "larkspan.system" at info level, which is on by default, and
// the line is written exactly as given.
Q_DECLARE_LOGGING_CATEGORY(lcSystem) // "larkspan.system"

void systemLog(const QString &line);

// Records the system-log lines written while it lives (any thread), for
// tests that check what the program logged. Lines still reach the previous
// message handler. Captures nest; the innermost one records.
class SystemLogCapture
{
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture &) = delete;
    SystemLogCapture &operator=(const SystemLogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void record(const QString &line);

    mutable QMutex m_mutex;
    QStringList m_lines;
    SystemLogCapture *m_outer = nullptr;
};

} // namespace lk
