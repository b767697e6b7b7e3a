#pragma once

// The base of every importer: which file types it claims, the operation
// that imports one file (or one other source object) into the library, the
// media-file tests the importers share, and the progress callback through
// which it reports.
//
//     class LKCsvImporter : public LKImporter {
//     public:
//         static QStringList importTypes() { return {"csv"}; }
//         QStringList types() const override { return importTypes(); }
//         bool importFromPath(const QString &path, LKLibrary *library, Error *error) override;
//     };
//
// An importer serves one path (or one source object) and is dropped when
// its operation ends. It runs on the import queue, never on the main
// thread: it works in a child context of the library's main context made
// there, and its save pushes its changes into the main context. It reports
// progress through importProgressBlock() (when set) with fractions from 0 to 1,
// from the import queue. A failure answers false with an error in
// LKErrorDomain that has a localized description.
//
// Threads: made on the main thread, then used on the import queue only.

#include "foundation/Error.h"
#include "objectstore/ObjectID.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace lk {

class LKLibrary;

class LKImporter
{
public:
    using ProgressBlock = std::function<void(double fraction)>;
    // The error code (in LKErrorDomain) of an import stopped by a cancel.
    static constexpr int CancelledError = 3072;

    LKImporter();
    virtual ~LKImporter();
    LKImporter(const LKImporter &) = delete;
    LKImporter &operator=(const LKImporter &) = delete;

    // Capabilities of the importer's class (the base answers: no types, no
    // cases of its own, no HTML option, imports from a file).
    virtual QStringList types() const { return {}; }
    virtual bool canImportCases() const { return false; }
    virtual bool optionallyImportsHTML() const { return false; }
    virtual bool importsFromFile() const { return true; }

    // Base: sets the error to none and answers false.
    virtual bool importFromPath(const QString &path, LKLibrary *library, Error *error);
    // Base: forwards to importFromPath with the source as a path when the
    // importer imports from files; otherwise sets the error to none and
    // answers false.
    virtual bool importFromSourceObject(const QVariant &source, LKLibrary *library, Error *error);

    // Settings that some importers have; the controller hands its own values
    // to the importers that answer true.
    virtual bool hasImportTextAsHTMLSetting() const { return false; }
    virtual void setImportTextAsHTML(bool) {}
    virtual bool hasMigratingLibrarySetting() const { return false; }
    virtual void setMigratingLibrary(bool) {}

    // A file exists at the path (a relative path is taken from the
    // importer's own current folder) and its lower-cased extension is one
    // of the image ("tif", "tiff", "jpg", "jpeg", "png", "gif"), sound
    // ("m4a", "wav", "aiff", "mp3", "aac") or video ("m4v", "mov") types.
    bool fileContainsImportableImage(const QString &path) const;
    bool fileContainsImportableSound(const QString &path) const;
    bool fileContainsImportableVideo(const QString &path) const;

    // The importer's own current folder: changing it affects no other
    // importer and not the process.
    QDir currentDirectory() const { return m_currentDirectory; }
    void setCurrentDirectory(const QDir &directory) { m_currentDirectory = directory; }

    const ProgressBlock &importProgressBlock() const { return m_progressBlock; }
    void setImportProgressBlock(ProgressBlock block) { m_progressBlock = std::move(block); }
    // The manual case that receives the notes; null when none.
    ObjectID manualCaseObjectID() const { return m_manualCaseObjectID; }
    void setManualCaseObjectID(const ObjectID &id) { m_manualCaseObjectID = id; }

    // The flag a cancel sets; the importer stops at its next batch once it
    // is set, answering false with cancelledError() and saving nothing.
    void setCancellationFlag(std::shared_ptr<const std::atomic<bool>> flag) { m_cancelled = std::move(flag); }
    bool isCancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }
    static Error cancelledError();

protected:
    // The flag itself, for readers below the importer that stop on it.
    const std::shared_ptr<const std::atomic<bool>> &cancellationFlag() const { return m_cancelled; }
    // Calls the progress block when there is one.
    void reportProgress(double fraction) const
    {
        if (m_progressBlock)
            m_progressBlock(fraction);
    }

private:
    bool fileHasExtension(const QString &path, const QStringList &extensions) const;

    QDir m_currentDirectory;
    ProgressBlock m_progressBlock;
    ObjectID m_manualCaseObjectID;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
};

} // namespace lk
