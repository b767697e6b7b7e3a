#pragma once

// Writes the program's own archive (LKLarkspanTwoArchive.h): the cases
// handed over by the export sheet, or the selected notes under one case
// "Exported Notes", with every medium their copy holds.
//
// A ticked collection is written whole, all its child cases whatever was
// ticked; a case whose collection is also handed over is written inside
// it, not again on its own. The kind of a case is not stored: a smart case
// is written with the notes it shows and comes back as a manual case.
//
// The archive is built in a unique work folder of the private temporary
// folder, removed on every way out; media go through a transformer of the
// export's own (never registered process-wide), so a copy and paste on the
// main thread meanwhile cannot swap folders with it. A medium that cannot
// be written, a property list that cannot be written and a zip that cannot
// be written each fail the export with that error; the destination is
// replaced only by a complete archive.
//
// Threads: the export queue's thread, with objects of its context.

#include "importexport/LKExporter.h"
#include "model/entities/CopyTransformers.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace lk {

class LKLarkspanTwoArchiveExporter : public LKExporter
{
public:
    static QStringList exportFileTypes();

    QString exportType() const override;
    QStringList exportTypes() const override { return exportFileTypes(); }

    bool exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context, const QString &path,
                     Error *error) override;
    bool exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context, const QString &path,
                     Error *error) override;

    static QVariantList propertyListsForNotes(const QList<LKNote *> &notes,
                                              const CopyTransformers &transformers);
    // Null when the case is null or a child's dictionary is.
    static std::optional<QVariantMap> propertyListForCase(LKCase *aCase,
                                                          const CopyTransformers &transformers);

private:
    using Envelope =
        std::function<std::optional<QVariantList>(const CopyTransformers &transformers, Error *error)>;
    bool writeArchive(ManagedObjectContext *context, const QString &path, const Envelope &cases,
                      double afterEnvelope, double afterPlist, Error *error);
};

} // namespace lk
