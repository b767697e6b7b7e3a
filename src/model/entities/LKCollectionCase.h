#pragma once

#include "model/generated/LKCollectionCaseGenerated.h"

namespace lk {

// A folder of the source list: it holds other cases (collections among
// them) in the order of their orderIndex, and answers for its notes and
// counts what its children answer together. The tree stays free of cycles:
// addCase refuses to put a collection below itself.
class LKCollectionCase : public generated::LKCollectionCase
{
public:
    using generated::LKCollectionCase::LKCollectionCase;

    static void registerEntityClass();

    // The children by orderIndex ascending.
    QList<LKCase *> orderedCases() const;
    // Gives each case its position as orderIndex (writing only where it
    // differs) and makes them the collection's children.
    void setOrderedCases(const QList<LKCase *> &cases);
    // orderedCases without the smart cases.
    QList<LKCase *> casesForWiFiSyncing() const;

    // Appends the case as the last child. Nothing happens when it is already
    // a child. Throws LKException ("Attempt to create case hierarchy cycle")
    // when the case is this collection or one above it; the tree is then
    // unchanged.
    void addCase(LKCase *aCase);

    // Renumbers the children 0..n-1 in their order.
    void reindex();
    void reindexChildren() override { reindex(); }

    // The distinct union of the children's notes.
    QList<LKNote *> notes() const override;
    // Sums over the children, not cached: a note in two children counts twice.
    quint64 countOfNotes() const override;
    quint64 countOfNotesDueForStudy() const override;
    // The sums of the children's known counts; none while any child's are
    // unknown (a part of a sum would be a wrong number).
    std::optional<std::pair<quint64, quint64>> knownCounts() const override;
    QList<LKCase *> descendentCases() const override;
    QList<LKCase *> orderedDescendentCases() const override;
    bool canContainDescendentCases() const override { return true; }
};

} // namespace lk
