/*
 * Creates the sides of a note, swaps their media and answers derived values by key. A new facet
 * takes its non-content properties from the note's last facet, then gets an order index and a
 * note, and the note rebuilds its permutations. Media enter through addMediaFileForKey, which
 * hangs a new stored file on a relationship; images and videos then get a PNG derived from them.
 * Key lookups go through valueForKey, where asking for a thumbnail or poster path can insert that
 * PNG. A process-wide probe pointer, replaceable for a scope, supplies video durations and frames.
 */
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetBatch.h"

#include "model/entities/LKManagedObjectClass.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/ImageAdditions.h"
#include "model/graphics/MediaProbe.h"

#include "foundation/ImageIntake.h"
#include "foundation/Logging.h"
#include "foundation/ext/StringExtensions.h"
#include "objectstore/ManagedObjectContext.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace lk {

// These names are matched in valueForKey and tied to their sources in registerEntityClass, so a
// new derived key needs an entry in both places as well as a constant here.
const QString LKNoteFacet::ImagePathKey = QStringLiteral("imagePath");
const QString LKNoteFacet::ImageThumbnailPathKey = QStringLiteral("imageThumbnailPath");
const QString LKNoteFacet::AudioPathKey = QStringLiteral("audioPath");
const QString LKNoteFacet::VideoPathKey = QStringLiteral("videoPath");
const QString LKNoteFacet::VideoPosterPathKey = QStringLiteral("videoPosterPath");
const QString LKNoteFacet::VideoURLKey = QStringLiteral("videoURL");
const QString LKNoteFacet::HasImageKey = QStringLiteral("hasImage");
const QString LKNoteFacet::HasAudioKey = QStringLiteral("hasAudio");
const QString LKNoteFacet::HasVideoKey = QStringLiteral("hasVideo");
const QString LKNoteFacet::HasVisualMediaKey = QStringLiteral("hasVisualMedia");
const QString LKNoteFacet::HasTextKey = QStringLiteral("hasText");
const QString LKNoteFacet::IsEmptyKey = QStringLiteral("isEmpty");
const QString LKNoteFacet::AudioTimeLengthKey = QStringLiteral("audioTimeLength");
const QString LKNoteFacet::VideoTimeLengthKey = QStringLiteral("videoTimeLength");
const QString LKNoteFacet::ViewTimeKey = QStringLiteral("viewTime");
const QString LKNoteFacet::BindableCanBePromptKey = QStringLiteral("bindableCanBePrompt");
const QString LKNoteFacet::BindableAppearsInSlideshowsKey = QStringLiteral("bindableAppearsInSlideshows");
const QString LKNoteFacet::BindableIsFactualKey = QStringLiteral("bindableIsFactual");

namespace {

// Passed to registerEntityClass as the class object for this entity; it departs from the base in
// this one answer.
class LKNoteFacetClass : public LKManagedObjectClass
{
public:
    using LKManagedObjectClass::LKManagedObjectClass;
    bool deletesInvalidObjectsAfterFailedSave() const override { return true; }
};

const QString PngType = QStringLiteral("png");

// Accepts null, so the path accessors can pass a relationship straight in and get an empty string
// when there is no medium.
QString mediaPath(const LKMediaFile *file)
{
    return file ? file->path() : QString();
}

// The bytes of a file, or a null array when it cannot be read or is empty.
QByteArray readFile(const QString &filePath)
{
    QFile file(filePath);
    // Unreadable and zero-length files both end as an empty array, so callers need a single
    // isEmpty() test.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    return data.isEmpty() ? QByteArray() : data;
}

// Null means that no scoped probe is installed and the standard one applies. The atomic covers the
// pointer swap, not the lifetime of the probe it points to.
std::atomic<MediaProbe *> installedProbe{nullptr};

} // namespace

