#pragma once

#include "foundation/Error.h"
#include "objectstore/ObjectID.h"
#include "objectstore/PersistentStore.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

namespace lk {

class ManagedObject;
class ManagedObjectContext;

// The rows of the objects a save updated, as they were written, carried by
// the did-save notification (SavedRowsKey) to contexts that merge it. Shared
// read-only between threads once posted.
struct SavedRows
{
    struct Row
    {
        ObjectID id;
        StoreRow row;
        QStringList changedKeys; // as under ChangedKeysKey
    };
    // In the order of the save, which is mostly the order in which the
    // objects were made: a merge walks them and their objects in turn.
    std::vector<Row> rows;
};

// The keys changed in each updated object of a save, as the did-save
// notification carries them under ChangedKeysKey: a QVariant of this type
// converts to the QVariantMap readers ask for, keyed by uriRepresentation(),
// when they ask. Shared read-only between threads once posted.
struct ChangedKeysByObject
{
    std::vector<std::pair<ObjectID, QStringList>> entries;
    QVariantMap toMap() const;
    // The QVariant for the notification (registers the conversion).
    static QVariant variant(std::shared_ptr<const ChangedKeysByObject> keys);
};

// The save pipeline of one context: willSave until stable, validation,
// permanent ids, the stores, then the bookkeeping and notifications.
class ContextSaver
{
public:
    explicit ContextSaver(ManagedObjectContext &context) : m_context(context) {}

    bool save(Error *error);
    bool obtainPermanentIDs(const std::vector<ManagedObject *> &objects, Error *error);

private:
    bool runWillSave(Error *error);
    bool writeStores(std::map<PersistentStore *, StoreSaveRequest> &requests, Error *error);
    bool resolveConflicts();
    Error validate() const;
    void readWhatValidationReads() const;
    void finish();

    ManagedObjectContext &m_context;
    std::vector<ManagedObject *> m_inserted;
    std::vector<ManagedObject *> m_updated;
    std::vector<ManagedObject *> m_deleted;
    std::vector<ManagedObject *> m_dropped; // inserted, then deleted before the save
};

} // namespace lk

Q_DECLARE_METATYPE(std::shared_ptr<const lk::SavedRows>)
Q_DECLARE_METATYPE(std::shared_ptr<const lk::ChangedKeysByObject>)
