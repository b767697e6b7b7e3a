// The media side of the facet editor item: the audio and image controls,
// recording and playing the facet's audio, choosing files, and everything
// pasted or dropped on the card. What comes in is judged by
// FacetMediaIntake before the facet is touched.

#include "editor/FacetMediaIntake.h"
#include "editor/LKFacetsCollectionViewItem.h"
#include "editor/LKVideoPlayerView.h"
#include "foundation/Environment.h"
#include "foundation/Error.h"
#include "foundation/Logging.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "library/AlertPresenter.h"
#include "model/entities/LKMediaFile.h"
#include "model/entities/LKNoteFacet.h"
#include "model/graphics/ImageAdditions.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/LKApplication.h"
#include "ui/media/AudioRecorder.h"
#include "ui/media/MediaDevices.h"
#include "ui/media/SoundPlayer.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lk {

namespace {

namespace Intake = FacetMediaIntake;

// One recording at a time for the whole program: there is one input and
// one recording file. Which item records, and into which facet the file
// goes when it ends (the item may be showing another facet by then).
struct Recording
{
    // A QPointer turns null when the item is destroyed, so a recorder that is gone no longer
    // blocks the others: toggleAudioRecordState() tests it before asking isRecording().
    QPointer<LKFacetsCollectionViewItem> item;
    // Compared with m_context by address when the recording ends, and not followed here. If the
    // item works in another context by then, the recording is not stored.
    const ManagedObjectContext *context = nullptr;
    // An ID rather than a pointer, since the item may show something else before the recording
    // ends. recordingDidFinish() puts it into m_facetID for a moment to reach the facet again.
    ObjectID facetID;
};
// The one shared entry, handed out by reference so that callers write to it.
// toggleAudioRecordState() fills it; a failed start or recordingDidFinish() empties it.
Recording &currentRecording()
{
    static Recording recording;
    return recording;
}

// No file gives the empty key. refreshMedia() relies on this: "no medium" is then a value to
// compare like any other.
QString mediaKey(const LKMediaFile *file)
{
    return file ? file->uniqueId() : QString();
}

// The segment images, drawn so that they need no image files.
QIcon segmentIcon(const QString &name)
{
    // 32 device pixels at a ratio of 2 make a drawing area of 16 × 16 units, the icon size the
    // buttons use. All coordinates below are in these units: the record dot starts at 3.5 and is 9
    // wide, so its centre is 3.5 + 4.5 = 8.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined contents, so it must be cleared before the strokes go on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(60, 60, 60);
    painter.setPen(QPen(ink, 1.4));
    painter.setBrush(Qt::NoBrush);
    // A name that none of the branches knows leaves the pixmap transparent: the button then shows
    // no picture, and nothing is reported.
    if (name == u"FERecordContent") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 30));
        painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    } else if (name == u"FEStopRecordingContent") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 30));
        painter.drawRect(QRectF(4, 4, 8, 8));
    } else if (name == u"FEPlayContent") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF({QPointF(5, 3.5), QPointF(13, 8), QPointF(5, 12.5)}));
    } else if (name == u"FEStopPlayingContent") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRect(QRectF(4, 4, 8, 8));
    } else if (name == u"FEBrowseAudio") {
        // A quaver.
        painter.setBrush(ink);
        painter.drawEllipse(QRectF(3.5, 10, 4.5, 3.5));
        painter.drawLine(QPointF(8, 11.5), QPointF(8, 3));
        painter.drawLine(QPointF(8, 3), QPointF(12, 5.5));
    } else if (name == u"FEBrowseImage") {
        painter.drawRect(QRectF(2.5, 3.5, 11, 9));
        // The brush is set after the frame is drawn, so the frame stays hollow and just the hill
        // inside it is filled.
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF({QPointF(3, 12), QPointF(7, 7), QPointF(10, 10), QPointF(13, 12)}));
    } else if (name == u"FEScreenGrab") {
        QPen dashed(ink, 1.2, Qt::DashLine);
        painter.setPen(dashed);
        painter.drawRect(QRectF(2.5, 3.5, 11, 9));
        // Back to a solid pen: the dashes are for the frame, and would break up the short strokes
        // of the cross.
        painter.setPen(QPen(ink, 1.4));
        painter.drawLine(QPointF(8, 6), QPointF(8, 10));
        painter.drawLine(QPointF(6, 8), QPointF(10, 8));
    } else if (name == u"FECamera") {
        painter.drawRoundedRect(QRectF(2.5, 5, 11, 7.5), 1.5, 1.5);
        painter.drawRect(QRectF(5.5, 3.5, 4, 1.5));
        painter.drawEllipse(QRectF(5.5, 6.5, 5, 5));
    } else if (name == u"FEDelete") {
        painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        painter.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    }
    return QIcon(pixmap);
}

