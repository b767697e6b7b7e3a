#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lk {

class LKNote;
class LKNoteFacet;
class ManagedObjectContext;
class Paths;

// Copied notes as clipboard data, and back: a keyed archive of the notes'
// property lists, their media as names of files written into the
// copied-media folder of the user's cache folder.
//
// Pasted data comes from outside (any program may put our type on the
// clipboard): it is read with the built-in property-list classes only, and a
// media name is read back only when this process wrote it, so a name planted
// by another program or left by an earlier run reads as no data. The media
// transformer is handed to the property-list form for one copy or paste,
// never registered process-wide, so an import running meanwhile keeps its
// own folder. Thread-safe; the notes' context is used on its own thread.
class LKNotesPasteboardData
{
public:
    // The copied-media folder of these folders ("Larkspan/CopiedMedia" in
    // the user's cache folder), made when missing. The first request of a
    // run moves the folder of the earlier run aside and deletes it.
    static QString cacheDirectory(const Paths &paths);

    static QByteArray dataForNotes(const QList<LKNote *> &notes, const Paths &paths);

    // New notes made in the context from such data (their media
    // representations generated), not yet placed in any case; none when the
    // data cannot be read as a list of notes (logged; nothing is made then).
    // Elements that are not notes are skipped.
    static std::optional<QList<LKNote *>> notesFromData(const QByteArray &data, ManagedObjectContext &context,
                                                        const Paths &paths);

    // One copied facet the same way (the note editor's copy and paste of a
    // whole facet). The new facet is in no note yet; none when the data is
    // larger than MaximumFacetDataSize or is not one facet's property list.
    static constexpr qsizetype MaximumFacetDataSize = 4 * 1024 * 1024;
    static QByteArray dataForFacet(const LKNoteFacet *facet, const Paths &paths);
    static LKNoteFacet *facetFromData(const QByteArray &data, ManagedObjectContext &context,
                                      const Paths &paths);
};

} // namespace lk