void LKNoteFacet::registerEntityClass()
{
    // Pairs each derived key with the key paths its value is computed from. The thumbnail and
    // poster paths hang on the source medium's path, not on the stored PNG. The last list holds
    // keys given without paths: their values come from the text, or partly from the note's primary
    // case.
    LKManagedObjectClass::registerEntityClass<LKNoteFacet, LKNoteFacetClass>(
        EntityName,
        {
            {ImagePathKey, {QStringLiteral("imageMediaFile.path")}},
            {ImageThumbnailPathKey, {QStringLiteral("imageMediaFile.path")}},
            {AudioPathKey, {QStringLiteral("audioMediaFile.path")}},
            {VideoPathKey, {QStringLiteral("videoMediaFile.path")}},
            {VideoURLKey, {QStringLiteral("videoMediaFile.path")}},
            {VideoPosterPathKey, {QStringLiteral("videoMediaFile.path")}},
            {HasVisualMediaKey, {VideoMediaFileKey, ImageMediaFileKey}},
            {HasAudioKey, {AudioMediaFileKey}},
            {HasVideoKey, {VideoMediaFileKey}},
            {HasImageKey, {ImageMediaFileKey}},
            {AudioTimeLengthKey, {QStringLiteral("audioMediaFile.timeLength")}},
            {VideoTimeLengthKey, {QStringLiteral("videoMediaFile.timeLength")}},
            {BindableAppearsInSlideshowsKey, {AppearsInSlideshowsKey}},
            {BindableCanBePromptKey, {CanBePromptKey}},
            {BindableIsFactualKey, {IsFactualKey}},
        },
        {HasTextKey, IsEmptyKey, ViewTimeKey});
}

// --- Media probe ---------------------------------------------------------------

MediaProbe &LKNoteFacet::mediaProbe()
{
    // An installed probe wins before the standard one is even built, so a process that always runs
    // inside a scope never calls makeMediaProbe().
    if (MediaProbe *probe = installedProbe.load())
        return *probe;
    static std::once_flag once;
    static std::unique_ptr<MediaProbe> standard;
    // The first callers may arrive on several threads; call_once lets one of them build the probe
    // while the others wait for it.
    std::call_once(once, [] { standard = makeMediaProbe(); });
    return *standard;
}

// The probe is held by pointer and not owned, so it must outlive this object. Exchange installs it
// and fetches the previous one in a single step, which lets scopes nest.
LKNoteFacet::ScopedMediaProbe::ScopedMediaProbe(MediaProbe &probe)
    : m_previous(installedProbe.exchange(&probe))
{
}

// Puts back what was installed before, so nested scopes must end in reverse order. With A then B
// installed, ending B restores A, and ending A restores null.
LKNoteFacet::ScopedMediaProbe::~ScopedMediaProbe()
{
    installedProbe.store(m_previous);
}

// --- Life cycle ------------------------------------------------------------------

void LKNoteFacet::awakeFromInsert()
{
    generated::LKNoteFacet::awakeFromInsert();
    // Set after the base call so that white stands over any background the base may have given.
    setBackgroundColor(QColor(Qt::white));
}

// Saving a facet counts as a change to its note, so the note's modification mark moves too. A
// facet without a note has nothing to mark.
void LKNoteFacet::willSave()
{
    generated::LKNoteFacet::willSave();
    if (LKNote *owner = note())
        owner->updateLastModified();
}

// Null until the facet has joined a note.
LKManagedObject *LKNoteFacet::parentForIndexing() const
{
    return note();
}

// --- Adding to notes -----------------------------------------------------------