QToolButton *segmentButton(QWidget *parent, const QString &objectName, const QString &image,
                           const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    // A click leaves the keyboard focus where it is. The handlers move it to the card themselves,
    // as their first step.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 21);
    button->setToolTip(tip);
    button->setIcon(segmentIcon(image));
    // The image's name is kept beside the icon because two QIcons cannot be compared by what they
    // show. setSegmentImage() reads it to see whether anything changes.
    button->setProperty("imageName", image);
    return button;
}

// Called on each update of the controls, so an unchanged name returns before anything is painted.
// Icon and property must be set together, or the next comparison goes by a stale name.
void setSegmentImage(QToolButton *button, const QString &image)
{
    if (button->property("imageName").toString() == image)
        return;
    button->setIcon(segmentIcon(image));
    button->setProperty("imageName", image);
}

// Lays the controls out again whenever the card changes size.
class ResizeFollower : public QObject
{
public:
    // The watched widget becomes the parent and destroys the follower with itself, which is why
    // the caller keeps no pointer to it.
    ResizeFollower(QWidget *watched, std::function<void()> relayout)
        : QObject(watched), m_relayout(std::move(relayout))
    {
        watched->installEventFilter(this);
    }
    // A widget's size() is already the new one when the resize event arrives, so the relayout can
    // measure right here. Returning false lets the widget handle the event as well.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_relayout();
        return false;
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

// --- Building ---------------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::buildMediaControls()
{
    // Two rows at the card's bottom left, beside the drop zone: the audio
    // segments with their delete button, then the image segments with theirs.
    m_mediaControls = new QWidget(m_facetView);
    m_mediaControls->setObjectName(QStringLiteral("mediaControls"));
    auto *rows = new QVBoxLayout(m_mediaControls);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    // Builds one row from parallel lists: names, images and tips must have the same length. The
    // position in the lists becomes the segment's tag, and updateSegmentedControls() indexes the
    // buttons with the segment constants, so the order must match those. The camera stands third
    // and gets tag 2, which beginStillImageCaptureSession() asks for as imageSegment(2).
    const auto row = [&](QList<QToolButton *> &segments, QToolButton *&deleteButton, const QStringList &names,
                         const QStringList &images, const QStringList &tips, const QString &deleteName,
                         const QString &deleteTip, void (LKFacetsCollectionViewItem::*action)(int),
                         void (LKFacetsCollectionViewItem::*remove)()) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        for (int tag = 0; tag < names.size(); ++tag) {
            QToolButton *button = segmentButton(m_mediaControls, names.at(tag), images.at(tag), tips.at(tag));
            button->setProperty("segmentTag", tag);
            // The member pointer and the tag are captured by value, because the lambda's
            // parameters and the loop variable are gone by the time of a click.
            connect(button, &QToolButton::clicked, this, [this, action, tag] { (this->*action)(tag); });
            segments.append(button);
            line->addWidget(button);
        }
        line->addSpacing(6);
        deleteButton = segmentButton(m_mediaControls, deleteName, QStringLiteral("FEDelete"), deleteTip);
        connect(deleteButton, &QToolButton::clicked, this, [this, remove] { (this->*remove)(); });
        line->addWidget(deleteButton);
        // The stretch takes up spare width, so the buttons stay together at the left.
        line->addStretch(1);
        rows->addLayout(line);
    };
    row(m_audioSegments, m_deleteAudioButton,
        {QStringLiteral("browseAudioSegment"), QStringLiteral("recordAudioSegment"),
         QStringLiteral("playAudioSegment")},
        {QStringLiteral("FEBrowseAudio"), QStringLiteral("FERecordContent"), QStringLiteral("FEPlayContent")},
        {tr("Choose a sound file"), tr("Record the facet's sound"), tr("Play the facet's sound")},
        QStringLiteral("deleteAudioButton"), tr("Delete the sound"),
        &LKFacetsCollectionViewItem::addAudioContent, &LKFacetsCollectionViewItem::deleteAudio);
    row(m_imageSegments, m_deleteImageButton,
        {QStringLiteral("browseImageSegment"), QStringLiteral("screenGrabSegment"),
         QStringLiteral("cameraSegment")},
        {QStringLiteral("FEBrowseImage"), QStringLiteral("FEScreenGrab"), QStringLiteral("FECamera")},
        {tr("Choose an image or video file"), tr("Grab a part of the screen"),
         tr("Take a picture with the camera")},
        QStringLiteral("deleteImageButton"), tr("Delete the image or video"),
        &LKFacetsCollectionViewItem::addImageOrVideoContent,
        &LKFacetsCollectionViewItem::deleteImageAndVideo);
    m_mediaControls->adjustSize();
    m_facetView->setAudioContainerView(m_mediaControls);

