#include "foundation/ext/SealedTextDocument.h"

#include <QImage>
#include <QUrl>

namespace lk {

namespace {

QVariant refusedResource(int type)
{
    if (type == QTextDocument::ImageResource) {
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    // An empty style sheet (or markup): parsed as nothing.
    return QString();
}

} // namespace

SealedTextDocument::SealedTextDocument(QObject *parent) : QTextDocument(parent)
{
    // Consulted when loadResource answers nothing; set so that a provider
    // installed for the whole process can never be reached from here.
    setResourceProvider([](const QUrl &) { return QVariant(); });
}

QString SealedTextDocument::plainTextFromHtml(const QString &html)
{
    SealedTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QVariant SealedTextDocument::loadResource(int type, const QUrl &)
{
    return refusedResource(type);
}

} // namespace lk
