#pragma once

// The long pieces of work going on in one environment (an import, an
// export, a print job, a Wi-Fi sync, a store download), so that quitting
// can wait for them or stop them rather than pull the library away from
// under them.
//
//     LongWork::Ticket ticket = LongWork::of(environment).begin(tr("import"), [&] { runner.cancel(); });
//     ...                                   // the work goes on
//     ticket.reset();                       // or let it go: the work is over
//
//     LongWork &work = LongWork::of(environment);
//     if (work.isBusy())
//         connect(&work, &LongWork::idle, ...);   // after the last one ended
//
// A ticket ends its work when it is reset or destroyed, once; a ticket
// that outlives its LongWork does nothing. endingAfterwards is a hint for
// the work's progress display: the program ends once the work is done.
//
// Threads: main thread only.

#include "foundation/Environment.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace lk {

class LongWork : public QObject, public Environment::Part
{
    Q_OBJECT

public:
    using Cancel = std::function<void()>;

    class Handle;
    using Ticket = std::unique_ptr<Handle>;

    explicit LongWork(Environment &environment);
    ~LongWork() override;

    static LongWork &of(Environment &environment) { return environment.part<LongWork>(); }

    // Marks a piece of work as going on; description names it for people
    // ("import"); cancel stops it (empty: it cannot be stopped, only
    // waited for). The work is over when the ticket goes.
    Ticket begin(const QString &description, Cancel cancel = {});

    bool isBusy() const { return !m_work.empty(); }
    int count() const { return int(m_work.size()); }
    // The descriptions of the work going on, oldest first.
    QStringList descriptions() const;
    // Asks every piece of work that can be stopped to stop; each ends in
    // its own time (when its ticket goes).
    void cancelAll();

    bool endingAfterwards() const { return m_endingAfterwards; }
    void setEndingAfterwards(bool ending);

signals:
    void started(const QString &description);
    // The last piece of work ended.
    void idle();
    void endingAfterwardsChanged(bool ending);

private:
    friend class Handle;
    struct Work
    {
        QString description;
        Cancel cancel;
    };
    void end(quint64 id);

    std::map<quint64, Work> m_work;
    quint64 m_nextId = 1;
    bool m_endingAfterwards = false;
    // Tickets hold a weak reference, so that one kept past the environment
    // does nothing.
    std::shared_ptr<LongWork *> m_self;
};

class LongWork::Handle
{
public:
    Handle(std::weak_ptr<LongWork *> owner, quint64 id) : m_owner(std::move(owner)), m_id(id) {}
    ~Handle();
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

private:
    std::weak_ptr<LongWork *> m_owner;
    quint64 m_id;
};

} // namespace lk