LKNoteFacet *LKNoteFacet::addNoteFacetToNote(LKNote *note, int index)
{
    // A null note and a note without a context are handled alike: nothing is inserted and the
    // caller gets null.
    ManagedObjectContext *context = note ? note->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    LKNoteFacet *facet = nullptr;
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    if (!facets.isEmpty()) {
        // The last facet is the template: role, colours, flags and text style
        // carry over, its text and media do not.
        const QVariantMap propertyList = facets.last()->propertyListIncludeContent(false);
        // The class is looked up from the template's entity, and the cast turns an object of
        // another type into null. In that case the plain insert below takes over, so a facet still
        // results.
        const LKManagedObjectClass *cls = LKManagedObjectClass::forEntity(facets.last()->entity());
        facet = dynamic_cast<LKNoteFacet *>(cls ? cls->managedObjectFromPropertyList(propertyList, context)
                                                : nullptr);
    }
    if (!facet) {
        facet = context->insert<LKNoteFacet>(EntityName);
        // shouldDelete() is true for a facet without a scalable text, so one is supplied on both
        // branches before the facet joins the note.
        facet->setScalableText(context->insert<LKScalableText>(LKScalableText::EntityName));
    } else if (!facet->scalableText()) {
        facet->setScalableText(context->insert<LKScalableText>(LKScalableText::EntityName));
    }
    // Ordering, clamping and the rebuild of the permutations are left to addToNote, which works
    // here because the facet has no note yet.
    facet->addToNote(note, index);
    return facet;
}

LKNoteFacet *LKNoteFacet::addNoteFacetToNote(LKNote *note)
{
    // The current count is the index just past the last facet, so this appends.
    return note ? addNoteFacetToNote(note, note->numberOfFacets()) : nullptr;
}

// Appends count facets with a single rebuild of the note's permutations, where repeated
// addNoteFacetToNote calls would rebuild once per facet. A missing context or a count of zero or
// less gives an empty list and leaves the note alone.
QList<LKNoteFacet *> addNoteFacets(LKNote *note, int count, const PrepareNoteFacet &prepare)
{
    QList<LKNoteFacet *> added;
    ManagedObjectContext *context = note ? note->managedObjectContext() : nullptr;
    if (!context || count <= 0)
        return added;
    const QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    // Closes gaps first, because the new indexes are counted from the list size. Existing indexes
    // 0 and 4 become 0 and 1, and three new facets then take 2, 3 and 4. Indexes that already fit
    // are not written, which avoids needless changes.
    for (int k = 0; k < facets.size(); ++k)
        if (facets.at(k)->orderIndex() != k)
            facets.at(k)->setOrderIndex(k);
    added.reserve(count);
    // As one at a time: the first facet of a note is new, every other one
    // copies the template properties of the facet before it. Content never
    // changes those, so one property list serves all the copies.
    const LKNoteFacet *model = facets.isEmpty() ? nullptr : facets.last();
    QVariantMap propertyList;
    const LKManagedObjectClass *cls = nullptr;
    for (int i = 0; i < count; ++i) {
        // The property list is taken once, when a model first exists. In an empty note that is the
        // second pass: facet 0 is inserted plain and becomes the model for facets 1 onwards.
        if (model && !cls) {
            propertyList = model->propertyListIncludeContent(false);
            cls = LKManagedObjectClass::forEntity(model->entity());
        }
        LKNoteFacet *facet =
            cls ? dynamic_cast<LKNoteFacet *>(cls->managedObjectFromPropertyList(propertyList, context))
                : nullptr;
        // Covers both the first facet of an empty note and a copy that could not be made.
        if (!facet)
            facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        if (!facet->scalableText())
            facet->setScalableText(context->insert<LKScalableText>(LKScalableText::EntityName));
        facet->setOrderIndex(int(facets.size() + i));
        facet->setNote(note);
        added.append(facet);
        if (!model)
            model = facet;
    }
    // Runs after the whole batch exists, so what the callback changes on one facet is not copied
    // into the next. The index it receives counts from 0 within the batch, not within the note.
    if (prepare)
        for (int i = 0; i < count; ++i)
            prepare(added.at(i), i);
    // Comes last so that the permutations are built from facets the callback has already filled
    // in.
    note->updateFacetPermutations();
    return added;
}

