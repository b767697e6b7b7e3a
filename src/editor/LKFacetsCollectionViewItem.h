#pragma once

// Edits one facet of the note in the note editor: the facet card (front
// face with the rich-text field and the picture, back face with the facet's
// settings), its role, the facet's number, inserting and deleting facets,
// the flip between the faces and the card size.
//
//     auto *item = new LKFacetsCollectionViewItem(environment, collectionView);
//     item->setRepresentedObject(facet);   // re-pointing an item reloads it
//     item->editText();                    // focus into the text
//
// The facet is held by its ObjectID and resolved in its context on each
// use; a facet that is gone (deleted here or by a merge) reads as none, and
// the item then writes nothing.
//
// Text: the field's text reaches the facet when editing ends (the focus
// leaves the field), before a flip to the back, when the editor goes away
// and before each save of the library (commitText()). Only a change is
// written, so focusing a field without typing leaves the note unchanged.
//
// Threads: main thread only.

#include "editor/LKBackOfFacetView.h"
#include "editor/LKCaptureStillImageViewController.h"
#include "editor/LKFacetContainerView.h"
#include "editor/LKFacetImageView.h"
#include "editor/LKFacetView.h"
#include "editor/LKScreenGrabView.h"
#include "editor/LKTextFieldWebView.h"
#include "objectstore/ObjectID.h"
#include "ui/kit/LKPopover.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace lk {

class AlertPresenter;
class AudioRecorder;
class Environment;
class LKVideoPlayerView;
class SoundPlayer;
class LKBackOfFacetView;
class LKFacetsCollectionView;
class LKFacetFormatBar;
class LKNoteFacet;
class LKScalableText;
class LKViewFlipController;
class ManagedObjectContext;

