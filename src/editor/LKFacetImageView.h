#pragma once

// The picture of a facet in the media pane of its card. The user can copy
// the picture, drag it out (as the image and, when the facet has stored it,
// the URL of its file) and drop media on it; the view never takes a drop
// itself: its delegate (the facet editor item) decides and alone changes
// the facet.
//
//     auto *view = new LKFacetImageView(mediaPane);
//     view->setDelegate(&item);
//     view->setImage(image);            // what the facet shows
//     view->setValuePath(imagePath);    // the facet's image file, or empty
//
// The view never takes the keyboard focus: a click focuses the first
// ancestor that accepts it (the card, which selects its facet). A drag out
// offers Copy to other programs and nothing to this one. Threads: main
// thread only.

#include "ui/kit/Responder.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QDrag;
class QMimeData;

namespace lk {

class LKFacetImageView;

class LKFacetImageViewDelegate
{
public:
    virtual ~LKFacetImageViewDelegate() = default;
    // Whether the data could be taken as the facet's media. Cheap: no
    // file is read here.
    virtual bool shouldAcceptDrop(LKFacetImageView *view, const QMimeData *data) = 0;
    // Takes the data; whether anything was taken.
    virtual bool acceptDrop(LKFacetImageView *view, const QMimeData *data) = 0;
};

class LKFacetImageView : public QWidget, public Responder
{
    Q_OBJECT

public:
    // The drag image fits in this square and is drawn at this opacity.
    static constexpr int DragImageSide = 128;
    static constexpr float DragImageAlpha = 0.8f;

    explicit LKFacetImageView(QWidget *parent = nullptr);
    ~LKFacetImageView() override;

    LKFacetImageViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(LKFacetImageViewDelegate *delegate) { m_delegate = delegate; }

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }

    // The facet's stored image file; empty when it has none.
    QString valuePath() const { return m_valuePath; }
    void setValuePath(const QString &path) { m_valuePath = path; }

    // The image, and the file URL when a path is known. Nothing without
    // an image.
    void writeToPasteboard(QMimeData *data) const;
    // Replaces the clipboard's content with writeToPasteboard's.
    void copy();
    // "copy:" while there is an image; "cut:", "paste:" and every other
    // action never.
    bool validateAction(const QString &selector) const;

    // Whether a drop of this data would be taken (the delegate's answer);
    // a drag that started inside this program never is.
    bool acceptsDrop(const QMimeData *data, bool fromThisProgram);
    // Hands the data to the delegate; its answer.
    bool performDrop(const QMimeData *data);

    // The image the pointer carries while dragging out: fitted in
    // 128 x 128 at 0.8 opacity. Null without an image.
    QImage dragImage() const;
    // Builds the drag's data; null without an image. For tests and exec.
    QMimeData *makeDragData() const;

protected:
    // Runs the drag (QDrag::exec with Copy); tests record it instead.
    virtual void execDrag(QDrag *drag);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void focusEnclosingResponder();
    void startDrag();

    LKFacetImageViewDelegate *m_delegate = nullptr;
    QImage m_image;
    QString m_valuePath;
    bool m_tracking = false;
};

} // namespace lk
