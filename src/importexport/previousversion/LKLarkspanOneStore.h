#pragma once

// One read-only view of the previous version's two stores: its libraries
// ("larkspanlib", SQLite) and its archives ("larkspan", XML). Only the
// entities and attributes below are read; everything else in the files is
// ignored.
//
// Entities, attributes (type) and to-one relationships (destination):
//
//   CollectionGroup            name (string), syncWithTouchDevice (bool),
//                              creationDate (date), uniqueId (string);
//                              group -> CollectionGroup
//   ManualKnowledgeCollection  the same four attributes, plus
//                              overridesLearningSchedule, overridesReversibility,
//                              reversible (bool); group -> CollectionGroup,
//                              learningSchedule -> LearningSchedule
//   LearningSchedule           uniqueId (string)
//   KnowledgeItem              creationDate (date), uniqueId, prompt,
//                              textContent (string), overridesReversibility,
//                              reversible, isTrash (bool), lastScheduledDate,
//                              lastViewedDate, nextDisplayDate (date);
//                              knowledgeCollection -> ManualKnowledgeCollection,
//                              promptAudioMedia, audioMedia -> AudioMedia,
//                              promptImageContent, imageContent -> ImageMedia
//   AudioMedia                 contentData (binary), mimeType (string)
//   ImageMedia                 contentData (binary)
//
// Dates are seconds from 2001-01-01 00:00 UTC in both stores.
//
// The SQLite library, as the object-graph framework lays it out:
// - "Z_PRIMARYKEY" (Z_ENT integer, Z_NAME text, Z_SUPER integer) numbers
//   the entities; Z_SUPER is the parent entity's Z_ENT, 0 for a root.
// - All entities of one hierarchy share one table, named "Z" and the root
//   entity's name in upper case ("ZKNOWLEDGEITEM"), with the columns
//   "Z_PK" (the row's key), "Z_ENT" (the row's entity) and one column per
//   attribute, "Z" and its name in upper case ("ZCREATIONDATE"). A to-one
//   relationship is the column "Z" and its name in upper case holding the
//   destination's Z_PK.
// - A date is a REAL, a boolean an INTEGER, a string TEXT, binary a BLOB.
// The file (with any "-wal" and "-shm" beside it) is copied into a private
// work folder and read from there, query-only, with bound parameters; the
// user's file is never opened for writing. Table and column names are built
// only from the names above, never from the file.
//
// The file may be hostile, so the connection is hardened: defensive mode,
// nothing in the schema trusted, views and triggers switched off, no
// extensions, no attached files, temporary data in memory, no memory
// mapping. Each table read must be a plain table (not a view or a virtual
// table) without generated or hidden columns. All reading from one store
// shares a budget (Limits): steps of SQLite's engine, SQLite's memory and
// the length of one value. Spending it ends the reading: open() fails with
// error 100, and a read afterwards throws ReadError, which the importer
// turns into error 100 as well.
//
// The XML archive:
//   <database>
//     <object type="KNOWLEDGEITEM" id="z102">
//       <attribute name="prompt" type="string">Hola</attribute>
//       <attribute name="creationdate" type="date">315532800</attribute>
//       <attribute name="istrash" type="bool">1</attribute>
//       <relationship name="knowledgecollection" type="1/1"
//                     destination="MANUALKNOWLEDGECOLLECTION" idrefs="z7"/>
//     </object>
//     <object type="AUDIOMEDIA" id="z9">
//       <attribute name="contentdata" type="binary">base64…</attribute>
//     </object>
//   </database>
// Entity, attribute and relationship names are matched without regard to
// case; a relationship's first idref is its destination. Boolean text is
// 1/0, YES/NO or true/false. A document type declaration is tolerated only
// without entity declarations (nothing is ever fetched); an undeclared
// entity reference is a read error.
//
// A value of the wrong type (text where a date belongs, a NaN date, a
// reference to no object) reads as missing; a missing table, a missing
// Z_PRIMARYKEY entry for the three main entities, a view or virtual table
// where a table belongs or a file that is no such store fails open() with
// error 100.
//
// Threads: one store is used on one thread (the import queue).

#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lk {

class Paths;

class LKLarkspanOneStore
{
public:
    enum class Kind
    {
        Library, // SQLite
        Archive, // XML
    };

    enum class Entity
    {
        CollectionGroup,
        ManualKnowledgeCollection,
        LearningSchedule,
        KnowledgeItem,
        AudioMedia,
        ImageMedia,
    };

    // One old object: its attributes by the names above (binary ones are
    // read through contentData instead) and its to-one references.
    struct Object
    {
        qint64 key = 0;
        QVariantHash values;
        QHash<QString, qint64> references;

        QString string(const QString &name) const;
        bool boolean(const QString &name) const;
        // A date within years 1 to 9999; nullopt otherwise.
        std::optional<QDateTime> date(const QString &name) const;
        // The key of the referenced object; 0 when none.
        qint64 reference(const QString &name) const { return references.value(name); }
    };

    // What reading one SQLite library may take. A real old library of
    // 100,000 items takes well under a tenth of the steps.
    struct Limits
    {
        // Steps of SQLite's virtual machine, over all statements.
        qint64 steps = 1'000'000'000;
        // Memory SQLite holds beyond what it held when the store opened.
        qint64 memoryBytes = qint64(512) << 20;
        // The longest string or blob one value may be.
        qint64 valueBytes = qint64(256) << 20;
        // Set from another thread (an import's Cancel): the reading stops
        // within a few thousand steps of SQLite's engine, as when the
        // budget is spent.
        std::shared_ptr<const std::atomic<bool>> cancelled;
    };

    // A read that could not go on: a damaged or hostile file, or the
    // budget spent. Thrown by objects(), object() and contentData().
    class ReadError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~LKLarkspanOneStore();

    // Opens the store at `path`; `workFolder` is a private folder that the
    // store may use (and that the caller removes). Null and error 100 when
    // the file is not a readable store of this kind.
    static std::unique_ptr<LKLarkspanOneStore> open(const QString &path, Kind kind, const QString &workFolder,
                                                    Error *error);
    static std::unique_ptr<LKLarkspanOneStore> open(const QString &path, Kind kind, const QString &workFolder,
                                                    Error *error, const Limits &limits);

    // The objects of an entity, in the store's order.
    virtual QList<Object> objects(Entity entity) = 0;
    // The object of that key; nullopt when there is none.
    virtual std::optional<Object> object(Entity entity, qint64 key) = 0;
    // The "contentData" of an audio or image medium; empty when it has none.
    virtual QByteArray contentData(Entity entity, qint64 key) = 0;

    // The name of an entity as the stores spell it ("KnowledgeItem").
    static QString entityName(Entity entity);
    // The error of a store that cannot be read (code 100).
    static Error unreadableStoreError();
    static constexpr qint64 UnreadableStoreError = 100;

protected:
    LKLarkspanOneStore() = default;
};

} // namespace lk
