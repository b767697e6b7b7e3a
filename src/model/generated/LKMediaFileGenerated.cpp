// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKMediaFileGenerated.h"

#include "model/entities/LKMediaFile.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKMediaFile::EntityName = QStringLiteral("LKMediaFile");
const QString LKMediaFile::DataKey = QStringLiteral("data");
const QString LKMediaFile::TypeKey = QStringLiteral("type");
const QString LKMediaFile::MimeTypeKey = QStringLiteral("mimeType");
const QString LKMediaFile::TimeLengthKey = QStringLiteral("timeLength");
const QString LKMediaFile::TemporaryFileKey = QStringLiteral("temporaryFile");

QByteArray LKMediaFile::data() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), DataKey));
    return value.toByteArray();
}

void LKMediaFile::setData(const QByteArray &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), DataKey), (value.isNull() ? QVariant() : QVariant(value)));
}

QString LKMediaFile::type() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TypeKey));
    return value.toString();
}

void LKMediaFile::setType(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TypeKey), QVariant(value));
}

QString LKMediaFile::mimeType() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), MimeTypeKey));
    return value.toString();
}

void LKMediaFile::setMimeType(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), MimeTypeKey), QVariant(value));
}

double LKMediaFile::timeLength() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TimeLengthKey));
    return value.toDouble();
}

void LKMediaFile::setTimeLength(double value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TimeLengthKey), QVariant(value));
}

QString LKMediaFile::temporaryFile() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TemporaryFileKey));
    return value.toString();
}

void LKMediaFile::setTemporaryFile(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TemporaryFileKey), QVariant(value));
}

void LKMediaFile::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKMediaFile>(EntityName);
}

} // namespace lk::generated
