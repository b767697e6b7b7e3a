/*
 * Shows a video in a scene of two items, the video and a play symbol above it, and turns mouse
 * events into play, pause, restart or a drag. setVideoURL() replaces the player, whose signals
 * drive the symbol through updateOverlay(). Presses, moves and releases pass through m_clicks,
 * whose answer picks between a delayed toggle and an immediate restart. The delayed toggle is
 * filed with the scheduler under this view and ToggleKey, so it has to be cancelled whenever its
 * player or the view goes away.
 */
#include "editor/LKVideoPlayerView.h"

#include "foundation/Scheduler.h"
#include "model/graphics/ImageAdditions.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

namespace lk {

Q_LOGGING_CATEGORY(lcVideoView, "larkspan.editor.video")

namespace {
// Names the delayed toggle among the scheduler's requests, so that updatePlayer() and restart()
// can cancel it.
const QString ToggleKey = QStringLiteral("togglePlayState");
}

LKVideoPlayerView::LKVideoPlayerView(Scheduler &scheduler, QWidget *parent)
    : QGraphicsView(parent), m_scheduler(scheduler)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent"));
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *scene = new QGraphicsScene(this);
    setScene(scene);
    m_videoItem = new QGraphicsVideoItem;
    m_videoItem->setAspectRatioMode(Qt::KeepAspectRatio); // the whole video, aspect kept
    scene->addItem(m_videoItem);
    m_playOverlay = scene->addPixmap(QPixmap::fromImage(playSymbol()));
    m_playOverlay->setZValue(1.0); // above the video
    layoutItems();
    updateOverlay();

    // Handler and validator depend on the same condition: without a URL validateAction() answers
    // false and copy() returns early.
    Responder::addAction(
        QStringLiteral("copy:"), [this](QObject *) { copy(); },
        [this](QAction *) { return validateAction(QStringLiteral("copy:")); });
}

LKVideoPlayerView::~LKVideoPlayerView()
{
    // The scheduled toggle captures this, so it must not outlive the view.
    m_scheduler.cancelPreviousRequests(this);
    if (m_player)
        m_player->stop();
}

QImage LKVideoPlayerView::playSymbol()
{
    // A white triangle in a dark, translucent disc.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    QPainterPath triangle;
    triangle.moveTo(25, 18);
    triangle.lineTo(47, 32);
    triangle.lineTo(25, 46);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    return image;
}

void LKVideoPlayerView::setVideoURL(const QUrl &url)
{
    if (url == m_videoURL)
        return;
    m_videoURL = url;
    updatePlayer();
    layoutItems();
}

void LKVideoPlayerView::updatePlayer()
{
    // A click meant for the old video must not start or pause the new one.
    m_scheduler.cancelPreviousRequests(this, ToggleKey);
    if (m_player) {
        // Disconnected before stop(), so that the old player's last state change does not reach
        // updateOverlay() while it is being taken apart.
        m_player->disconnect(this);
        m_player->stop();
        m_player->setVideoOutput(nullptr);
        // Deletion waits for the event loop, in case this runs inside one of the player's own
        // signals; m_player is cleared at once, so nothing here uses the old player meanwhile.
        m_player->deleteLater();
        m_player = nullptr;
    }
    if (!m_videoURL.isEmpty()) {
        m_player = new QMediaPlayer(this);
        m_player->setVideoOutput(m_videoItem);
        m_player->setSource(m_videoURL);
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { updateOverlay(); });
        // Reaching the end refreshes the symbol as well, so it comes out right in whichever order
        // the playback state and the media status are reported.
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                updateOverlay();
        });
    }
    updateOverlay(); // a new player is paused: the symbol shows
}

bool LKVideoPlayerView::isPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

bool LKVideoPlayerView::isAtEnd() const
{
    if (!m_player)
        return false;
    // QMediaPlayer counts in milliseconds and the click logic in seconds: position 9500 of 10000
    // is passed as 9.5 of 10.0, half a second from the end.
    return VideoClickLogic::isAtEnd(m_player->position() / 1000.0, m_player->duration() / 1000.0);
}

void LKVideoPlayerView::updateOverlay()
{
    m_playOverlay->setVisible(!isPlaying());
}

void LKVideoPlayerView::stop()
{
    // The check matters because togglePlayState() would start a paused video.
    if (isPlaying())
        togglePlayState();
}

