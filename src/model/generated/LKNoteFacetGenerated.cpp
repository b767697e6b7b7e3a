// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteFacetGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKScalableText.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(OrderIndexKey));
    return value.toInt();
}

void LKNoteFacet::setOrderIndex(int value)
{
    setAttributeValue(entity()->attributeNamed(OrderIndexKey), QVariant(value));
}

QVariant LKNoteFacet::backgroundColor() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(BackgroundColorKey));
    return value;
}

void LKNoteFacet::setBackgroundColor(const QVariant &value)
{
    setAttributeValue(entity()->attributeNamed(BackgroundColorKey), value);
}

bool LKNoteFacet::appearsInSlideshows() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(AppearsInSlideshowsKey));
    return value.toBool();
}

void LKNoteFacet::setAppearsInSlideshows(bool value)
{
    setAttributeValue(entity()->attributeNamed(AppearsInSlideshowsKey), QVariant(value));
}

bool LKNoteFacet::isFactual() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsFactualKey));
    return value.toBool();
}

void LKNoteFacet::setIsFactual(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsFactualKey), QVariant(value));
}

bool LKNoteFacet::canBePrompt() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CanBePromptKey));
    return value.toBool();
}

void LKNoteFacet::setCanBePrompt(bool value)
{
    setAttributeValue(entity()->attributeNamed(CanBePromptKey), QVariant(value));
}

bool LKNoteFacet::canBeCombinedOnSlide() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(CanBeCombinedOnSlideKey));
    return value.toBool();
}

void LKNoteFacet::setCanBeCombinedOnSlide(bool value)
{
    setAttributeValue(entity()->attributeNamed(CanBeCombinedOnSlideKey), QVariant(value));
}

lk::LKNote *LKNoteFacet::note() const
{
    return dynamic_cast<lk::LKNote *>(toOne(entity()->relationshipNamed(NoteKey)));
}

void LKNoteFacet::setNote(lk::LKNote *value)
{
    setToOne(entity()->relationshipNamed(NoteKey), value);
}

lk::LKNoteFacetRole *LKNoteFacet::noteFacetRole() const
{
    return dynamic_cast<lk::LKNoteFacetRole *>(toOne(entity()->relationshipNamed(NoteFacetRoleKey)));
}

void LKNoteFacet::setNoteFacetRole(lk::LKNoteFacetRole *value)
{
    setToOne(entity()->relationshipNamed(NoteFacetRoleKey), value);
}

lk::LKScalableText *LKNoteFacet::scalableText() const
{
    return dynamic_cast<lk::LKScalableText *>(toOne(entity()->relationshipNamed(ScalableTextKey)));
}

void LKNoteFacet::setScalableText(lk::LKScalableText *value)
{
    setToOne(entity()->relationshipNamed(ScalableTextKey), value);
}

lk::LKMediaFile *LKNoteFacet::imageMediaFile() const
{
    return dynamic_cast<lk::LKMediaFile *>(toOne(entity()->relationshipNamed(ImageMediaFileKey)));
}

void LKNoteFacet::setImageMediaFile(lk::LKMediaFile *value)
{
    setToOne(entity()->relationshipNamed(ImageMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::imageThumbnailMediaFile() const
{
    return dynamic_cast<lk::LKMediaFile *>(toOne(entity()->relationshipNamed(ImageThumbnailMediaFileKey)));
}

void LKNoteFacet::setImageThumbnailMediaFile(lk::LKMediaFile *value)
{
    setToOne(entity()->relationshipNamed(ImageThumbnailMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::videoMediaFile() const
{
    return dynamic_cast<lk::LKMediaFile *>(toOne(entity()->relationshipNamed(VideoMediaFileKey)));
}

void LKNoteFacet::setVideoMediaFile(lk::LKMediaFile *value)
{
    setToOne(entity()->relationshipNamed(VideoMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::videoPosterMediaFile() const
{
    return dynamic_cast<lk::LKMediaFile *>(toOne(entity()->relationshipNamed(VideoPosterMediaFileKey)));
}

void LKNoteFacet::setVideoPosterMediaFile(lk::LKMediaFile *value)
{
    setToOne(entity()->relationshipNamed(VideoPosterMediaFileKey), value);
}

lk::LKMediaFile *LKNoteFacet::audioMediaFile() const
{
    return dynamic_cast<lk::LKMediaFile *>(toOne(entity()->relationshipNamed(AudioMediaFileKey)));
}

void LKNoteFacet::setAudioMediaFile(lk::LKMediaFile *value)
{
    setToOne(entity()->relationshipNamed(AudioMediaFileKey), value);
}

lk::LKFacetPermutation *LKNoteFacet::promptFacetPermutation() const
{
    return dynamic_cast<lk::LKFacetPermutation *>(toOne(entity()->relationshipNamed(PromptFacetPermutationKey)));
}

void LKNoteFacet::setPromptFacetPermutation(lk::LKFacetPermutation *value)
{
    setToOne(entity()->relationshipNamed(PromptFacetPermutationKey), value);
}

void LKNoteFacet::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNoteFacet>(EntityName);
}

} // namespace lk::generated
