/*
 * Posts fire by name to this object's thread, where it runs the callback.
 */
#include "foundation/QueuedWakeup.h"

#include <QMetaObject>

namespace lk {

void QueuedWakeup::wake()
{
    QMetaObject::invokeMethod(this, "fire", Qt::QueuedConnection);
}

void QueuedWakeup::fire()
{
    if (m_callback)
        m_callback();
}

} // namespace lk
