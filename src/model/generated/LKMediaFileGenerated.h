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

namespace generated {

class LKMediaFile : public lk::LKManagedObject
{
public:
    explicit LKMediaFile(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString DataKey;
    static const QString TypeKey;
    static const QString MimeTypeKey;
    static const QString TimeLengthKey;
    static const QString TemporaryFileKey;

    QByteArray data() const;
    void setData(const QByteArray &value);
    QString type() const;
    void setType(const QString &value);
    QString mimeType() const;
    void setMimeType(const QString &value);
    double timeLength() const;
    void setTimeLength(double value);
    QString temporaryFile() const;
    void setTemporaryFile(const QString &value);

    // Registers lk::LKMediaFile with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
