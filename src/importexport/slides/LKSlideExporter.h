#pragma once

// Writes every slide a study session would show for the given notes as a
// numbered picture file, JPEG or PNG, into a folder:
//
//     LKSlideExporter exporter;
//     exporter.setImageType(LKSlideExporter::PNG);
//     exporter.setDimensions(720);                 // 1280 x 720
//     Error error;
//     if (!exporter.exportNotes(notes, context, folder, &error)) ...
//
// The slides are those the slideshow builder makes for the notes on a
// temporary slideshow in the given context (the export context, which is
// reset and never saved); they are planned, not stored, and the slideshow
// is deleted again before anything is drawn; from then on only plain
// render descriptions are used. Each slide is drawn by LKSlideView at the image size, with all
// its facets shown, and written under a temporary name that is renamed
// over the target, so a file of the same name is replaced whole or not at
// all. Files are named "Slide 0.jpeg" for
// one slide, "Slide 00.jpeg" ... "Slide 09.jpeg" for ten, "Slide 000..."
// from eleven to a hundred, and so on.
//
// Errors: a size outside sizeForSlideDimensions' table throws LKException
// "Invalid dimension in sizeForSlideDimensions:" before anything is
// written. The first slide that cannot be drawn, encoded or written ends
// the export with false and an LKErrorDomain error naming the file and the
// cause: no slide after it is started (the few already in flight finish)
// and the files written stay.
//
// Progress: 0 at the start, then 1 - R/N whenever the count R of slides
// still to write is a multiple of 5, then 1. No notes: true at once, no
// progress, no files.
//
// Threads: called on the export thread (one export at a time), which
// builds the slideshow, reports progress and waits; the slides are drawn
// (QPainter on QImage), encoded and written on a small pool of its own, at
// most four at once, from plain render descriptions only.

#include "importexport/LKExporter.h"
#include "study/slideshow/LKSlideFacet.h"

#include <QSize>

namespace lk {

class LKSlideshow;

class LKSlideExporter : public LKExporter
{
public:
    enum ImageType
    {
        JPEG = 0,
        PNG = 1,
    };
    // Slide heights the export sheet offers, smallest first.
    static const QList<int> &slideDimensions();
    // The image size of a slide height: 320 -> 480 x 320 ... 1080 -> 1920 x
    // 1080. Throws LKException "Invalid dimension in sizeForSlideDimensions:"
    // for any other value.
    static QSize sizeForSlideDimensions(int dimensions);
    // "Slide %0Dd.<extension>" filled with the index, D = ceil(log10 N) + 1.
    static QString fileNameForSlide(int index, int count, const QString &extension);

    LKSlideExporter();

    static QStringList exportFileTypes() { return {QStringLiteral("jpeg"), QStringLiteral("png")}; }
    QStringList exportTypes() const override { return exportFileTypes(); }
    QString exportType() const override;
    bool exportsToDirectory() const override { return true; }

    int imageType() const { return m_imageType; }
    void setImageType(int type) { m_imageType = type; }
    int dimensions() const { return m_dimensions; }
    void setDimensions(int dimensions) { m_dimensions = dimensions; }

    bool exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context, const QString &path,
                     Error *error) override;
    bool exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context, const QString &path,
                     Error *error) override;

    // The render descriptions of every slide the notes make in a session,
    // in slide order, through a temporary slideshow in `context` that is
    // deleted again before this returns.
    static QList<QList<LKSlideFacet>> slideFacetsForNotes(const QList<LKNote *> &notes,
                                                          ManagedObjectContext *context);
    // The settings every temporary slideshow of export and printing uses.
    static void applyTemporarySlideshowSettings(LKSlideshow *slideshow);

    // Draws one slide at `size` with all its facets shown and writes it to
    // `path` atomically; false with an error naming the file otherwise.
    bool writeSlide(const QList<LKSlideFacet> &facets, const QSize &size, const QString &path,
                    Error *error) const;

private:
    int m_imageType = JPEG;
    int m_dimensions = 600;
};

} // namespace lk