// Goes through a property list with content, in the same context as the original. Null when the
// facet has no context or its entity has no registered class. The copy has no note, so
// shouldDelete() is true for it until addToNote is called.
LKNoteFacet *LKNoteFacet::duplicateNoteFacet() const
{
    ManagedObjectContext *context = managedObjectContext();
    const LKManagedObjectClass *cls = LKManagedObjectClass::forEntity(entity());
    if (!context || !cls)
        return nullptr;
    auto *copy = dynamic_cast<LKNoteFacet *>(
        cls->managedObjectFromPropertyList(propertyListIncludeContent(true), context));
    if (copy && !copy->scalableText())
        copy->setScalableText(context->insert<LKScalableText>(LKScalableText::EntityName));
    return copy;
}

void LKNoteFacet::addToNote(LKNote *newNote, int index)
{
    // A facet that already has a note is left where it is, without a message; this method does not
    // move facets between notes.
    if (!newNote || note())
        return;
    const QList<LKNoteFacet *> facets = newNote->orderedNoteFacets();
    // With three facets, index 9 becomes 3 (the end) and index -2 becomes 0.
    const int position = std::clamp(index, 0, int(facets.size()));
    for (int k = 0; k < facets.size(); ++k) {
        // Leaves a hole at the chosen position. Inserting at 1 among three facets keeps the first
        // at 0 and sends the others to 2 and 3. Since the numbers come from the list position,
        // older gaps close as well.
        const int wanted = k < position ? k : k + 1;
        if (facets.at(k)->orderIndex() != wanted)
            facets.at(k)->setOrderIndex(wanted);
    }
    setOrderIndex(position);
    setNote(newNote);
    // The facet must already be linked and numbered here, or the rebuild would work from the note
    // without it.
    newNote->updateFacetPermutations();
}

void LKNoteFacet::addToNote(LKNote *newNote)
{
    if (newNote)
        addToNote(newNote, newNote->numberOfFacets());
}

// --- Media ---------------------------------------------------------------------

LKMediaFile *LKNoteFacet::addMediaFileForKey(const QString &key, const QByteArray &data, const QString &type,
                                             double timeLength)
{
    ManagedObjectContext *context = managedObjectContext();
    // Both conditions are tested before the insert, so a failed call leaves no stray media object
    // and does not touch the relationship.
    if (data.isEmpty() || !context) {
        systemLog(QStringLiteral("Failed to import data"));
        return nullptr;
    }
    auto *file = context->insert<LKMediaFile>(LKMediaFile::EntityName);
    file->setData(data);
    file->setType(type);
    // Zero or a negative length means unknown or not applicable, as for pictures, and leaves the
    // new object's own value in place.
    if (timeLength > 0)
        file->setTimeLength(timeLength);
    setToOne(key, file);
    return file;
}

LKMediaFile *LKNoteFacet::addMediaFileForKey(const QString &key, const QString &filePath, double timeLength)
{
    // An unreadable file arrives as empty data and so fails in the overload above, with its log
    // entry and null result.
    return addMediaFileForKey(key, readFile(filePath), QFileInfo(filePath).suffix(), timeLength);
}

bool LKNoteFacet::addAudioFileAtPath(const QString &filePath, double timeLength)
{
    // Read first: a file that cannot be read must not cost the facet its
    // current audio.
    const QByteArray data = readFile(filePath);
    if (data.isEmpty()) {
        systemLog(QStringLiteral("Failed to import data"));
        return false;
    }
    // The old audio has to be deleted explicitly, since addMediaFileForKey just points the
    // relationship at the new file.
    removeAudio();
    return addMediaFileForKey(AudioMediaFileKey, data, QFileInfo(filePath).suffix(), timeLength) != nullptr;
}

bool LKNoteFacet::addImageFileAtPath(const QString &filePath)
{
    // The intake judges the file before any removal. What gets stored is its picture.data, not the
    // bytes of the file itself.
    const ImageIntake::Picture picture = ImageIntake::takeFile(filePath);
    if (!picture.ok()) {
        systemLog(picture.error);
        systemLog(QStringLiteral("Failed to import data"));
        return false;
    }
    // A facet shows one visual medium at most, so both kinds are cleared, each together with its
    // derived PNG.
    removeVideo();
    removeImage();
    if (!addMediaFileForKey(ImageMediaFileKey, picture.data, picture.extension(QFileInfo(filePath).suffix()),
                            0))
        return false;
    // The image must be attached by now, because makeThumbnail reads it back from the
    // relationship. A thumbnail that fails is logged but does not change the result: the image is
    // in place and generateImageThumbnail can try again later.
    addMediaFileForKey(ImageThumbnailMediaFileKey, makeThumbnail(), PngType, 0);
    return true;
}

