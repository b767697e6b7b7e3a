#pragma once

// A facet's video in the media pane of its card: the whole video with its
// aspect kept and a play symbol over it while it does not play. A click
// plays or pauses 0.2 s later (unless a second click makes it a double
// click, which plays from the start), a drag of 20 points sends the video
// file out, and Copy puts the video's URL on the clipboard.
//
//     auto *video = new LKVideoPlayerView(environment.scheduler(), pane);
//     video->setVideoURL(facet->videoURL());  // the item keeps it current
//     ...
//     video->stop();                          // before the view is put away
//
// Playback is Qt Multimedia's QMediaPlayer into a QGraphicsVideoItem. The
// click logic lives in VideoClickLogic. Threads: main thread only.

#include "editor/VideoClickLogic.h"
#include "ui/kit/Responder.h"

#include <QGraphicsView>
#include <QImage>
#include <QUrl>

class QDrag;
class QGraphicsPixmapItem;
class QGraphicsVideoItem;
class QMediaPlayer;
class QMimeData;

namespace lk {

class Scheduler;

class LKVideoPlayerView : public QGraphicsView, public Responder
{
    Q_OBJECT

public:
    static constexpr int DragImageSide = 128;
    static constexpr float DragImageAlpha = 0.8f;

    explicit LKVideoPlayerView(Scheduler &scheduler, QWidget *parent = nullptr);
    ~LKVideoPlayerView() override;

    QUrl videoURL() const { return m_videoURL; }
    // A different URL rebuilds the player (none for an empty URL); an
    // equal one changes nothing.
    void setVideoURL(const QUrl &url);

    // Null while there is no URL.
    QMediaPlayer *player() const { return m_player; }
    // The play symbol ("FPlayVideo"), shown exactly while not playing.
    QGraphicsPixmapItem *playOverlay() const { return m_playOverlay; }
    static QImage playSymbol();

    bool isPlaying() const;
    // Less than one second from the end.
    bool isAtEnd() const;
    // Pauses a playing video; nothing otherwise.
    void stop();
    // Pauses, or plays (from the start when at the end).
    void togglePlayState();
    // Plays from 0 s, cancelling a pending single-click toggle.
    void restart();
    // Whether a single-click toggle waits to run.
    bool hasPendingToggle() const;

    // The URL as the only object; nothing without one.
    void writeToPasteboard(QMimeData *data) const;
    void copy();
    // "copy:" while there is a URL; nothing else ever.
    bool validateAction(const QString &selector) const;

    // The frame shown now; null (and logged) when there is none.
    QImage posterImage() const;

protected:
    // Runs the drag (QDrag::exec with Copy); tests record it instead.
    virtual void execDrag(QDrag *drag);

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updatePlayer();
    void updateOverlay();
    void layoutItems();
    void startDrag();

    Scheduler &m_scheduler;
    QUrl m_videoURL;
    QMediaPlayer *m_player = nullptr;             // owned (QObject child)
    QGraphicsVideoItem *m_videoItem = nullptr;    // owned by the scene
    QGraphicsPixmapItem *m_playOverlay = nullptr; // owned by the scene
    VideoClickLogic m_clicks;
    int m_clickCount = 0;
    bool m_pressed = false;
};

} // namespace lk
