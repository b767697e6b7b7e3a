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
