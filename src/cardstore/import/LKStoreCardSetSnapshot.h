#pragma once

#include <QMetaType>
#include <QString>

#include <vector>

namespace lk::cardstore {

class ORCardSet;

// What the card-set import reads of a downloaded set: plain values copied on
// the main thread when the set is handed to the import, so that the import
// queue never touches the live ORCardSet, which the download managers and
// the browser keep changing on the main thread.
struct LKStoreCardSetSnapshot
{
    struct Side
    {
        int facetType = 0; // 0 front, 1 back, 2 additional
        QString text;
        QString imagePath; // empty: no image file
        QString audioPath; // empty: no audio file
    };
    struct Note
    {
        std::vector<Side> sides;
    };

    QString title;
    std::vector<Note> notes;

    // Main thread only: the set's title and, per downloaded note in order,
    // each side's type, text and media paths. A set without notes gives none.
    static LKStoreCardSetSnapshot of(const ORCardSet &cardSet);
};

} // namespace lk::cardstore

Q_DECLARE_METATYPE(lk::cardstore::LKStoreCardSetSnapshot)
