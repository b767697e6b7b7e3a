/*
 * Carries SIGTERM from the signal handler to the event loop over a socket pair: the handler writes
 * to g_pipe[0], and a notifier on g_pipe[1] drains it and emits received(). The pair is global
 * because a signal handler gets no object.
 */
#include "app/LKTerminationSignal.h"

#include "foundation/Logging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lk {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

} // namespace

LKTerminationSignal::LKTerminationSignal(QObject *parent) : QObject(parent)
{
    // An open pair means another instance is installed. This one then stays without a notifier, so
    // its destructor leaves the other's pair and handler alone.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcApp) << "SIGTERM cannot be watched";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        // Reads until the non-blocking socket is empty, so several signals between two passes give
        // one received().
        while (::read(g_pipe[1], buffer, sizeof buffer) > 0) {
        }
        emit received();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

LKTerminationSignal::~LKTerminationSignal()
{
    if (!m_notifier)
        return;
    struct sigaction action
    {
    };
    // The default action comes back first, so the handler can no longer write to descriptors
    // closed below.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace lk
