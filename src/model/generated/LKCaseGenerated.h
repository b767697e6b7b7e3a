// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKCollectionCase;

namespace generated {

class LKCase : public lk::LKManagedObject
{
public:
    explicit LKCase(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString TitleKey;
    static const QString CanRemoveKey;
    static const QString UserCreatedKey;
    static const QString UserCanEditKey;
    static const QString IncludeInWiFiSyncKey;
    static const QString OrderIndexKey;
    static const QString CreationDateKey;
    static const QString LastModifiedDateKey;
    static const QString CollectionKey;

    QString title() const;
    void setTitle(const QString &value);
    bool canRemove() const;
    void setCanRemove(bool value);
    bool userCreated() const;
    void setUserCreated(bool value);
    bool userCanEdit() const;
    void setUserCanEdit(bool value);
    bool includeInWiFiSync() const;
    void setIncludeInWiFiSync(bool value);
    int orderIndex() const;
    void setOrderIndex(int value);
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    QDateTime lastModifiedDate() const;
    void setLastModifiedDate(const QDateTime &value);

    lk::LKCollectionCase *collection() const;
    void setCollection(lk::LKCollectionCase *value);

    // Registers lk::LKCase with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