bool LKNoteFacet::addVideoFileAtPath(const QString &filePath, double timeLength)
{
    const QByteArray data = readFile(filePath);
    if (data.isEmpty()) {
        systemLog(QStringLiteral("Failed to import data"));
        return false;
    }
    removeVideo();
    removeImage();
    // Failure to store the video ends the call, while a missing poster does not;
    // generateVideoPoster can make it on a later request.
    if (!addMediaFileForKey(VideoMediaFileKey, data, QFileInfo(filePath).suffix(), timeLength))
        return false;
    // The poster is taken from the file we were given, which is the same
    // video, instead of writing the new medium to the cache first.
    addMediaFileForKey(VideoPosterMediaFileKey, posterFromFile(filePath, timeLength), PngType, 0);
    return true;
}

// Removes a source medium together with the PNG made from it, so that a later image or video
// cannot be shown with a stale one. Without a source medium nothing is done, even if a derived one
// is present.
void LKNoteFacet::removeMediaFiles(const QString &mainKey, const QString &derivedKey)
{
    ManagedObject *main = toOne(mainKey);
    if (!main)
        return;
    ManagedObject *derived = toOne(derivedKey);
    // Both objects were fetched beforehand because clearing the links loses the way to them. The
    // links go first, so the facet no longer refers to either object when it is deleted.
    setToOne(mainKey, nullptr);
    setToOne(derivedKey, nullptr);
    if (ManagedObjectContext *context = managedObjectContext()) {
        context->deleteObject(main);
        if (derived)
            context->deleteObject(derived);
    }
}

void LKNoteFacet::removeAudio()
{
    LKMediaFile *audio = audioMediaFile();
    if (!audio)
        return;
    // Same order as in removeMediaFiles: unlink, then delete. Audio has no derived medium to take
    // along.
    setAudioMediaFile(nullptr);
    if (ManagedObjectContext *context = managedObjectContext())
        context->deleteObject(audio);
}

void LKNoteFacet::removeImage()
{
    removeMediaFiles(ImageMediaFileKey, ImageThumbnailMediaFileKey);
}

void LKNoteFacet::removeVideo()
{
    removeMediaFiles(VideoMediaFileKey, VideoPosterMediaFileKey);
}

QByteArray LKNoteFacet::makeThumbnail() const
{
    const LKMediaFile *image = imageMediaFile();
    if (!image)
        return {};
    // Stored bytes may predate the intake or come from a synced peer: they
    // are read by the same rules as a new file.
    const ImageIntake::Picture picture = ImageIntake::decode(image->data());
    // Bytes that cannot be decoded give an empty array, which addMediaFileForKey then refuses to
    // store.
    if (!picture.ok())
        return {};
    return ImageAdditions::pngData(
        ImageAdditions::scaledImageForMaximumSize(picture.image, QSizeF(ThumbnailSide, ThumbnailSide), 1.0f));
}

// Takes the path as an argument so that a new video can be read from the user's file and a stored
// one from its media path.
QByteArray LKNoteFacet::posterFromFile(const QString &videoFilePath, double fallbackDuration) const
{
    MediaProbe &probe = mediaProbe();
    double duration = probe.durationOfFile(videoFilePath);
    // The caller's length is used when the probe reports none, and a negative one counts as 0. A
    // probed 10 s gives the frame at 5 s; no probed length with a fallback of 8 gives 4 s; with
    // neither, the first moment is asked for.
    if (duration <= 0)
        duration = std::max(0.0, fallbackDuration);
    const QImage frame = probe.frameAtTime(videoFilePath, duration / 2);
    if (frame.isNull()) {
        systemLog(QStringLiteral("Could not make a poster frame of %1 at %2 s")
                      .arg(videoFilePath)
                      .arg(duration / 2));
        return {};
    }
    return ImageAdditions::pngData(frame);
}

