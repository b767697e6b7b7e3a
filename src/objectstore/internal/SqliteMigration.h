#pragma once

#include "foundation/Error.h"

#include <QHash>
#include <QString>

struct sqlite3;

namespace lk {

class ManagedObjectModel;

// Brings a store written with an older version of the model up to the
// current one, working from what the file itself records (its tables,
// columns and entity codes): entities and attributes added or removed,
// optionality changed, new and newly required values filled with their
// defaults. Everything runs in one transaction, so a failure leaves the
// store as it was. Changes that would need a mapping (a column whose type
// changed, a required value without default, rows of an entity that moved
// to another table) are refused.
class SqliteMigration
{
public:
    // On success `entityCodes` holds the code of every entity of the model
    // (old entities keep theirs) and the store records the model's version.
    static bool migrate(sqlite3 *db, const ManagedObjectModel &model, const QString &path,
                        QHash<QString, int> &entityCodes, Error *error);
};

} // namespace lk
