#pragma once

// The base of every exporter: one class per file format, each able to write
// a list of cases or a list of notes to one destination.
//
//     auto exporter = std::make_unique<LKLarkspanTwoArchiveExporter>();
//     exporter->setProgressUpdateBlock([](double f) { ... });   // on the export thread
//     Error error;
//     if (!exporter->exportCases(cases, context, path, &error)) ...
//
// Calling contract: an exporter is called on the export queue's thread
// with objects of the given context (a confinement context made there);
// it may call the progress block as often as it likes from that thread; a
// failure answers false with an error that has a localized description.
//
// Threads: the thread that calls it, one export at a time.

#include "foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lk {

class LKCase;
class LKNote;
class ManagedObjectContext;

class LKExporter
{
public:
    using ProgressBlock = std::function<void(double fraction)>;

    LKExporter();
    virtual ~LKExporter();
    LKExporter(const LKExporter &) = delete;
    LKExporter &operator=(const LKExporter &) = delete;

    // The file extension written (the save panel's only type); empty here.
    virtual QString exportType() const { return {}; }
    // Every extension the format writes; empty here.
    virtual QStringList exportTypes() const { return {}; }
    // True when the destination is a folder rather than a file.
    virtual bool exportsToDirectory() const { return false; }

    // Base: set the error to none and answer false.
    virtual bool exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context, const QString &path,
                             Error *error);
    virtual bool exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context, const QString &path,
                             Error *error);

    // Each given case's pre-order descendants (itself first) that cannot
    // hold cases, each listed once, in the order met.
    static QList<LKCase *> leafCasesForExportDescendedFromCases(const QList<LKCase *> &cases);
    // The ordered notes of those leaf cases, concatenated; a note in two
    // leaves is listed twice.
    static QList<LKNote *> allNotesForExportInCases(const QList<LKCase *> &cases);
    // The given cases whose collection is not itself given, in order.
    static QList<LKCase *> rootCasesForSelectedCases(const QList<LKCase *> &cases);

    const ProgressBlock &progressUpdateBlock() const { return m_progressUpdateBlock; }
    void setProgressUpdateBlock(ProgressBlock block) { m_progressUpdateBlock = std::move(block); }

protected:
    void reportProgress(double fraction) const
    {
        if (m_progressUpdateBlock)
            m_progressUpdateBlock(fraction);
    }

private:
    ProgressBlock m_progressUpdateBlock;
};

} // namespace lk