QByteArray LKNoteFacet::makeVideoPoster() const
{
    const LKMediaFile *video = videoMediaFile();
    if (!video)
        return {};
    // The stored length serves as the fallback if the probe cannot tell the duration.
    return posterFromFile(mediaPath(video), video->timeLength());
}

void LKNoteFacet::generateImageThumbnail()
{
    // Returning early when a thumbnail exists makes repeated calls cheap, which matters because
    // imageThumbnailPath() calls this on each read. A failed attempt stores nothing, so the next
    // call tries again.
    if (!hasImage() || imageThumbnailMediaFile())
        return;
    addMediaFileForKey(ImageThumbnailMediaFileKey, makeThumbnail(), PngType, 0);
}

void LKNoteFacet::generateVideoPoster()
{
    // Same rule as for the thumbnail: an existing poster is kept, and a failed one is tried again
    // on the next call.
    if (!hasVideo() || videoPosterMediaFile())
        return;
    addMediaFileForKey(VideoPosterMediaFileKey, makeVideoPoster(), PngType, 0);
}

void LKNoteFacet::generateMediaRepresentations()
{
    generateVideoPoster();
    generateImageThumbnail();
}

void LKNoteFacet::takeImagesThroughIntake()
{
    // Each medium anew from its decoded pixels; false when it was refused.
    const auto retake = [](LKMediaFile *file) {
        // Unlike addImageFileAtPath, this replaces the bytes inside the existing media object, so
        // the relationships stay as they are when the picture is accepted.
        const ImageIntake::Picture picture = ImageIntake::take(file->data());
        if (!picture.ok()) {
            systemLog(QStringLiteral("Left out an imported picture: %1").arg(picture.error));
            return false;
        }
        file->setData(picture.data);
        const QString type = picture.extension(file->type());
        // The new encoding may differ from the old type. An unchanged type is not written again.
        if (type != file->type())
            file->setType(type);
        return true;
    };
    // The image comes first because refusing it also removes its thumbnail, and the next step then
    // finds nothing to process.
    if (LKMediaFile *image = imageMediaFile(); image && !retake(image))
        removeImage();
    // Here the image itself was accepted or absent, so just the thumbnail is dropped and can be
    // made anew from the image.
    if (LKMediaFile *thumbnail = imageThumbnailMediaFile(); thumbnail && !retake(thumbnail)) {
        setImageThumbnailMediaFile(nullptr);
        if (ManagedObjectContext *context = managedObjectContext())
            context->deleteObject(thumbnail);
    }
    if (LKMediaFile *poster = videoPosterMediaFile(); poster && !retake(poster)) {
        setVideoPosterMediaFile(nullptr);
        if (ManagedObjectContext *context = managedObjectContext())
            context->deleteObject(poster);
    }
}

// --- Derived values --------------------------------------------------------------

QString LKNoteFacet::imagePath() const
{
    return mediaPath(imageMediaFile());
}

QString LKNoteFacet::audioPath() const
{
    return mediaPath(audioMediaFile());
}

QString LKNoteFacet::videoPath() const
{
    return mediaPath(videoMediaFile());
}

QString LKNoteFacet::imageThumbnailPath()
{
    // This may insert a media object, which is why the accessor is not const. The path is still
    // empty afterwards if there is no image or no thumbnail could be made.
    generateImageThumbnail();
    return mediaPath(imageThumbnailMediaFile());
}

QString LKNoteFacet::videoPosterPath()
{
    generateVideoPoster();
    return mediaPath(videoPosterMediaFile());
}

