/*
 * Shows one item of a media list at a time in a window of its own. A change of list or index leads
 * to showCurrent, which stops the previous medium, refreshes the title and the buttons and picks
 * one of four stacked pages: picture, video, recording or message. Video and recordings share one
 * media player, made when first needed. While m_items is not empty, m_current is a valid index
 * into it, and the code that reads the current item relies on this.
 */
#include "studyscreens/media/MediaPreviewPanel.h"

#include "foundation/ImageIntake.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace lk {

MediaPreviewPanel::MediaPreviewPanel(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mediaPreviewPanel"));
    setWindowTitle(tr("Preview"));
    // Closing only hides the window, so it can be shown again with its items; deleting it is left
    // to its parent or owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(640, 520);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("previewTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);

    m_stack = new QStackedWidget(this);
    m_image = new QLabel(m_stack);
    m_image->setObjectName(QStringLiteral("previewImage"));
    m_image->setAlignment(Qt::AlignCenter);
    // A label holding a pixmap otherwise asks for the pixmap's size as its minimum, and the window
    // could not be made smaller than the picture.
    m_image->setMinimumSize(1, 1);
    m_video = new QVideoWidget(m_stack);
    m_video->setObjectName(QStringLiteral("previewVideo"));
    m_audio = new QWidget(m_stack);
    auto *audioLayout = new QVBoxLayout(m_audio);
    m_audioButton = new QPushButton(tr("Play"), m_audio);
    m_audioButton->setObjectName(QStringLiteral("previewAudioButton"));
    audioLayout->addStretch();
    audioLayout->addWidget(m_audioButton, 0, Qt::AlignCenter);
    audioLayout->addStretch();
    m_message = new QLabel(m_stack);
    m_message->setObjectName(QStringLiteral("previewMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    for (QWidget *page : {static_cast<QWidget *>(m_image), static_cast<QWidget *>(m_video), m_audio,
                          static_cast<QWidget *>(m_message)})
        m_stack->addWidget(page);
    layout->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    m_previous = new QPushButton(QStringLiteral("\u25C0"), this);
    m_next = new QPushButton(QStringLiteral("\u25B6"), this);
    // The buttons take no focus, so the arrow keys and Space reach keyPressEvent instead of a
    // button.
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_next->setFocusPolicy(Qt::NoFocus);
    m_audioButton->setFocusPolicy(Qt::NoFocus);
    buttons->addStretch();
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Neither handler checks the range, since setCurrentIndex ignores an index before the first or
    // after the last item.
    connect(m_previous, &QPushButton::clicked, this, [this] { setCurrentIndex(m_current - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { setCurrentIndex(m_current + 1); });
    connect(m_audioButton, &QPushButton::clicked, this, [this] {
        QMediaPlayer *media = player();
        if (!media)
            return;
        if (media->playbackState() == QMediaPlayer::PlayingState)
            media->pause();
        else
            media->play();
    });
    setFocusPolicy(Qt::StrongFocus);
    // Runs last because it writes to the widgets made above. Without items yet, it shows the
    // message page.
    showCurrent();
}

// Stops the player while the widgets its handlers write to still exist; QWidget deletes the
// children only after this body.
MediaPreviewPanel::~MediaPreviewPanel()
{
    stopPlayback();
}

// Makes the player on the first call and returns the same one afterwards, so a panel that shows
// only pictures never makes one. The panel is its parent and deletes it.
QMediaPlayer *MediaPreviewPanel::player()
{
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        // Sound only where the system lists an output; a video still shows
        // without one.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            m_output = new QAudioOutput(QMediaDevices::defaultAudioOutput(), this);
            m_player->setAudioOutput(m_output);
        }
        m_player->setVideoOutput(m_video);
        // An error arrives after showCurrent has chosen a page, so the handler itself switches to
        // the message.
        connect(m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) {
                    m_message->setText(tr("This file cannot be played: %1").arg(message));
                    m_stack->setCurrentWidget(m_message);
                });
        connect(m_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) {
                    m_audioButton->setText(state == QMediaPlayer::PlayingState ? tr("Pause") : tr("Play"));
                });
    }
    return m_player;
}

