#pragma once

#include "model/generated/LKNoteFacetGenerated.h"

#include <QUrl>

namespace lk {

class MediaProbe;

// One side of a note: a role, a text, at most one visual medium (an image
// or a video) and optional audio, with the flags that decide whether the
// side is studied and whether it may be a prompt. Beside the media the user
// gives, the facet keeps a PNG thumbnail of its image and a PNG poster frame
// of its video, made once and stored.
class LKNoteFacet : public generated::LKNoteFacet
{
public:
    using generated::LKNoteFacet::LKNoteFacet;

    // Derived keys (valueForKey and observation).
    static const QString ImagePathKey;                   // "imagePath"
    static const QString ImageThumbnailPathKey;          // "imageThumbnailPath"
    static const QString AudioPathKey;                   // "audioPath"
    static const QString VideoPathKey;                   // "videoPath"
    static const QString VideoPosterPathKey;             // "videoPosterPath"
    static const QString VideoURLKey;                    // "videoURL"
    static const QString HasImageKey;                    // "hasImage"
    static const QString HasAudioKey;                    // "hasAudio"
    static const QString HasVideoKey;                    // "hasVideo"
    static const QString HasVisualMediaKey;              // "hasVisualMedia"
    static const QString HasTextKey;                     // "hasText"
    static const QString IsEmptyKey;                     // "isEmpty"
    static const QString AudioTimeLengthKey;             // "audioTimeLength"
    static const QString VideoTimeLengthKey;             // "videoTimeLength"
    static const QString ViewTimeKey;                    // "viewTime"
    static const QString BindableCanBePromptKey;         // "bindableCanBePrompt"
    static const QString BindableAppearsInSlideshowsKey; // "bindableAppearsInSlideshows"
    static const QString BindableIsFactualKey;           // "bindableIsFactual"

    // Thumbnails fit this box, in points.
    static constexpr int ThumbnailSide = 125;

    static void registerEntityClass();

    // A new facet in the note at the index (clamped to the end). It copies
    // the non-content properties of the note's last facet (role, colours,
    // flags, text style); the first facet of a note is new, with an empty
    // text. Null when the note has no context.
    static LKNoteFacet *addNoteFacetToNote(LKNote *note, int index);
    static LKNoteFacet *addNoteFacetToNote(LKNote *note);

    // A copy with content (text and media) that belongs to no note yet.
    LKNoteFacet *duplicateNoteFacet() const;
    // Joins the note at the index (clamped), moving later facets up by one,
    // and rebuilds the note's pairs. Only for a facet without a note.
    void addToNote(LKNote *note, int index);
    void addToNote(LKNote *note);

    // --- Media --------------------------------------------------------------
    // A new media file with the data under the relationship key; null (and
    // "Failed to import data" logged) without data. The medium held under
    // the key before is left to the caller.
    LKMediaFile *addMediaFileForKey(const QString &key, const QByteArray &data, const QString &type,
                                    double timeLength);
    // The same with a file's bytes, typed by the file's extension.
    LKMediaFile *addMediaFileForKey(const QString &key, const QString &filePath, double timeLength);
    // Each reads the new file before anything is removed: a file that cannot
    // be read leaves the facet's media as they were and answers false.
    bool addAudioFileAtPath(const QString &filePath, double timeLength);
    // An image replaces any image or video (with its poster) and gets a
    // thumbnail. The file goes through the image intake: a raster picture
    // within the size budget is stored as a new encoding of its pixels
    // (typed "png", or the file's JPEG extension for a JPEG); anything else
    // leaves the facet's media as they were and answers false.
    bool addImageFileAtPath(const QString &filePath);
    // A video replaces any image (with its thumbnail) or video and gets a
    // poster frame from half-way through.
    bool addVideoFileAtPath(const QString &filePath, double timeLength);
    void removeAudio();
    void removeImage();
    void removeVideo();

    // PNG of the image fitted into 125 x 125; empty without a readable image.
    QByteArray makeThumbnail() const;
    // PNG of the video's frame at half its duration; empty (and the reason
    // logged) when no frame can be made.
    QByteArray makeVideoPoster() const;
    // Make the derived medium when it is missing and its source exists.
    void generateImageThumbnail();
    void generateVideoPoster();
    void generateMediaRepresentations();
    // For media that arrived as stored bytes (an archive of the program's
    // own): the image, its thumbnail and the video poster go through the
    // image intake and are kept as new encodings; one that is refused is
    // removed (a refused image takes its thumbnail with it), so that
    // generateMediaRepresentations can make the derived ones again.
    void takeImagesThroughIntake();

    // --- Derived values -------------------------------------------------------
    QString imagePath() const;
    QString audioPath() const;
    QString videoPath() const;
    // These make the thumbnail or poster frame first when it is missing, so
    // reading one may insert a media file.
    QString imageThumbnailPath();
    QString videoPosterPath();
    QUrl videoURL() const;
    bool hasImage() const { return imageMediaFile() != nullptr; }
    bool hasAudio() const { return audioMediaFile() != nullptr; }
    bool hasVideo() const { return videoMediaFile() != nullptr; }
    bool hasVisualMedia() const { return hasImage() || hasVideo(); }
    bool hasText() const;
    bool isEmpty() const;
    double audioTimeLength() const;
    double videoTimeLength() const;
    // The longest of the primary case's facet view time, the video and the audio.
    double viewTime() const;

    bool bindableCanBePrompt() const { return canBePrompt(); }
    void setBindableCanBePrompt(bool value);
    bool bindableAppearsInSlideshows() const { return appearsInSlideshows(); }
    void setBindableAppearsInSlideshows(bool value);
    bool bindableIsFactual() const { return isFactual(); }
    void setBindableIsFactual(bool value);

    // --- Library hooks ------------------------------------------------------
    bool shouldDelete() const override { return !note() || !scalableText(); }
    LKManagedObject *parentForIndexing() const override;
    QVariant valueForKey(const QString &key) const override;

    // --- The media probe ------------------------------------------------------
    // Video durations and frames come from this probe: the FFmpeg one unless
    // a ScopedMediaProbe is alive.
    static MediaProbe &mediaProbe();
    class ScopedMediaProbe
    {
    public:
        explicit ScopedMediaProbe(MediaProbe &probe);
        ~ScopedMediaProbe();
        ScopedMediaProbe(const ScopedMediaProbe &) = delete;
        ScopedMediaProbe &operator=(const ScopedMediaProbe &) = delete;

    private:
        MediaProbe *m_previous;
    };

protected:
    void awakeFromInsert() override;
    void willSave() override;

private:
    void setBindable(const QString &bindableKey, const QString &attributeKey, bool value);
    void removeMediaFiles(const QString &mainKey, const QString &derivedKey);
    QByteArray posterFromFile(const QString &videoFilePath, double fallbackDuration) const;
};

} // namespace lk
