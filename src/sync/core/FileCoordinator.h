#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace lk {

// Coordinated access to files that another party (a service copying the
// shared folder between machines, another process of this program) may
// change at the same time. The sync engine's file operations run their work
// inside one coordination each, and give up on a coordination that has not
// granted access within the device's time limit (SyncTimeLimits).
//
// Linux has no system-wide file coordinator, so the program uses
// PassThroughFileCoordinator; the interface lets a test put a coordinator in
// its place that withholds access.
class FileCoordination
{
public:
    // What the work does with an item; the values are the option numbers of
    // the coordinations they stand for.
    enum class Intent
    {
        Reading = 0,
        WritingForDeleting = 1,
        WritingForReplacing = 8,
    };
    struct Item
    {
        QString path;
        Intent intent = Intent::Reading;
    };

    // The domain and code of the error coordinate() reports when it was
    // cancelled before it granted access.
    static const QString ErrorDomain; // "LKFileCoordinationErrorDomain"
    static constexpr int CancelledError = 3072;

    virtual ~FileCoordination() = default;

    // Blocks until access to every item is granted, then runs accessor once,
    // on the calling thread, with the paths to work on (one per item, in
    // order; they may differ from the ones given) and answers true. Answers
    // false with an error, without running accessor, when the coordination
    // was cancelled before access was granted.
    virtual bool coordinate(const std::vector<Item> &items, const std::function<void(const QStringList &)> &accessor,
                            Error *error) = 0;

    // Inside a writing accessor: the item at from is now at to.
    virtual void itemDidMove(const QString &from, const QString &to)
    {
        Q_UNUSED(from);
        Q_UNUSED(to);
    }

    // From any thread: gives up waiting. A coordinate() that has not granted
    // access yet returns false; one whose accessor runs goes on.
    virtual void cancel() = 0;
};

// Makes one coordination per file operation. Shared by the threads of one
// device: makeCoordination() may be called from any thread.
class FileCoordinator
{
public:
    virtual ~FileCoordinator() = default;
    virtual std::shared_ptr<FileCoordination> makeCoordination() = 0;
};

// The program's coordinator: access is granted at once, on the paths given.
// A cancelled coordination that has not yet run its accessor reports the
// cancellation like any other.
class PassThroughFileCoordinator : public FileCoordinator
{
public:
    std::shared_ptr<FileCoordination> makeCoordination() override;
};

} // namespace lk
