// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteFacetGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKNoteFacet::EntityName = QStringLiteral("LKNoteFacet");
const QString LKNoteFacet::OrderIndexKey = QStringLiteral("orderIndex");
const QString LKNoteFacet::BackgroundColorKey = QStringLiteral("backgroundColor");
const QString LKNoteFacet::AppearsInSlideshowsKey = QStringLiteral("appearsInSlideshows");
const QString LKNoteFacet::IsFactualKey = QStringLiteral("isFactual");
const QString LKNoteFacet::CanBePromptKey = QStringLiteral("canBePrompt");
const QString LKNoteFacet::CanBeCombinedOnSlideKey = QStringLiteral("canBeCombinedOnSlide");
const QString LKNoteFacet::NoteKey = QStringLiteral("note");
const QString LKNoteFacet::NoteFacetRoleKey = QStringLiteral("noteFacetRole");
const QString LKNoteFacet::ScalableTextKey = QStringLiteral("scalableText");
const QString LKNoteFacet::ImageMediaFileKey = QStringLiteral("imageMediaFile");
const QString LKNoteFacet::ImageThumbnailMediaFileKey = QStringLiteral("imageThumbnailMediaFile");
const QString LKNoteFacet::VideoMediaFileKey = QStringLiteral("videoMediaFile");
const QString LKNoteFacet::VideoPosterMediaFileKey = QStringLiteral("videoPosterMediaFile");
const QString LKNoteFacet::AudioMediaFileKey = QStringLiteral("audioMediaFile");
const QString LKNoteFacet::PromptFacetPermutationKey = QStringLiteral("promptFacetPermutation");

int LKNoteFacet::orderIndex() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), OrderIndexKey));
    return value.toInt();
}

void LKNoteFacet::setOrderIndex(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), OrderIndexKey), QVariant(value));
}

QVariant LKNoteFacet::backgroundColor() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), BackgroundColorKey));
    return value;
}

void LKNoteFacet::setBackgroundColor(const QVariant &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), BackgroundColorKey), value);
}

bool LKNoteFacet::appearsInSlideshows() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), AppearsInSlideshowsKey));
    return value.toBool();
}

void LKNoteFacet::setAppearsInSlideshows(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), AppearsInSlideshowsKey), QVariant(value));
}

bool LKNoteFacet::isFactual() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsFactualKey));
    return value.toBool();
}

void LKNoteFacet::setIsFactual(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsFactualKey), QVariant(value));
}

bool LKNoteFacet::canBePrompt() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CanBePromptKey));
    return value.toBool();
}

void LKNoteFacet::setCanBePrompt(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CanBePromptKey), QVariant(value));
}

bool LKNoteFacet::canBeCombinedOnSlide() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CanBeCombinedOnSlideKey));
    return value.toBool();
}

void LKNoteFacet::setCanBeCombinedOnSlide(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CanBeCombinedOnSlideKey), QVariant(value));
}

lk::LKNote *LKNoteFacet::note() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNote>(toOne(property.relationship(entity(), NoteKey)));
}

void LKNoteFacet::setNote(lk::LKNote *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteKey), value);
}

lk::LKNoteFacetRole *LKNoteFacet::noteFacetRole() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKNoteFacetRole>(toOne(property.relationship(entity(), NoteFacetRoleKey)));
}

void LKNoteFacet::setNoteFacetRole(lk::LKNoteFacetRole *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), NoteFacetRoleKey), value);
}

lk::LKScalableText *LKNoteFacet::scalableText() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKScalableText>(toOne(property.relationship(entity(), ScalableTextKey)));
}

void LKNoteFacet::setScalableText(lk::LKScalableText *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ScalableTextKey), value);
}

lk::LKMediaFile *LKNoteFacet::imageMediaFile() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKMediaFile>(toOne(property.relationship(entity(), ImageMediaFileKey)));
}

void LKNoteFacet::setImageMediaFile(lk::LKMediaFile *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ImageMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::imageThumbnailMediaFile() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKMediaFile>(toOne(property.relationship(entity(), ImageThumbnailMediaFileKey)));
}

void LKNoteFacet::setImageThumbnailMediaFile(lk::LKMediaFile *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), ImageThumbnailMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::videoMediaFile() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKMediaFile>(toOne(property.relationship(entity(), VideoMediaFileKey)));
}

void LKNoteFacet::setVideoMediaFile(lk::LKMediaFile *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), VideoMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::videoPosterMediaFile() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKMediaFile>(toOne(property.relationship(entity(), VideoPosterMediaFileKey)));
}

void LKNoteFacet::setVideoPosterMediaFile(lk::LKMediaFile *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), VideoPosterMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::audioMediaFile() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKMediaFile>(toOne(property.relationship(entity(), AudioMediaFileKey)));
}

void LKNoteFacet::setAudioMediaFile(lk::LKMediaFile *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), AudioMediaFileKey), value);
}

lk::LKFacetPermutation *LKNoteFacet::promptFacetPermutation() const
{
    thread_local PropertyLookup property;
    return managedObjectCast<lk::LKFacetPermutation>(toOne(property.relationship(entity(), PromptFacetPermutationKey)));
}

void LKNoteFacet::setPromptFacetPermutation(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    setToOne(property.relationship(entity(), PromptFacetPermutationKey), value);
}

void LKNoteFacet::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteFacet>(EntityName);
}

} // namespace lk::generated
