// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKMediaFileGenerated.h"

#include "model/entities/LKMediaFile.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

namespace lk::generated {

const QString LKMediaFile::EntityName = QStringLiteral("LKMediaFile");
const QString LKMediaFile::DataKey = QStringLiteral("data");
const QString LKMediaFile::TypeKey = QStringLiteral("type");
const QString LKMediaFile::MimeTypeKey = QStringLiteral("mimeType");
const QString LKMediaFile::TimeLengthKey = QStringLiteral("timeLength");
const QString LKMediaFile::TemporaryFileKey = QStringLiteral("temporaryFile");

QByteArray LKMediaFile::data() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(DataKey));
    return value.toByteArray();
}

void LKMediaFile::setData(const QByteArray &value)
{
    setAttributeValue(entity()->attributeNamed(DataKey), (value.isNull() ? QVariant() : QVariant(value)));
}

QString LKMediaFile::type() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TypeKey));
    return value.toString();
}

void LKMediaFile::setType(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(TypeKey), QVariant(value));
}

QString LKMediaFile::mimeType() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(MimeTypeKey));
    return value.toString();
}

void LKMediaFile::setMimeType(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(MimeTypeKey), QVariant(value));
}

double LKMediaFile::timeLength() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TimeLengthKey));
    return value.toDouble();
}

void LKMediaFile::setTimeLength(double value)
{
    setAttributeValue(entity()->attributeNamed(TimeLengthKey), QVariant(value));
}

QString LKMediaFile::temporaryFile() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TemporaryFileKey));
    return value.toString();
}

void LKMediaFile::setTemporaryFile(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(TemporaryFileKey), QVariant(value));
}

void LKMediaFile::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKMediaFile>(EntityName);
}

} // namespace lk::generated