    const auto place = [this] {
        // While the card has no area there is nothing to place against, and the controls keep
        // their old geometry until a later resize.
        const QRectF card = FacetCardGeometry::cardRect(QSizeF(m_facetView->size()));
        if (card.isEmpty())
            return;
        // Three segments of 26, a gap of 6 and the delete button of 26 make 110 across; two rows
        // of 21 with 3 between them make 45 down.
        const QSize size = m_mediaControls->sizeHint();
        // Level with the drop zone (45 high, its bottom 53 above the face's).
        const int zoneMiddle = m_facetView->height() - 53 - 45 / 2;
        // In a face 300 high the zone's middle is 300 - 53 - 22 = 225 (45 / 2 is cut to 22), so
        // controls 45 high get their top at 225 - 22 = 203.
        m_mediaControls->setGeometry(int(card.left()) + 10, zoneMiddle - size.height() / 2, size.width(),
                                     size.height());
    };
    new ResizeFollower(m_facetView, place);
    // Places the controls once now, since the follower acts only on the next resize.
    place();

    m_videoPlayerView = new LKVideoPlayerView(m_environment.scheduler(), m_facetView->imageContainerView());
    m_videoPlayerView->setObjectName(QStringLiteral("videoPlayerView"));
    // Hidden until refreshMedia() finds a video. From then on either this view or m_imageView is
    // shown, not both.
    m_videoPlayerView->hide();
    if (QLayout *layout = m_facetView->imageContainerView()->layout())
        layout->addWidget(m_videoPlayerView);
    updateSegmentedControls();
}

QAbstractButton *LKFacetsCollectionViewItem::audioSegment(int tag) const
{
    // value() gives null for a tag outside the list, and also before the controls are built, so
    // callers have to test the result.
    return m_audioSegments.value(tag);
}

QAbstractButton *LKFacetsCollectionViewItem::imageSegment(int tag) const
{
    return m_imageSegments.value(tag);
}

QAbstractButton *LKFacetsCollectionViewItem::deleteAudioButton() const
{
    return m_deleteAudioButton;
}

QAbstractButton *LKFacetsCollectionViewItem::deleteImageButton() const
{
    return m_deleteImageButton;
}

// --- Showing the facet's media ----------------------------------------------------------------------

void LKFacetsCollectionViewItem::loadMedia()
{
    // Starts afresh for the item's current facet: playback ends, both remembered keys are made
    // invalid, and refreshMedia() does the loading.
    stopSound();
    m_videoPlayerView->stop();
    m_shownAudioKey.clear();
    // An empty key would equal that of a facet with no image or video, and the former facet's
    // picture would stay on show.
    m_shownVisualKey = QStringLiteral("-"); // forces the reload below
    refreshMedia();
}

// Brings the views in line with the facet by comparing the keys of its files with those last
// shown. It can be called after any change: an unchanged medium is left alone, so storing a
// picture does not interrupt the facet's sound. The controls are updated in either case.
void LKFacetsCollectionViewItem::refreshMedia()
{
    const LKNoteFacet *facet = representedObject();
    const QString audioKey = facet ? mediaKey(facet->audioMediaFile()) : QString();
    if (audioKey != m_shownAudioKey) {
        m_shownAudioKey = audioKey;
        audioMediaDidChange();
    }
    // A video goes before an image when the facet has both.
    const LKMediaFile *visual =
        facet ? (facet->videoMediaFile() ? facet->videoMediaFile() : facet->imageMediaFile()) : nullptr;
    const QString visualKey = mediaKey(visual);
    if (visualKey != m_shownVisualKey) {
        m_shownVisualKey = visualKey;
        const bool video = facet && facet->hasVideo();
        if (!video)
            m_videoPlayerView->stop();
        m_videoPlayerView->setVideoURL(video ? facet->videoURL() : QUrl());
        m_videoPlayerView->setVisible(video);
        // The image view is also the one shown when the facet has neither; loadImage() then deals
        // with the missing picture.
        m_imageView->setVisible(!video);
        if (!video)
            loadImage();
    }
    updateSegmentedControls();
}

