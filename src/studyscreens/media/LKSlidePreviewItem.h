#pragma once

// The media of a slide for the preview window: one item per file, each
// with its title. The items of a slide come in the order of its facets and,
// within a facet, video, audio, image.
//
// Threads: main thread only.

#include <QList>
#include <QString>
#include <QUrl>

namespace lk {

class LKNoteFacet;

class LKSlidePreviewItem
{
public:
    enum class Kind
    {
        Video,
        Audio,
        Image,
    };

    LKSlidePreviewItem(const QString &filePath, const QString &title, Kind kind = Kind::Image)
        : m_filePath(filePath), m_title(title), m_kind(kind)
    {
    }

    QString filePath() const { return m_filePath; }
    QString title() const { return m_title; }
    Kind kind() const { return m_kind; }
    // The file's URL; names with spaces, "#" or "%" stay names.
    QUrl previewItemURL() const { return QUrl::fromLocalFile(m_filePath); }
    QString previewItemTitle() const { return m_title; }

    bool operator==(const LKSlidePreviewItem &) const = default;

private:
    QString m_filePath;
    QString m_title;
    Kind m_kind;
};

// The items of a slide's facets. A facet whose file is gone from the disk
// (a merge deleted the note meanwhile) gives no item for it.
QList<LKSlidePreviewItem> slidePreviewItemsForFacets(const QList<LKNoteFacet *> &facets);

} // namespace lk
