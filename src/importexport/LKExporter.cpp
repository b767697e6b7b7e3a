/*
 * Gives exporters their defaults, export calls that always fail, and static helpers that turn a
 * selection of cases into leaves, notes or roots. The helpers hold no state.
 */
#include "importexport/LKExporter.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"

#include <QSet>

namespace lk {

LKExporter::LKExporter() = default;
LKExporter::~LKExporter() = default;

bool LKExporter::exportCases(const QList<LKCase *> &, ManagedObjectContext *, const QString &, Error *error)
{
    if (error)
        *error = Error();
    return false;
}

bool LKExporter::exportNotes(const QList<LKNote *> &, ManagedObjectContext *, const QString &, Error *error)
{
    if (error)
        *error = Error();
    return false;
}

QList<LKCase *> LKExporter::leafCasesForExportDescendedFromCases(const QList<LKCase *> &cases)
{
    QList<LKCase *> leaves;
    QSet<LKCase *> met;
    for (LKCase *given : cases) {
        if (!given)
            continue;
        for (LKCase *c : given->orderedDescendentCases()) {
            // The set holds collections as well as leaves and spans all the given cases. If a
            // collection and a leaf inside it are both given, the leaf appears once, at the place
            // where it was first met.
            if (met.contains(c))
                continue;
            met.insert(c);
            if (!c->canContainDescendentCases())
                leaves.append(c);
        }
    }
    return leaves;
}

QList<LKNote *> LKExporter::allNotesForExportInCases(const QList<LKCase *> &cases)
{
    return LKCase::notesInUniqueLeafCasesDescendentFromCases(cases);
}

QList<LKCase *> LKExporter::rootCasesForSelectedCases(const QList<LKCase *> &cases)
{
    QList<LKCase *> roots;
    for (LKCase *c : cases) {
        if (!c)
            continue;
        LKCase *collection = c->collection();
        // Only the case that collection() answers is looked up, not ancestors further up.
        if (!collection || !cases.contains(collection))
            roots.append(c);
    }
    return roots;
}

} // namespace lk