void LKFacetsCollectionViewItem::audioMediaDidChange()
{
    // What is playing comes from the former file, so it ends before the controls are set for the
    // new one.
    stopSound();
    updateSegmentedControls();
}

void LKFacetsCollectionViewItem::viewWasRemovedFromSuperview()
{
    // The test allows for a call before buildMediaControls() has made the player. Only playback
    // ends here; a recording in progress runs on.
    if (m_videoPlayerView)
        m_videoPlayerView->stop();
    stopSound();
    updateSegmentedControls();
}

bool LKFacetsCollectionViewItem::isRecording() const
{
    // The recorder is made at the first recording, so having none means not recording.
    return m_audioRecorder && m_audioRecorder->isRecording();
}

// Derives each button's state anew from the facet, the recorder and the player, so it must run
// after any of these changes. While a sound plays, play is the one audio segment left enabled, as
// the stop button; while recording, it is the record segment.
void LKFacetsCollectionViewItem::updateSegmentedControls()
{
    // Calls can come before the controls exist. Each row makes its delete button along with its
    // segments, so three segments in both lists mean that the delete buttons are there too.
    if (m_audioSegments.size() != 3 || m_imageSegments.size() != 3)
        return;
    const LKNoteFacet *facet = representedObject();
    const bool hasAudio = facet && facet->hasAudio();
    const bool recording = isRecording();
    const bool sound = m_playingSound != nullptr;
    const bool hasFacet = facet != nullptr;
    m_audioSegments[BrowseAudioSegment]->setEnabled(hasFacet && !sound && !recording);
    // While recording the record segment stops it, whatever the facet.
    m_audioSegments[RecordAudioSegment]->setEnabled((hasFacet || recording) && !sound);
    setSegmentImage(m_audioSegments[RecordAudioSegment],
                    recording ? QStringLiteral("FEStopRecordingContent") : QStringLiteral("FERecordContent"));
    // Not disabled by a playing sound, since the same segment must stop it.
    m_audioSegments[PlayAudioSegment]->setEnabled(hasAudio && !recording);
    // Holding a player is not enough for the stop image: it must also still be playing.
    setSegmentImage(m_audioSegments[PlayAudioSegment], sound && m_playingSound->isPlaying()
                                                           ? QStringLiteral("FEStopPlayingContent")
                                                           : QStringLiteral("FEPlayContent"));
    m_deleteAudioButton->setEnabled(!sound && hasAudio && !recording);
    // The image segments depend on the facet alone, so a picture can be added while sound is
    // recorded or played.
    for (QToolButton *segment : std::as_const(m_imageSegments))
        segment->setEnabled(hasFacet);
    m_deleteImageButton->setEnabled(facet && facet->hasVisualMedia());
    updateTextControls();
}

// --- The segmented controls -------------------------------------------------------------------------

void LKFacetsCollectionViewItem::addAudioContent(int segmentTag)
{
    // Ends text editing and selects the facet first.
    m_facetView->setFocus(Qt::OtherFocusReason);
    switch (segmentTag) {
    case BrowseAudioSegment:
        browseForAudio();
        break;
    case RecordAudioSegment:
        toggleAudioRecordState();
        break;
    case PlayAudioSegment:
        toggleAudioPlayState();
        break;
    default:
        // The buttons pass only the tags 0 to 2, so this is reached by a direct call with another
        // number.
        throw LKException(QStringLiteral("Invalid segment in audio control"));
    }
}

void LKFacetsCollectionViewItem::addImageOrVideoContent(int segmentTag)
{
    m_facetView->setFocus(Qt::OtherFocusReason);
    switch (segmentTag) {
    case BrowseImageSegment:
        browseForImageOrVideo();
        break;
    case ScreenGrabSegment:
        // This and the camera only start a capture. The picture comes later through
        // storeCapturedImage(), which hands it to readFromPasteboard() as PNG.
        beginScreenGrab();
        break;
    case CameraSegment:
        beginStillImageCaptureSession();
        break;
    default:
        throw LKException(QStringLiteral("Invalid segment in image control"));
    }
}

// --- Storing media ----------------------------------------------------------------------------------