// An equal list leaves the display alone, so a playing medium is not interrupted. Any other list
// shows its item afresh. An index past the new end goes back to the start: index 2 with a new list
// of two items becomes 0.
void MediaPreviewPanel::setItems(const QList<LKSlidePreviewItem> &items)
{
    const bool same = items == m_items;
    m_items = items;
    if (m_current >= m_items.size())
        m_current = 0;
    if (!same)
        showCurrent();
}

// Asking for the current index again does nothing, so a playing video does not restart.
void MediaPreviewPanel::setCurrentIndex(int index)
{
    if (m_items.isEmpty() || index < 0 || index >= m_items.size() || index == m_current)
        return;
    m_current = index;
    showCurrent();
}

// The stored index counts from 0 and the shown place from 1: index 1 of three items reads "2 of
// 3".
QString MediaPreviewPanel::titleText() const
{
    if (m_items.isEmpty())
        return tr("No Media");
    return tr("%1 (%2 of %3)").arg(m_items.at(m_current).title()).arg(m_current + 1).arg(m_items.size());
}

// Tests m_player rather than calling player(), so that stopping never makes a player. The empty
// source makes it drop the file as well.
void MediaPreviewPanel::stopPlayback()
{
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

void MediaPreviewPanel::showCurrent()
{
    stopPlayback();
    m_title->setText(titleText());
    // With three items, index 0 disables the left button and index 2 the right one, as 2 + 1 is
    // not below 3. An empty list disables both.
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current + 1 < m_items.size());
    // An empty pixmap tells fitImage, which also runs on every resize, that no picture is showing.
    m_pixmap = QPixmap();
    if (m_items.isEmpty()) {
        m_message->setText(tr("This slide has no picture, video or recording."));
        m_stack->setCurrentWidget(m_message);
        return;
    }
    const LKSlidePreviewItem &item = m_items.at(m_current);
    switch (item.kind()) {
    case LKSlidePreviewItem::Kind::Image: {
        // Through the image intake: a stored file that is no raster picture
        // (an SVG naming local files) is never drawn.
        const ImageIntake::Picture picture = ImageIntake::decodeFile(item.filePath());
        const QImage &image = picture.image;
        if (!picture.ok() || image.isNull()) {
            m_message->setText(tr("This picture cannot be read."));
            m_stack->setCurrentWidget(m_message);
            return;
        }
        m_pixmap = QPixmap::fromImage(image);
        m_stack->setCurrentWidget(m_image);
        fitImage();
        return;
    }
    case LKSlidePreviewItem::Kind::Video:
        // The page is chosen before the source is set, so that an error reported while loading can
        // bring up the message page and keep it.
        m_stack->setCurrentWidget(m_video);
        player()->setSource(item.previewItemURL());
        player()->play();
        return;
    case LKSlidePreviewItem::Kind::Audio: {
        const bool output = !QMediaDevices::audioOutputs().isEmpty();
        m_audioButton->setEnabled(output);
        m_audioButton->setText(output ? tr("Play") : tr("No sound device"));
        m_stack->setCurrentWidget(m_audio);
        // A recording is loaded but waits for the play button, whereas a video starts at once.
        // Without an output nothing is loaded.
        if (output)
            player()->setSource(item.previewItemURL());
        return;
    }
    }
}

void MediaPreviewPanel::fitImage()
{
    if (m_pixmap.isNull())
        return;
    const QSize room = m_stack->size();
    // Shrunk to fit, never enlarged: a small picture stays sharp.
    const bool fits = m_pixmap.width() <= room.width() && m_pixmap.height() <= room.height();
    // Scaling starts from the full picture in m_pixmap each time, so repeated resizing does not
    // blur it. A 1280 by 720 picture in a 640 by 480 room becomes 640 by 360. An empty room has no
    // size to scale to, so the picture is set as it is.
    m_image->setPixmap(fits || room.isEmpty()
                           ? m_pixmap
                           : m_pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void MediaPreviewPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

void MediaPreviewPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrentIndex(m_current - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrentIndex(m_current + 1);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The window outlives its closing, so playback would go on unseen if it were not stopped here. The
// signal goes out last, when the player is already silent.
void MediaPreviewPanel::closeEvent(QCloseEvent *event)
{
    stopPlayback();
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace lk
