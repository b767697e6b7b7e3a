#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QVariantMap>

namespace lk {

class PersistentStore;
class PersistentStoreCoordinator;

// Work on SQLite store files as a whole: reading their metadata, copying a
// live store, and putting downloaded files in place of a store.
class StoreMaintenance
{
public:
    // The store's own data ("modelVersion", "modelName", "storeIdentifier")
    // read straight from the file, which is neither created, changed nor
    // migrated. Empty with the error set when it is no store.
    static QVariantMap metadataForSqliteStore(const QString &path, Error *error = nullptr);

    // The external data folder that belongs to a store file by default.
    static QString externalDataDirectory(const QString &storePath);

    // A consistent copy of a live store, under the same file name in
    // destinationFolder, made with SQLite's backup interface while no save
    // can commit, with its external data files. Saves through the
    // coordinator wait for the copy; saves through other connections to
    // the file wait on SQLite's lock. The copy is made in a temporary name
    // and renamed into place, so a failed copy leaves nothing behind. A
    // store without a file (PersistentStore::path() empty) cannot be copied.
    static bool copyStore(PersistentStoreCoordinator &coordinator, PersistentStore &store,
                          const QString &destinationFolder, Error *error = nullptr);

    // Puts the store at replacementPath (with its external data folder, if
    // any) in place of the store at storePath. The store must not be in the
    // coordinator (remove it first). The replacement is checked to be an
    // intact store first; the swap is done by renames, and any failure
    // leaves the old store where it was. The replacement's files are moved,
    // not copied.
    static bool replaceStore(const PersistentStoreCoordinator &coordinator, const QString &storePath,
                             const QString &replacementPath, Error *error = nullptr);

    // Gives the closed store file at path a new "storeIdentifier", so that
    // a copy of another store (a download) no longer shares that store's
    // object-id URIs. The file must be a store that is in no coordinator.
    // Answers the new identifier, or empty with the error set.
    static QString assignNewStoreIdentifier(const QString &path, Error *error = nullptr);
};

} // namespace lk