void LKFacetsCollectionViewItem::reportMediaError(const QString &message, const QString &reason)
{
    // Logged first and in any case: with no presenter to be had, the log is the only trace of the
    // error.
    systemLog(QStringLiteral("%1 %2").arg(message, reason));
    // The item's own presenter goes before the application's.
    AlertPresenter *alerts = m_alerts;
    if (!alerts && LKApplication::instance())
        alerts = LKApplication::instance()->alertPresenter();
    if (alerts)
        alerts->runModalAlert(message, reason);
}

// Expects a picture that has already been judged: decoded must be the image that bytes hold, as
// one is shown and the other stored. The facet's old image and video are both replaced.
void LKFacetsCollectionViewItem::storeImage(const QByteArray &bytes, const QString &type,
                                            const QImage &decoded)
{
    LKNoteFacet *facet = representedObject();
    if (!facet)
        return;
    // The player lets go of the video before its file is removed from the facet.
    m_videoPlayerView->stop();
    // Everything that can fail has been done: only now does the old medium go.
    facet->removeVideo();
    facet->removeImage();
    LKMediaFile *image = facet->addMediaFileForKey(LKNoteFacet::ImageMediaFileKey, bytes, type, 0);
    // A thumbnail is made only for an image that was really stored, so none is left without its
    // picture.
    if (image)
        facet->addMediaFileForKey(LKNoteFacet::ImageThumbnailMediaFileKey,
                                  Intake::thumbnailPng(decoded, LKNoteFacet::ThumbnailSide),
                                  QStringLiteral("png"), 0);
    // The picture just decoded is shown as it is, not read back again.
    m_shownVisualKey = mediaKey(image);
    // With the new key already noted, refreshMedia() sees no change and does not switch the views,
    // so that has to be done here.
    m_videoPlayerView->setVideoURL(QUrl());
    m_videoPlayerView->hide();
    m_imageView->show();
    m_imageView->setImage(decoded);
    m_imageView->setValuePath(image ? facet->imagePath() : QString());
    // Still needed for the controls: the delete button, for one, depends on what was just stored.
    refreshMedia();
}

bool LKFacetsCollectionViewItem::addImageAtPath(const QString &path)
{
    if (path.isEmpty() || !representedObject())
        return false;
    // Reading and decoding are finished before storeImage() is called, so a refused file leaves
    // the facet's present picture or video untouched.
    const Intake::ImageIntake intake = Intake::readImageFile(path, Intake::Limits());
    if (!intake.ok()) {
        reportMediaError(tr("The image could not be added."), intake.error);
        return false;
    }
    // The type comes from the name the intake returns, not from the chosen path: "photo.png" gives
    // "png".
    storeImage(intake.bytes, QFileInfo(intake.fileName).suffix(), intake.image);
    return true;
}

bool LKFacetsCollectionViewItem::addImage(const QImage &image)
{
    // A grab that failed or a snap before the first frame brings no
    // picture: the facet keeps what it has.
    if (image.isNull() || !representedObject())
        return false;
    const Intake::Limits limits;
    // Widened before multiplying: 50000 × 50000 is 2,500,000,000, more than a 32-bit int can hold.
    if (qint64(image.width()) * image.height() > limits.maximumImagePixels) {
        reportMediaError(
            tr("The image could not be added."),
            tr("The image is too large (%1 × %2 pixels).").arg(image.width()).arg(image.height()));
        return false;
    }
    // Encoded while the old medium is still in place, so a failure here costs the facet nothing.
    const QByteArray png = ImageAdditions::pngData(image);
    if (png.isEmpty())
        return false;
    storeImage(png, QStringLiteral("png"), image);
    return true;
}

bool LKFacetsCollectionViewItem::addAudioAtPath(const QString &path)
{
    LKNoteFacet *facet = representedObject();
    if (path.isEmpty() || !facet)
        return false;
    const Intake::MediaIntake intake =
        Intake::readMediaFile(path, Intake::Limits(), LKNoteFacet::mediaProbe(), Intake::MediaKind::Audio);
    if (!intake.ok()) {
        reportMediaError(tr("The sound could not be added."), intake.error);
        return false;
    }
    // Only now, with the new file accepted, does the old sound stop; a refused file does not
    // interrupt it.
    stopSound();
    facet->removeAudio();
    facet->addMediaFileForKey(LKNoteFacet::AudioMediaFileKey, intake.bytes, intake.extension,
                              intake.duration);
    refreshMedia();
    return true;
}