void LKVideoPlayerView::togglePlayState()
{
    if (!m_player)
        return;
    if (isPlaying()) {
        m_player->pause();
    } else {
        // play() goes on from the current position, so a video in its last second is rewound first
        // instead of ending again almost at once.
        if (isAtEnd())
            m_player->setPosition(0);
        m_player->play();
    }
    updateOverlay();
}

void LKVideoPlayerView::restart()
{
    // The first click of a double click may have left a toggle waiting, which would pause the
    // video shortly after it restarted.
    m_scheduler.cancelPreviousRequests(this, ToggleKey);
    if (!m_player)
        return;
    m_player->setPosition(0);
    m_player->play();
    updateOverlay();
}

bool LKVideoPlayerView::hasPendingToggle() const
{
    return m_scheduler.hasPendingRequests(this);
}

void LKVideoPlayerView::writeToPasteboard(QMimeData *data) const
{
    if (data && !m_videoURL.isEmpty())
        data->setUrls({m_videoURL});
}

void LKVideoPlayerView::copy()
{
    if (m_videoURL.isEmpty())
        return;
    auto *data = new QMimeData;
    writeToPasteboard(data);
    // The clipboard takes ownership of data.
    QApplication::clipboard()->setMimeData(data);
}

bool LKVideoPlayerView::validateAction(const QString &selector) const
{
    return selector == QStringLiteral("copy:") && !m_videoURL.isEmpty();
}

QImage LKVideoPlayerView::posterImage() const
{
    // No sink, an invalid frame and a failed conversion all end as a null image, which startDrag()
    // takes as a drag without a picture.
    const QVideoSink *sink = m_videoItem->videoSink();
    const QVideoFrame frame = sink ? sink->videoFrame() : QVideoFrame();
    QImage image = frame.isValid() ? frame.toImage() : QImage();
    if (image.isNull())
        qCWarning(lcVideoView) << "No poster frame for" << m_videoURL.toString();
    return image;
}

void LKVideoPlayerView::layoutItems()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(viewport()->size()));
    if (scene())
        scene()->setSceneRect(bounds);
    m_videoItem->setPos(0, 0);
    m_videoItem->setSize(bounds.size());
    // The symbol keeps its size and sits centred on whole points.
    const QRectF symbol = m_playOverlay->boundingRect();
    // In a viewport of 201 by 101 the centre is (100.5, 50.5) and the symbol's own is (32, 32), so
    // the symbol goes to (68, 18) rather than (68.5, 18.5).
    m_playOverlay->setPos(std::floor(float(bounds.center().x() - symbol.center().x())),
                          std::floor(float(bounds.center().y() - symbol.center().y())));
}

void LKVideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    layoutItems();
}

void LKVideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Ignored, so that Qt can offer the press to a parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    m_clickCount = 1;
    m_clicks.mouseDown(event->globalPosition());
    event->accept();
}

// Qt sends this in place of the second press, so a double click runs press, release, double click,
// release, and mouseUp() sees a count of 1 and then 2.
void LKVideoPlayerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_clickCount = 2;
    m_clicks.mouseDown(event->globalPosition());
    event->accept();
}

void LKVideoPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    // There is a player exactly while the URL is not empty, so a drag that starts here has a URL
    // to carry.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_player)
        return;
    if (m_clicks.mouseDragged(event->globalPosition()))
        startDrag();
}

void LKVideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    switch (m_clicks.mouseUp(m_clickCount)) {
    case VideoClickLogic::UpAction::None:
        break;
    case VideoClickLogic::UpAction::ToggleLater:
        // The delay leaves time for a second click; restart() withdraws this request by its key.
        m_scheduler.schedule(
            VideoClickLogic::ClickDelaySeconds, [this] { togglePlayState(); }, FireMode::Default, this,
            ToggleKey);
        break;
    case VideoClickLogic::UpAction::Restart:
        restart();
        break;
    }
}

void LKVideoPlayerView::startDrag()
{
    auto *data = new QMimeData;
    writeToPasteboard(data);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage poster = posterImage();
    if (!poster.isNull()) {
        const QImage picture = ImageAdditions::scaledImageForMaximumSize(
            poster, QSizeF(DragImageSide, DragImageSide), DragImageAlpha);
        drag->setPixmap(QPixmap::fromImage(picture));
        // The pointer holds the picture by its middle.
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    execDrag(drag);
}

void LKVideoPlayerView::execDrag(QDrag *drag)
{
    // exec() returns once the drag has ended, so the drag object can be released right after it.
    // Copy is the only action offered, so a target cannot ask for a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

} // namespace lk