QUrl LKNoteFacet::videoURL() const
{
    const QString path = videoPath();
    // The check keeps a missing video as an empty URL, which valueForKey turns into a null value.
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

bool LKNoteFacet::hasText() const
{
    const LKScalableText *text = scalableText();
    // A facet can lack its text object altogether, and that counts as having no text.
    return text && !StringExtensions::isEmpty(text->plainString());
}

bool LKNoteFacet::isEmpty() const
{
    // Looks at content alone: role, colours and flags do not make a facet non-empty.
    return !hasImage() && !hasAudio() && !hasVideo() && !hasText();
}

double LKNoteFacet::audioTimeLength() const
{
    const LKMediaFile *audio = audioMediaFile();
    return audio ? audio->timeLength() : 0.0;
}

double LKNoteFacet::videoTimeLength() const
{
    const LKMediaFile *video = videoMediaFile();
    return video ? video->timeLength() : 0.0;
}

double LKNoteFacet::viewTime() const
{
    const LKNote *owner = note();
    const LKManualCase *primary = owner ? owner->primaryManualCase() : nullptr;
    const double caseTime = primary ? primary->facetViewTime() : 0.0;
    // Missing parts count as 0, so the result is never negative. A case time of 3, a video of 12.5
    // and audio of 4 give 12.5; a facet with no note and no media gives 0.
    return std::max({caseTime, videoTimeLength(), audioTimeLength()});
}

// Writes the plain attribute under its own key while announcing the change under the bindable key.
// The permutations are rebuilt between the two notifications, so an observer told of the finished
// change finds the note already up to date.
void LKNoteFacet::setBindable(const QString &bindableKey, const QString &attributeKey, bool value)
{
    willChangeValueForKey(bindableKey);
    setValue(value, attributeKey);
    if (LKNote *owner = note())
        owner->updateFacetPermutations();
    didChangeValueForKey(bindableKey);
}

void LKNoteFacet::setBindableCanBePrompt(bool value)
{
    setBindable(BindableCanBePromptKey, CanBePromptKey, value);
}

void LKNoteFacet::setBindableAppearsInSlideshows(bool value)
{
    setBindable(BindableAppearsInSlideshowsKey, AppearsInSlideshowsKey, value);
}

void LKNoteFacet::setBindableIsFactual(bool value)
{
    setBindable(BindableIsFactualKey, IsFactualKey, value);
}

QVariant LKNoteFacet::valueForKey(const QString &key) const
{
    // Turns an empty path into an invalid QVariant, so callers by key see "no value" rather than
    // an empty string.
    auto text = [](const QString &value) { return value.isEmpty() ? QVariant() : QVariant(value); };
    if (key == ImagePathKey)
        return text(imagePath());
    if (key == AudioPathKey)
        return text(audioPath());
    if (key == VideoPathKey)
        return text(videoPath());
    // Reading these may insert the derived medium, as the accessors do.
    if (key == ImageThumbnailPathKey)
        return text(const_cast<LKNoteFacet *>(this)->imageThumbnailPath());
    if (key == VideoPosterPathKey)
        return text(const_cast<LKNoteFacet *>(this)->videoPosterPath());
    if (key == VideoURLKey) {
        const QUrl url = videoURL();
        return url.isEmpty() ? QVariant() : QVariant(url);
    }
    if (key == HasImageKey)
        return hasImage();
    if (key == HasAudioKey)
        return hasAudio();
    if (key == HasVideoKey)
        return hasVideo();
    if (key == HasVisualMediaKey)
        return hasVisualMedia();
    if (key == HasTextKey)
        return hasText();
    if (key == IsEmptyKey)
        return isEmpty();
    if (key == AudioTimeLengthKey)
        return audioTimeLength();
    if (key == VideoTimeLengthKey)
        return videoTimeLength();
    if (key == ViewTimeKey)
        return viewTime();
    if (key == BindableCanBePromptKey)
        return bindableCanBePrompt();
    if (key == BindableAppearsInSlideshowsKey)
        return bindableAppearsInSlideshows();
    if (key == BindableIsFactualKey)
        return bindableIsFactual();
    // Keys not derived here, such as stored attributes and relationships, are answered by the
    // generated base.
    return generated::LKNoteFacet::valueForKey(key);
}

} // namespace lk