bool LKFacetsCollectionViewItem::addVideoAtPath(const QString &path)
{
    LKNoteFacet *facet = representedObject();
    if (path.isEmpty() || !facet)
        return false;
    const Intake::MediaIntake intake =
        Intake::readMediaFile(path, Intake::Limits(), LKNoteFacet::mediaProbe(), Intake::MediaKind::Video);
    if (!intake.ok()) {
        reportMediaError(tr("The video could not be added."), intake.error);
        return false;
    }
    // The same order as for images: accept, stop the player, remove, then add. The image goes as
    // well, since a facet shows one visual medium.
    m_videoPlayerView->stop();
    facet->removeImage();
    facet->removeVideo();
    facet->addMediaFileForKey(LKNoteFacet::VideoMediaFileKey, intake.bytes, intake.extension,
                              intake.duration);
    // Made once the video is stored and before the views are refreshed.
    facet->generateVideoPoster();
    refreshMedia();
    return true;
}

void LKFacetsCollectionViewItem::deleteImageAndVideo()
{
    // Playback ends before the file it plays from is removed.
    m_videoPlayerView->stop();
    if (LKNoteFacet *facet = representedObject()) {
        facet->removeImage();
        facet->removeVideo();
    }
    refreshMedia();
}

void LKFacetsCollectionViewItem::deleteAudio()
{
    stopSound();
    if (LKNoteFacet *facet = representedObject())
        facet->removeAudio();
    refreshMedia();
}

// --- Choosing files ---------------------------------------------------------------------------------

QFileDialog *LKFacetsCollectionViewItem::fileBrowsingOpenPanel() const
{
    return m_openPanel;
}

namespace {

// One file, folders not; links resolved; a sheet on the editor's window.
QFileDialog *makeOpenPanel(QWidget *window, const QString &prompt, const QStringList &filters,
                           Scheduler &scheduler)
{
    auto *dialog = new QFileDialog(window, prompt);
    // The dialog deletes itself once closed, so the callers do not delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same everywhere, and no portal process to wait on.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setNameFilters(filters);
    // Without a window there is nothing to be modal to, so the dialog blocks the whole application
    // instead.
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The scope lives in the handler connected below and ends when the dialog finishes, accepted
    // or cancelled. Should the dialog be destroyed without finishing, the connection goes with it
    // and releases the scope too.
    auto scope = std::make_shared<ModalScope>(scheduler);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [scope](int) mutable { scope.reset(); });
    return dialog;
}

} // namespace

void LKFacetsCollectionViewItem::browseForAudio()
{
    if (!representedObject())
        return;
    // Both choosers share m_openPanel, so opening either one closes a panel that is still up.
    if (m_openPanel)
        m_openPanel->close();
    // The filter is a convenience: what is chosen is judged by its content.
    m_openPanel = makeOpenPanel(
        m_container->window(), tr("Choose Audio File"),
        {tr("Sounds (*.m4a *.aac *.mp3 *.wav *.aif *.aiff *.caf *.flac *.ogg)"), tr("All Files (*)")},
        m_environment.scheduler());
    m_openPanel->setObjectName(QStringLiteral("chooseAudioPanel"));
    // Sent only when a file is accepted, so cancelling changes nothing. The facet is looked up at
    // that moment, not when the panel opened.
    connect(m_openPanel, &QFileDialog::fileSelected, this,
            [this](const QString &file) { addAudioAtPath(file); });
    // open() returns at once; the choice arrives through the signal.
    m_openPanel->open();
}

void LKFacetsCollectionViewItem::browseForImageOrVideo()
{
    if (!representedObject())
        return;
    if (m_openPanel)
        m_openPanel->close();
    m_openPanel = makeOpenPanel(m_container->window(), tr("Add File"),
                                {tr("Images and Videos (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp "
                                    "*.mp4 *.m4v *.mov *.avi *.mkv *.webm *.ogv *.mpg *.y4m)"),
                                 tr("All Files (*)")},
                                m_environment.scheduler());
    m_openPanel->setObjectName(QStringLiteral("addFilePanel"));
    connect(m_openPanel, &QFileDialog::fileSelected, this, [this](const QString &file) {
        // The kind found in the file picks the path, not the filter or the suffix: a picture named
        // "clip.mp4" goes to addImageAtPath().
        switch (Intake::sniffFile(file, Intake::Limits())) {
        case Intake::FileKind::Image:
            addImageAtPath(file);
            break;
        case Intake::FileKind::None:
            reportMediaError(tr("The file could not be added."),
                             tr("“%1” is not an image or video this program can read.").arg(file));
            break;
        // Every other kind, sound included, is handed on as a video; addVideoAtPath() makes the
        // final judgement and reports a refusal.
        default:
            addVideoAtPath(file);
            break;
        }
    });
    m_openPanel->open();
}