class LKFacetsCollectionViewItem : public QObject,
                                   public LKFacetViewOwner,
                                   public LKFacetContainerViewOwner,
                                   public LKTextFieldWebViewDelegate,
                                   public LKFacetImageViewDelegate,
                                   public LKScreenGrabViewDelegate,
                                   public LKCaptureStillImageViewControllerDelegate,
                                   public LKPopoverDelegate
{
    Q_OBJECT

public:
    // The room an item needs around its card.
    static QSize minimumSizeForFacetViewSize(const QSize &size) { return size + QSize(70, 40); }
    // The clipboard type of a whole copied facet.
    static inline const QString FacetPropertyListType =
        QStringLiteral("com.tarnwick.larkspan.mac.notefacetplistpasteboardtype");
    // The card size while no size was ever chosen.
    static QSize defaultFacetViewSize() { return QSize(420, 480); }

    LKFacetsCollectionViewItem(Environment &environment, LKFacetsCollectionView *collectionView);
    ~LKFacetsCollectionViewItem() override;

    LKFacetContainerView *view() const { return m_container; }
    LKFacetView *facetView() const { return m_facetView; }
    LKBackOfFacetView *backOfFacetView() const { return m_backView; }
    LKTextFieldWebView *textFieldWebView() const;
    QComboBox *roleComboBox() const { return m_roleCombo; }
    QLabel *facetNumberTextField() const { return m_numberLabel; }
    QAbstractButton *infoButton() const;
    QAbstractButton *backInfoButton() const;
    LKFacetImageView *dragImageView() const { return m_imageView; }

    void setAlertPresenter(AlertPresenter *presenter) { m_alerts = presenter; }

    // --- The facet ---
    LKNoteFacet *representedObject() const;
    // Points the item at a facet (or none). The same facet again keeps the
    // field as it is; another one commits nothing and reloads everything.
    void setRepresentedObject(LKNoteFacet *facet);
    // Reloads the labels that follow the facet (number, role, delete).
    void refreshLabels();

    QString facetLabelString() const;
    bool canDeleteFacet() const;

    // --- Facets of the note ---
    void insertNewFacetBefore();
    void insertNewFacetAfter();
    // Refuses the note's last facet.
    void deleteFacet();

    // --- Text ---
    // Stores the text when it differs from the facet's; whether it wrote.
    bool addHTMLString(const QString &html, const QString &plain);
    // Stores the field's text (when it changed).
    bool commitText();
    void editText();
    void updateView() { updateTextFieldWebView(); }
    void updateTextFieldWebView();
    void updateTextControls();

    // --- Format: the bar above the text (LKFacetsCollectionViewItemFormat.cpp) ---
    // Each change the person makes is stored in the facet (its scalable
    // text, or its background colour) as one undo step, named, and shown
    // in the field; picking what the facet already has changes nothing.
    LKFacetFormatBar *formatBar() const { return m_formatBar; }
    void changeFontFamily(const QString &family);
    // A step outside the five is taken as the nearest end step.
    void changeTextScale(int scale);
    void changeTextColor(const QColor &color);
    // By the text field's alignment value (0 left, 1 right, 2 centre).
    void changeAlignment(unsigned alignment);
    void changeBackgroundColor(const QColor &color);
    // The list control: segment 0 a numbered list, any other bullets.
    void insertList(int segment);
    // The text-style control: segment 0 bold, 1 italic, any other underline.
    void changeFontTraits(int segment);
    // The facet's look (not its text) into the field and the bar, where it
    // differs: after an undo, a merge or a template.
    void updateTextLook();
    // How the colour buttons ask for a colour; tests replace it. The default
    // runs a colour dialog under the scheduler's modal scope. Nothing: the
    // person cancelled.
    using ColorChooser = std::function<std::optional<QColor>(const QColor &current, const QString &title)>;
    void setColorChooser(ColorChooser chooser) { m_colorChooser = std::move(chooser); }

    // --- Role ---
    // The combo box's action: picks, makes or (after asking) renames a role.
    void changeRole(const QString &title);
    void roleRenamingAlertDidEnd(int returnCode);
    // Fills the combo box's list with every role's title.
    void updateRoleComboBoxList();

    // --- Flip ---
    // The info buttons' action; with shift every facet flips in a wave.
    void flipFacet(bool withShift = false);
    void flipToBack();
    void flipToFront();
    bool facetIsFlipped() const;
    LKViewFlipController *viewFlipController() const { return m_flipper; }

    // --- Card size ---
    QSize facetViewSize() const { return m_facetViewSize; }
    void setFacetViewSize(const QSize &size);
    void adjustFacetViewSize();

    // Stores the text and stops the facet's sound and video; the editor is
    // going away.
    void viewDidDisappear();

    // --- Media: the card's audio and image controls ---
    // (LKFacetsCollectionViewItemMedia.cpp). Every way media comes in
    // (choosing, pasting, dropping, recording, a grab or a camera still)
    // is judged by FacetMediaIntake first; a refused file leaves the facet
    // as it was and the reason is shown. A new medium replaces the old one
    // only once it is stored.
    enum AudioSegment
    {
        BrowseAudioSegment = 0,
        RecordAudioSegment = 1,
        PlayAudioSegment = 2,
    };
    enum ImageSegment
    {
        BrowseImageSegment = 0,
        ScreenGrabSegment = 1,
        CameraSegment = 2,
    };
    // The temporary file a recording goes into before it is stored, in
    // the private temporary folder; empty when there is none.
    static QString audioRecordingPath(const Environment &environment);

    // The segmented controls' actions; a tag outside 0-2 is a programming
    // error (LKException).
    void addAudioContent(int segmentTag);
    void addImageOrVideoContent(int segmentTag);
    // Each answers whether the facet took the medium.
    bool addImageAtPath(const QString &path);
    bool addImage(const QImage &image);
    bool addAudioAtPath(const QString &path);
    bool addVideoAtPath(const QString &path);
    void deleteImageAndVideo();
    void deleteAudio();
    // Open panels (window-modal sheets); the choice goes in when accepted.
    void browseForAudio();
    void browseForImageOrVideo();
    // The open panel while one is shown.
    QFileDialog *fileBrowsingOpenPanel() const;
    void toggleAudioRecordState();
    void toggleAudioPlayState();
    // The control states from: has audio, recording, a sound playing.
    void updateSegmentedControls();
    // The facet's audio changed (a new recording, a delete, a merge).
    void audioMediaDidChange();

    QAbstractButton *audioSegment(int tag) const;
    QAbstractButton *imageSegment(int tag) const;
    QAbstractButton *deleteAudioButton() const;
    QAbstractButton *deleteImageButton() const;
    LKVideoPlayerView *videoPlayerView() const { return m_videoPlayerView; }
    bool isRecording() const;
    // The sound playing now; null when none plays.
    SoundPlayer *playingSound() const { return m_playingSound.get(); }

    // --- LKFacetViewOwner ---
    QWidget *collectionView() const override;
    bool isSelected() const override;
    void setSelected(bool selected) override;
    bool collectionViewHasSelection() const override;
    QStringList dragTypes() const override;
    bool canReadFromPasteboard(const QMimeData *data) const override;
    bool readFromPasteboard(const QMimeData *data) override;
    void writeToPasteboard(QMimeData *data) override;
    std::optional<int> facetOrderIndex() const override;

    // --- LKFacetContainerViewOwner ---
    void clearCollectionViewSelection() override;
    void viewWasRemovedFromSuperview() override;

    // --- LKTextFieldWebViewDelegate ---
    void textFieldWebViewDidEndEditing(LKTextFieldWebView *field) override;
    void textFieldWebViewDidBeginEditing(LKTextFieldWebView *) override { updateTextControls(); }
    void textFieldWebViewHTMLContentDidChange(LKTextFieldWebView *) override { updateTextControls(); }
    void textFieldWebViewSelectionDidChange(LKTextFieldWebView *) override { updateTextControls(); }

    // --- LKFacetImageViewDelegate ---
    bool shouldAcceptDrop(LKFacetImageView *view, const QMimeData *data) override;
    bool acceptDrop(LKFacetImageView *view, const QMimeData *data) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // --- Screen grab and camera ---
    // The facet's image from a rectangle dragged on any screen: the
    // window fades out (not in full screen, not with Alt held), then one
    // overlay per screen. Nothing while a grab runs.
    void beginScreenGrab();
    // The camera popover beside the image controls; while it is up, the
    // same call cancels it.
    void beginStillImageCaptureSession();
    bool isGrabbingScreen() const { return !m_screenGrabViews.isEmpty() || m_grabPending; }
    QList<LKScreenGrabView *> screenGrabViews() const;
    LKPopover *captureStillImagePopover() const { return m_captureStillImagePopover; }
    LKCaptureStillImageViewController *captureStillImageViewController() const
    {
        return m_captureStillImageViewController;
    }
    // Ends the grab on every screen.
    void endGrabs();
    void fadeInWindow();

    // --- LKScreenGrabViewDelegate ---
    void screenGrabViewDidGrabScreenImage(LKScreenGrabView *view) override;
    void screenGrabViewDidCancelGrab(LKScreenGrabView *view) override;
    // --- LKCaptureStillImageViewControllerDelegate ---
    void captureStillImageViewControllerDidSnapImage(LKCaptureStillImageViewController *camera) override;
    void captureStillImageViewControllerDidCancelCapture(LKCaptureStillImageViewController *camera) override;
    // --- LKPopoverDelegate ---
    void popoverDidClose(LKPopover *popover) override;

private:
    // --- Format ---
    void buildFormatBar();
    void updateFormatBar();
    void chooseTextColor();
    void chooseBackgroundColor();
    // Runs one change of the facet's look as one named undo step; whether
    // there was a facet to change.
    bool changeLook(const QString &actionName,
                    const std::function<void(LKNoteFacet &, LKScalableText &)> &change);

    // --- Media ---
    void buildMediaControls();
    void loadMedia();
    // Follows media changed behind the item's back (merges, undo).
    void refreshMedia();
    void stopSound();
    void recordingDidFinish(const QString &error);
    void reportMediaError(const QString &message, const QString &reason);
    void storeImage(const QByteArray &bytes, const QString &type, const QImage &decoded);
    // Screen grab and camera.
    void beginGrabsOnAllScreens();
    // Through the intake, as a pasted PNG; an empty image changes nothing.
    bool storeCapturedImage(const QImage &image);
    void tearDownCaptures();

    void buildFront();
    void buildBack();
    void layoutFrontControls();
    void loadRole();
    void loadSettings();
    void loadImage();
    void setSetting(const QString &key, bool on);
    ManagedObjectContext *context() const;

    Environment &m_environment;
    QPointer<LKFacetsCollectionView> m_collectionView;
    AlertPresenter *m_alerts = nullptr;

    ManagedObjectContext *m_context = nullptr;
    ObjectID m_facetID;

    LKFacetContainerView *m_container = nullptr;
    LKFacetView *m_facetView = nullptr;
    LKBackOfFacetView *m_backView = nullptr;
    LKViewFlipController *m_flipper = nullptr;
    QLabel *m_numberLabel = nullptr;
    QComboBox *m_roleCombo = nullptr;
    QToolButton *m_infoButton = nullptr;
    QToolButton *m_backInfoButton = nullptr;
    QList<QToolButton *> m_styleButtons;
    LKFacetFormatBar *m_formatBar = nullptr;
    ColorChooser m_colorChooser;
    LKFacetImageView *m_imageView = nullptr;
    QLabel *m_backTitle = nullptr;
    QCheckBox *m_canBePrompt = nullptr;
    QCheckBox *m_appearsInSlideshows = nullptr;
    QCheckBox *m_isFactual = nullptr;

    QWidget *m_mediaControls = nullptr;
    QList<QToolButton *> m_audioSegments;
    QList<QToolButton *> m_imageSegments;
    QToolButton *m_deleteAudioButton = nullptr;
    QToolButton *m_deleteImageButton = nullptr;
    LKVideoPlayerView *m_videoPlayerView = nullptr;
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::unique_ptr<SoundPlayer> m_playingSound;
    QPointer<QFileDialog> m_openPanel;
    // The uniqueIds of the media shown (they survive a save, ObjectIDs do not).
    QString m_shownAudioKey;
    QString m_shownVisualKey;

    QSize m_facetViewSize;
    QString m_changeRoleTitle;
    bool m_loading = false;
    QPoint m_dragStart;
    bool m_dragArmed = false;

    QList<QPointer<LKScreenGrabView>> m_screenGrabViews;
    QPointer<QPropertyAnimation> m_windowFade;
    bool m_grabPending = false;
    QPointer<LKPopover> m_captureStillImagePopover;
    QPointer<LKCaptureStillImageViewController> m_captureStillImageViewController;
};

} // namespace lk
