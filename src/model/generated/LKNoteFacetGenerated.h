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
class LKFacetPermutation;
class LKMediaFile;
class LKNote;
class LKNoteFacetRole;
class LKScalableText;

namespace generated {

class LKNoteFacet : public lk::LKManagedObject
{
public:
    explicit LKNoteFacet(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString OrderIndexKey;
    static const QString BackgroundColorKey;
    static const QString AppearsInSlideshowsKey;
    static const QString IsFactualKey;
    static const QString CanBePromptKey;
    static const QString CanBeCombinedOnSlideKey;
    static const QString NoteKey;
    static const QString NoteFacetRoleKey;
    static const QString ScalableTextKey;
    static const QString ImageMediaFileKey;
    static const QString ImageThumbnailMediaFileKey;
    static const QString VideoMediaFileKey;
    static const QString VideoPosterMediaFileKey;
    static const QString AudioMediaFileKey;
    static const QString PromptFacetPermutationKey;

    int orderIndex() const;
    void setOrderIndex(int value);
    QVariant backgroundColor() const;
    void setBackgroundColor(const QVariant &value);
    bool appearsInSlideshows() const;
    void setAppearsInSlideshows(bool value);
    bool isFactual() const;
    void setIsFactual(bool value);
    bool canBePrompt() const;
    void setCanBePrompt(bool value);
    bool canBeCombinedOnSlide() const;
    void setCanBeCombinedOnSlide(bool value);

    lk::LKNote *note() const;
    void setNote(lk::LKNote *value);

    lk::LKNoteFacetRole *noteFacetRole() const;
    void setNoteFacetRole(lk::LKNoteFacetRole *value);

    lk::LKScalableText *scalableText() const;
    void setScalableText(lk::LKScalableText *value);

    lk::LKMediaFile *imageMediaFile() const;
    void setImageMediaFile(lk::LKMediaFile *value);

    lk::LKMediaFile *imageThumbnailMediaFile() const;
    void setImageThumbnailMediaFile(lk::LKMediaFile *value);

    lk::LKMediaFile *videoMediaFile() const;
    void setVideoMediaFile(lk::LKMediaFile *value);

    lk::LKMediaFile *videoPosterMediaFile() const;
    void setVideoPosterMediaFile(lk::LKMediaFile *value);

    lk::LKMediaFile *audioMediaFile() const;
    void setAudioMediaFile(lk::LKMediaFile *value);

    lk::LKFacetPermutation *promptFacetPermutation() const;
    void setPromptFacetPermutation(lk::LKFacetPermutation *value);

    // Registers lk::LKNoteFacet with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
