#pragma once

// A window that previews a slide's media files one at a time: a picture
// fitted into the window, a video with its own play control, a recording
// with a play button. The title of the item and its place ("2 of 3") stand
// above it. The left and right arrows step through the items, Escape
// closes the window.
//
//     panel->setItems(items);
//     panel->show();
//
// Playback runs on Qt Multimedia's threads; a recording needs an audio
// output, and without one its play button is disabled with a note. A file
// that cannot be read shows a line saying so in place of the medium.
//
// Threads: main thread only.

#include "studyscreens/media/LKSlidePreviewItem.h"

#include <QPixmap>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QStackedWidget;
class QVideoWidget;
QT_END_NAMESPACE

namespace lk {

class MediaPreviewPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MediaPreviewPanel(QWidget *parent = nullptr);
    ~MediaPreviewPanel() override;

    QList<LKSlidePreviewItem> items() const { return m_items; }
    // New items; the current index is kept when it still points at one.
    void setItems(const QList<LKSlidePreviewItem> &items);
    // -1 without items.
    int currentIndex() const { return m_items.isEmpty() ? -1 : m_current; }
    void setCurrentIndex(int index);
    // What the window shows above the medium: the title and the place.
    QString titleText() const;

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCurrent();
    void stopPlayback();
    void fitImage();
    QMediaPlayer *player();

    QList<LKSlidePreviewItem> m_items;
    int m_current = 0;
    QLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_image = nullptr;
    QVideoWidget *m_video = nullptr;
    QWidget *m_audio = nullptr;
    QPushButton *m_audioButton = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPixmap m_pixmap;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
};

} // namespace lk