// --- Recording and playback -------------------------------------------------------------------------

QString LKFacetsCollectionViewItem::audioRecordingPath(const Environment &environment)
{
    // No folder gives an empty path, which callers must test for. The file name is fixed, so two
    // recordings at once would write to the same file.
    const QString folder = environment.paths().temporaryDirectory();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/LKAudioRecordingFile.m4a");
}

void LKFacetsCollectionViewItem::toggleAudioRecordState()
{
    try {
        // Tested before the facet, so a recording can be stopped even when the item shows none.
        if (isRecording()) {
            // The file is stored when the recorder says it is complete.
            m_audioRecorder->stop();
            updateSegmentedControls();
            return;
        }
        LKNoteFacet *facet = representedObject();
        if (!facet)
            return;
        Recording &recording = currentRecording();
        // Only another item that is still recording blocks this one. An entry whose item is gone
        // or has stopped is simply overwritten below.
        if (recording.item && recording.item != this && recording.item->isRecording()) {
            reportMediaError(tr("Another facet is recording."), tr("Stop that recording first."));
            return;
        }
        const QString path = audioRecordingPath(m_environment);
        if (path.isEmpty()) {
            reportMediaError(tr("The recording could not start."),
                             tr("There is no private temporary folder to record into."));
            return;
        }
        // A file left from an earlier recording could otherwise be taken for the result of this
        // one, as recordingDidFinish() goes by the file's existence.
        QFile::remove(path); // need not exist
        if (!m_audioRecorder) {
            // Made on first use and kept for later recordings, together with its callback.
            m_audioRecorder = MediaDevices::of(m_environment).makeAudioRecorder();
            if (!m_audioRecorder) {
                systemLog(QStringLiteral("Error creating audio recorder: no recorder"));
                return;
            }
            m_audioRecorder->finished = [this](const QString &error) { recordingDidFinish(error); };
        }
        // Filled in before record() is called, so that a finish reported from inside that call
        // would already find its facet.
        recording = {this, m_context, facet->objectID()};
        QString why;
        if (!m_audioRecorder->record(path, &why)) {
            // Nothing is being recorded, so the shared entry must not go on naming this item.
            recording = {};
            QFile::remove(path);
            reportMediaError(tr("The recording could not start."), why);
        }
        updateSegmentedControls();
    } catch (const std::exception &exception) {
        // The click comes from a Qt signal, and exceptions must not pass through Qt's event
        // handling; here they end in the log.
        systemLog(QString::fromUtf8(exception.what()));
    }
}

void LKFacetsCollectionViewItem::recordingDidFinish(const QString &error)
{
    Recording &recording = currentRecording();
    // False when the entry names another item or none. Then there is no facet to store into, and
    // the recording is dropped.
    const bool ours = recording.item == this;
    const ObjectID facetID = ours ? recording.facetID : ObjectID();
    const ManagedObjectContext *context = ours ? recording.context : nullptr;
    // Facet and context have been copied out, so the entry can be emptied before any alert is
    // shown or file stored.
    if (ours)
        recording = {};
    const QString path = audioRecordingPath(m_environment);
    if (!error.isEmpty()) {
        reportMediaError(tr("The recording failed."), error);
    } else if (!path.isEmpty() && QFile::exists(path) && context && context == m_context) {
        // Into the facet that was recorded, even when the item has moved on.
        const ObjectID shown = m_facetID;
        // addAudioAtPath() stores into whatever representedObject() gives, so the item points to
        // the recorded facet for the length of that call. Recorded in A while B is shown,
        // m_facetID goes from B to A and back to B. If A no longer exists, nothing is stored.
        m_facetID = facetID;
        if (representedObject())
            addAudioAtPath(path);
        m_facetID = shown;
        // addAudioAtPath() has refreshed the views for the recorded facet; this brings them back
        // to the one on show.
        refreshMedia();
    }
    // The recording has been stored from its bytes, refused or has failed; in each case the
    // temporary file is finished with.
    if (!path.isEmpty())
        QFile::remove(path);
    updateSegmentedControls();
}

// Does nothing without a player, so it can be called at any time. It leaves the buttons as they
// are: callers update them afterwards.
void LKFacetsCollectionViewItem::stopSound()
{
    if (!m_playingSound)
        return;
    // The callback is taken off first: a finish reported from within stop() would release
    // m_playingSound while it is still in use here.
    m_playingSound->finished = nullptr;
    m_playingSound->stop();
    m_playingSound.reset();
}

