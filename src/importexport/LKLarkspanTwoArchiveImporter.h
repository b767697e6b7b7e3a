#pragma once

// Reads the program's own archive (LKLarkspanTwoArchive.h) into the
// library: each case dictionary with a "cases" entry becomes a collection,
// any other a manual case with the default note template; the top-level
// cases follow the library's existing top-level user cases; every note is
// marked as being in the last import and its derived media (thumbnail,
// poster frame) are made again.
//
// The archive is unpacked into a unique work folder of the private
// temporary folder (removed on every way out) with the zip's limits and
// name checks. Its envelope is checked before anything is made: a missing
// or unreadable Data.plist, "cases" or "notes" that are not arrays, a case
// that is not a dictionary or a title that is not a string refuse the
// archive with a clear error. A media name that is not a plain file of the
// Media folder reads as no data: that medium is left out and the rest of
// the note imported. Nothing reaches the main context unless the whole
// archive was read and the child context saved.
//
// Threads: the import queue; it makes its own confinement context there as
// a child of the library's main context.

#include "importexport/LKImporter.h"
#include "importexport/ZipArchive.h"
#include "model/entities/CopyTransformers.h"

#include <QVariantList>

namespace lk {

class LKCollectionCase;
class LKManualCase;
class ManagedObjectContext;

class LKLarkspanTwoArchiveImporter : public LKImporter
{
public:
    static QStringList importTypes();

    QStringList types() const override { return importTypes(); }
    bool canImportCases() const override { return true; }

    bool importFromPath(const QString &path, LKLibrary *library, Error *error) override;

    // Makes the cases of `list` inside `collection` (null: the top level)
    // with order indexes from `beginningAtIndex`.
    void importCasesFromPropertyList(const QVariantList &list, LKCollectionCase *collection,
                                     ManagedObjectContext *context, int beginningAtIndex);
    void importNotesFromPropertyList(const QVariantList &list, LKManualCase *manualCase,
                                     ManagedObjectContext *context);

    // Checks the shape of Data.plist's root: false with `error` set when it
    // is not one this reader can make cases from.
    static bool validateEnvelope(const QVariant &root, Error *error);

    // The Media folder of the archive being read; empty outside an import.
    QString mediaDirectory() const { return m_mediaDirectory; }

    void setZipLimits(const ZipLimits &limits) { m_zipLimits = limits; }

private:
    QString m_mediaDirectory;
    CopyTransformers m_transformers;
    ZipLimits m_zipLimits;
    int m_topLevelCount = 0;
};

} // namespace lk
