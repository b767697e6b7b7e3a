// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKScalableTextGenerated.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(PlainStringKey));
    return value.toString();
}

void LKScalableText::setPlainString(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(PlainStringKey), QVariant(value));
}

QString LKScalableText::htmlString() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(HtmlStringKey));
    return value.toString();
}

void LKScalableText::setHtmlString(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(HtmlStringKey), QVariant(value));
}

QString LKScalableText::fontFamily() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(FontFamilyKey));
    return value.toString();
}

void LKScalableText::setFontFamily(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(FontFamilyKey), QVariant(value));
}

int LKScalableText::scale() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(ScaleKey));
    return value.toInt();
}

void LKScalableText::setScale(int value)
{
    setAttributeValue(entity()->attributeNamed(ScaleKey), QVariant(value));
}

int LKScalableText::alignment() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(AlignmentKey));
    return value.toInt();
}

void LKScalableText::setAlignment(int value)
{
    setAttributeValue(entity()->attributeNamed(AlignmentKey), QVariant(value));
}

QVariant LKScalableText::textColor() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TextColorKey));
    return value;
}

void LKScalableText::setTextColor(const QVariant &value)
{
    setAttributeValue(entity()->attributeNamed(TextColorKey), value);
}

QString LKScalableText::textInputSourceId() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(TextInputSourceIdKey));
    return value.toString();
}

void LKScalableText::setTextInputSourceId(const QString &value)
{
    setAttributeValue(entity()->attributeNamed(TextInputSourceIdKey), QVariant(value));
}

lk::LKNoteFacet *LKScalableText::noteFacet() const
{
    return dynamic_cast<lk::LKNoteFacet *>(toOne(entity()->relationshipNamed(NoteFacetKey)));
}

void LKScalableText::setNoteFacet(lk::LKNoteFacet *value)
{
    setToOne(entity()->relationshipNamed(NoteFacetKey), value);
}

void LKScalableText::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKScalableText>(EntityName);
}

} // namespace lk::generated
