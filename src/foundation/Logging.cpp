#include "foundation/Logging.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

namespace lk {

Q_LOGGING_CATEGORY(lcFoundation, "larkspan.foundation")
Q_LOGGING_CATEGORY(lcObjectStore, "larkspan.objectstore")
Q_LOGGING_CATEGORY(lcArchive, "larkspan.archive")
Q_LOGGING_CATEGORY(lcSync, "larkspan.sync")
Q_LOGGING_CATEGORY(lcModel, "larkspan.model")
Q_LOGGING_CATEGORY(lcStudy, "larkspan.study")
Q_LOGGING_CATEGORY(lcLibrary, "larkspan.library")
Q_LOGGING_CATEGORY(lcUi, "larkspan.ui")
Q_LOGGING_CATEGORY(lcImportExport, "larkspan.importexport")
Q_LOGGING_CATEGORY(lcDeviceSync, "larkspan.devicesync")
Q_LOGGING_CATEGORY(lcCardStore, "larkspan.cardstore")
Q_LOGGING_CATEGORY(lcApp, "larkspan.app")
Q_LOGGING_CATEGORY(lcSystem, "larkspan.system")

namespace {

// The innermost live capture and the handler that was in place before the
// outermost one. Only tests make captures; the handler reads these under
// the same lock that installs and removes them.
QBasicMutex captureMutex;
SystemLogCapture *innermostCapture = nullptr;
QtMessageHandler originalHandler = nullptr;

} // namespace

void systemLog(const QString &line)
{
    // "%s" keeps the line verbatim: a '%' in it is not a format directive.
    qCInfo(lcSystem, "%s", qUtf8Printable(line));
}

SystemLogCapture::SystemLogCapture()
{
    QMutexLocker lock(&captureMutex);
    m_outer = innermostCapture;
    innermostCapture = this;
    if (!m_outer)
        originalHandler = qInstallMessageHandler(&SystemLogCapture::handler);
}

SystemLogCapture::~SystemLogCapture()
{
    QMutexLocker lock(&captureMutex);
    innermostCapture = m_outer;
    if (!m_outer)
        qInstallMessageHandler(originalHandler);
}

QStringList SystemLogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void SystemLogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

void SystemLogCapture::record(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_lines.append(line);
}

void SystemLogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler forward = nullptr;
    {
        QMutexLocker lock(&captureMutex);
        if (innermostCapture && context.category &&
            std::strcmp(context.category, lcSystem().categoryName()) == 0)
            innermostCapture->record(message);
        forward = originalHandler;
    }
    if (forward && forward != &SystemLogCapture::handler) {
        forward(type, context, message);
    } else {
        const QString line = qFormatLogMessage(type, context, message);
        std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    }
}

} // namespace lk
