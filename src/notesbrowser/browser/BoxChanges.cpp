#include "notesbrowser/browser/BoxChanges.h"

#include <QHash>

namespace lk::notesbrowser {

bool isSameNote(const ShownNote &before, const ShownNote &after)
{
    return before.object == after.object && (before.id == after.id || before.id.isTemporary());
}

BoxChanges changesOfBox(const QList<ShownNote> &before, const QList<ShownNote> &after)
{
    BoxChanges changes;
    // Most changes touch a few notes of a large box: the common ends are
    // skipped before anything is hashed.
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (head < shorter && isSameNote(before.at(head), after.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           isSameNote(before.at(before.size() - 1 - tail), after.at(after.size() - 1 - tail)))
        ++tail;
    const qsizetype beforeEnd = before.size() - tail;
    const qsizetype afterEnd = after.size() - tail;

    // The middle: a note of before stays when after holds the same note.
    QHash<const void *, qsizetype> placeAfter;
    placeAfter.reserve(afterEnd - head);
    for (qsizetype i = head; i < afterEnd; ++i)
        placeAfter.insert(after.at(i).object, i);
    // A note shown twice cannot be paired by its object: the box reloads.
    if (placeAfter.size() != afterEnd - head)
        changes.orderKept = false;
    std::vector<char> stays(std::size_t(afterEnd - head), 0);
    qsizetype lastKept = -1;
    for (qsizetype i = head; i < beforeEnd; ++i) {
        const auto found = placeAfter.constFind(before.at(i).object);
        if (found == placeAfter.constEnd() || !isSameNote(before.at(i), after.at(*found))) {
            changes.deleted.push_back(std::size_t(i));
            continue;
        }
        if (*found < lastKept || stays[std::size_t(*found - head)])
            changes.orderKept = false;
        lastKept = *found;
        stays[std::size_t(*found - head)] = 1;
    }
    for (qsizetype i = head; i < afterEnd; ++i)
        if (!stays[std::size_t(i - head)])
            changes.inserted.push_back(std::size_t(i));
    return changes;
}

} // namespace lk::notesbrowser
