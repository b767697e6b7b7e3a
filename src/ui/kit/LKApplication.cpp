/*
 * Wraps Qt's event delivery in notify(), where both unaccepted keys and escaped exceptions are
 * picked up. The router is a child of the application and is handed the same presenter, since it
 * is the router that shows exceptions.
 */
#include "ui/kit/LKApplication.h"

#include "foundation/CallbackGuard.h"
#include "ui/kit/ActionRouter.h"
#include "ui/kit/DialogBehaviour.h"

#include <QKeyEvent>
#include <QMetaEnum>
#include <QWidget>

namespace lk {

LKApplication::LKApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_router(new ActionRouter(this))
{
    DialogBehaviour::install();
}

LKApplication::~LKApplication() = default;

LKApplication *LKApplication::instance()
{
    return qobject_cast<LKApplication *>(QCoreApplication::instance());
}

void LKApplication::setAlertPresenter(AlertPresenter *presenter)
{
    m_presenter = presenter;
    m_router->setAlertPresenter(presenter);
}

namespace {

QString describeEvent(QObject *receiver, QEvent *event)
{
    // valueToKey() gives null for a type without a name in the enum, such as a custom event; type
    // 1001 is then described as "event 1001".
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    QString name = type ? QString::fromLatin1(type) : QString::number(int(event->type()));
    QString to = QString::fromLatin1(receiver->metaObject()->className());
    if (!receiver->objectName().isEmpty())
        to += QLatin1Char(' ') + receiver->objectName();
    return QStringLiteral("event %1 to %2").arg(name, to);
}

} // namespace

bool LKApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        bool handled = QApplication::notify(receiver, event);
        // QApplication::notify() has already offered the key to the receiver's parents. Key events
        // also reach objects that are not widgets, so isWidgetType() has to come before the cast.
        if (event->type() == QEvent::KeyPress && !event->isAccepted() && receiver->isWidgetType()) {
            if (m_router->handleUnacceptedKey(static_cast<QKeyEvent *>(event),
                                              static_cast<QWidget *>(receiver))) {
                event->accept();
                handled = true;
            }
        }
        return handled;
    } catch (...) {
        // The pointer keeps the exception alive after this handler ends, until the queued call has
        // used it.
        const std::exception_ptr exception = std::current_exception();
        // Logging can throw too, and an exception leaving this handler would escape notify().
        runGuarded([&] { logEscapedException(describeEvent(receiver, event), exception); },
                   [] { return QStringLiteral("logging an exception"); });
        // Shown on the next turn: the alert's loop must not run inside the
        // handler that just failed.
        QMetaObject::invokeMethod(
            m_router, [router = m_router, exception] { router->presentException(exception); },
            Qt::QueuedConnection);
        return false;
    }
}

} // namespace lk
