#pragma once

// Turns SIGTERM into a Qt signal on the main thread, through a self-pipe:
// the handler only writes one byte; a socket notifier reads it on the event
// loop, where ending the program may save.
//
//     LKTerminationSignal sigterm;
//     connect(&sigterm, &LKTerminationSignal::received, &delegate, &LKAppDelegate::terminate);
//
// One instance per process. Threads: main thread.

#include <QObject>

class QSocketNotifier;

namespace lk {

class LKTerminationSignal : public QObject
{
    Q_OBJECT

public:
    explicit LKTerminationSignal(QObject *parent = nullptr);
    ~LKTerminationSignal() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lk
