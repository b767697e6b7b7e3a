#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lk {

class LKCase;
class LKNote;
class LKNoteFacet;
class ManagedObject;
class ManagedObjectContext;

// The items of the Wi-Fi sync: library objects as dictionaries for the
// device, and the device's dictionaries applied to library objects. The
// dictionaries that come in are untrusted: a value of the wrong kind is
// skipped (logged) and the rest applied.
namespace NoteExchange {

// What a value in a dictionary from the device must be, and whether it may
// be missing or the archive's null value. An item whose values are not what
// they must be is skipped whole (and logged): half an item is never applied.
enum class ValueKind
{
    Text,
    Data,
    // A boolean, or the integers 0 and 1 (a number made from a BOOL).
    Boolean,
};
enum class Presence
{
    Required,
    MayBeAbsent,
    MayBeAbsentOrNull,
};
struct ExpectedValue
{
    QString key;
    ValueKind kind;
    Presence presence;
};
// Whether the item is a dictionary whose values are of their kinds (a
// required text must not be empty either). On false, logs which key of
// `what` ("a received note") was wrong.
bool itemHasKinds(const QVariant &item, const QList<ExpectedValue> &expected, const QString &what);
// The boolean of a value that itemHasKinds accepted as ValueKind::Boolean;
// false when absent.
bool booleanValue(const QVariant &value);
// Non-empty texts of a list of identifiers; every other item is logged and
// passed over.
QStringList identifiersOf(const QVariantList &items, const QString &what);

// Images travel fitted into this square, as PNG.
constexpr int MaximumImageSide = 1200;

// The note as the device reads it.
QVariantMap propertyListForNote(LKNote *note);
// A case as the device reads it: name, uniqueId, the set of its notes'
// uniqueIds (a collection: of every case below it), groupId when inside a
// collection.
QVariantMap propertyListForCase(LKCase *aCase);

// One fetch of the entity's objects with those uniqueIds, the ids bound as
// an argument (never parsed as predicate text), by uniqueId.
QHash<QString, ManagedObject *> managedObjectsByUniqueId(ManagedObjectContext *context,
                                                         const QString &entityName,
                                                         const QStringList &uniqueIds);

// One stage of note dictionaries from the device.
void applyReceivedNotes(ManagedObjectContext *context, const QVariantList &items, bool allowNoteCreation);
// One stage of edited manual cases from the device.
void applyCaseEdits(ManagedObjectContext *context, const QVariantList &items);

// Media from the device into a facet: absent (invalid) leaves it, the null
// value removes it, data replaces it. Data that does not decode as an image
// leaves the image as it was.
void addImageData(const QVariant &data, LKNoteFacet *facet);
// The type becomes the file's extension only when it is 1 to 8 letters or
// digits; anything else (a path, "..") gives no extension.
void addAudioData(const QVariant &data, const QVariant &type, LKNoteFacet *facet);
QString safeAudioExtension(const QVariant &type);

} // namespace NoteExchange
} // namespace lk
