// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKScalableTextGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKScalableText::EntityName = QStringLiteral("LKScalableText");
const QString LKScalableText::PlainStringKey = QStringLiteral("plainString");
const QString LKScalableText::HtmlStringKey = QStringLiteral("htmlString");
const QString LKScalableText::FontFamilyKey = QStringLiteral("fontFamily");
const QString LKScalableText::ScaleKey = QStringLiteral("scale");
const QString LKScalableText::AlignmentKey = QStringLiteral("alignment");
const QString LKScalableText::TextColorKey = QStringLiteral("textColor");
const QString LKScalableText::TextInputSourceIdKey = QStringLiteral("textInputSourceId");
const QString LKScalableText::NoteFacetKey = QStringLiteral("noteFacet");

QString LKScalableText::plainString() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), PlainStringKey));
    return value.toString();
}

void LKScalableText::setPlainString(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), PlainStringKey), QVariant(value));
}

QString LKScalableText::htmlString() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), HtmlStringKey));
    return value.toString();
}

void LKScalableText::setHtmlString(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), HtmlStringKey), QVariant(value));
}

QString LKScalableText::fontFamily() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), FontFamilyKey));
    return value.toString();
}

void LKScalableText::setFontFamily(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), FontFamilyKey), QVariant(value));
}

int LKScalableText::scale() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), ScaleKey));
    return value.toInt();
}

void LKScalableText::setScale(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), ScaleKey), QVariant(value));
}

int LKScalableText::alignment() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), AlignmentKey));
    return value.toInt();
}

void LKScalableText::setAlignment(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), AlignmentKey), QVariant(value));
}

QVariant LKScalableText::textColor() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TextColorKey));
    return value;
}

void LKScalableText::setTextColor(const QVariant &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TextColorKey), value);
}

QString LKScalableText::textInputSourceId() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), TextInputSourceIdKey));
    return value.toString();
}

void LKScalableText::setTextInputSourceId(const QString &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), TextInputSourceIdKey), QVariant(value));
}

lk::LKNoteFacet *LKScalableText::noteFacet() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteFacet>(toOne(property.relationship(entity(), NoteFacetKey)));
}

void LKScalableText::setNoteFacet(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteFacetKey), value);
}

void LKScalableText::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScalableText>(EntityName);
}

} // namespace lk::generated
