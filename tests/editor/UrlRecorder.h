#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace lk::test {

// Stands in as the desktop's handler of some URL schemes
// (QDesktopServices::setUrlHandler) and records what it is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace lk::test
