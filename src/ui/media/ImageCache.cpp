/*
 * Looks the name up in a hash that is never emptied, and calls draw only on a miss.
 */
#include "ui/media/ImageCache.h"

#include <QHash>

namespace lk {

QPixmap cachedImage(const QString &name, const std::function<QPixmap()> &draw)
{
    static QHash<QString, QPixmap> images;
    auto found = images.constFind(name);
    if (found != images.constEnd())
        return found.value();
    const QPixmap made = draw();
    images.insert(name, made);
    return made;
}

} // namespace lk