void LKFacetsCollectionViewItem::toggleAudioPlayState()
{
    if (m_playingSound && m_playingSound->isPlaying()) {
        stopSound();
        updateSegmentedControls();
        return;
    }
    const LKNoteFacet *facet = representedObject();
    const QString path = facet ? facet->audioPath() : QString();
    if (path.isEmpty())
        return;
    // Clears away a player that is still held but no longer playing.
    stopSound();
    std::unique_ptr<SoundPlayer> sound = MediaDevices::of(m_environment).makeSoundPlayer();
    if (!sound)
        return;
    // Serves the callback for comparison only and is not followed, so it may outlive the player it
    // names.
    SoundPlayer *raw = sound.get();
    sound->finished = [this, raw] {
        // A finish from a player that is not the current one is ignored, for example one reported
        // before play() has returned.
        if (m_playingSound.get() != raw)
            return;
        // The player (and this very callback) is still running: it goes
        // once that has returned.
        QTimer::singleShot(0, [player = std::shared_ptr<SoundPlayer>(m_playingSound.release())] {});
        // release() has already emptied m_playingSound, so the segments go back to their resting
        // state although the player itself still exists.
        updateSegmentedControls();
    };
    QString why;
    // The player is still local at this point: if it cannot start, it is destroyed on return and
    // the item never holds it.
    if (!sound->play(path, &why)) {
        reportMediaError(tr("The sound could not be played."), why);
        updateSegmentedControls();
        return;
    }
    m_playingSound = std::move(sound);
    updateSegmentedControls();
}

// --- Clipboard and drops ----------------------------------------------------------------------------

bool LKFacetsCollectionViewItem::canReadFromPasteboard(const QMimeData *data) const
{
    // A quick look at the offered formats only; reading can still refuse the contents. hasText()
    // is also true for data that carries file URLs, so dropped sound and video files get past this
    // test.
    return data && representedObject() && (data->hasText() || Intake::mayHoldImage(data));
}

bool LKFacetsCollectionViewItem::readFromPasteboard(const QMimeData *data)
{
    if (!data || !representedObject())
        return false;
    const Intake::Limits limits;
    // Says what to take from the data; the facet is not changed yet. One paste can bring several
    // things, such as a picture, a sound and text, and each is tried even if another is refused.
    const Intake::PasteboardPlan plan = Intake::planPasteboard(data, limits, LKNoteFacet::mediaProbe());
    bool took = false;
    // At most one picture is taken, and a file goes before image bytes. The |= always evaluates
    // its right side, whereas || would skip an addition once something had been taken.
    if (!plan.imagePath.isEmpty()) {
        took |= addImageAtPath(plan.imagePath);
    } else if (!plan.imageFormat.isEmpty()) {
        // The bytes as given, judged like a file (never QMimeData::imageData(),
        // which would decode without bounds).
        const Intake::ImageIntake intake =
            Intake::readImageBytes(data->data(plan.imageFormat), QStringLiteral("image"), limits);
        if (intake.ok()) {
            // The name passed in, "image", has no suffix, so the type is read from the name the
            // intake returns.
            storeImage(intake.bytes, QFileInfo(intake.fileName).suffix(), intake.image);
            took = true;
        } else {
            reportMediaError(tr("The image could not be added."), intake.error);
        }
    }
    if (!plan.audioPath.isEmpty())
        took |= addAudioAtPath(plan.audioPath);
    // Comes after the picture, so if a plan names both, the video replaces it.
    if (!plan.videoPath.isEmpty())
        took |= addVideoAtPath(plan.videoPath);
    if (plan.text) {
        // Text from any program is plain text: escaped before it becomes
        // the facet's HTML, so "a<b" stays the characters typed.
        addHTMLString(plan.text->toHtmlEscaped(), *plan.text);
        // The text view does not follow the facet by itself here, so it is brought up to date
        // after the addition.
        updateTextFieldWebView();
        took = true;
    }
    // True if at least one part was taken, even when another was refused and reported.
    return took;
}

bool LKFacetsCollectionViewItem::shouldAcceptDrop(LKFacetImageView *, const QMimeData *data)
{
    // Drops pass the same test as pasted data, whichever image view they land on.
    return canReadFromPasteboard(data);
}

bool LKFacetsCollectionViewItem::acceptDrop(LKFacetImageView *, const QMimeData *data)
{
    return readFromPasteboard(data);
}

} // namespace lk
