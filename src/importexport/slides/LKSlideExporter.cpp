#include "importexport/slides/LKSlideExporter.h"

#include "foundation/Error.h"
#include "foundation/FileModes.h"
#include "model/entities/LKNote.h"
#include "objectstore/ManagedObjectContext.h"
#include "study/slideshow/LKSlideshow.h"
#include "study/slideshow/LKSlideshowBuilder.h"
#include "ui/kit/slides/LKSlideView.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageWriter>
#include <QTemporaryFile>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace lk {

namespace {

// Slides drawn and written at once, at most.
constexpr int MaxSlidesInFlight = 4;

QString tr(const char *text)
{
    return QCoreApplication::translate("LKSlideExporter", text);
}

Error slideError(const QString &path, const QString &cause)
{
    return Error::withDescription(
        QStringLiteral("LKErrorDomain"), 0,
        tr("The slide image \"%1\" could not be written: %2").arg(QFileInfo(path).fileName(), cause),
        tr("Check that the folder exists, that you may write to it and that the disk has room, then export "
           "again."));
}

// Deletes the temporary slideshow however the collecting ends, so that no
// part of it is left in the export context.
struct TemporarySlideshow
{
    ManagedObjectContext *context;
    LKSlideshow *slideshow;
    ~TemporarySlideshow()
    {
        if (!slideshow)
            return;
        LKSlideshowBuilder::deleteSlidesInSlideshow(slideshow);
        context->deleteObject(slideshow);
        context->processPendingChanges();
    }
};

} // namespace

const QList<int> &LKSlideExporter::slideDimensions()
{
    static const QList<int> heights = {320, 480, 600, 720, 768, 1050, 1080};
    return heights;
}

QSize LKSlideExporter::sizeForSlideDimensions(int dimensions)
{
    switch (dimensions) {
    case 320:
        return {480, 320};
    case 480:
        return {640, 480};
    case 600:
        return {800, 600};
    case 720:
        return {1280, 720};
    case 768:
        return {1024, 768};
    case 1050:
        return {1680, 1050};
    case 1080:
        return {1920, 1080};
    default:
        throw LKException(QStringLiteral("Invalid dimension in sizeForSlideDimensions:"));
    }
}

QString LKSlideExporter::fileNameForSlide(int index, int count, const QString &extension)
{
    // Single precision, as the digit count has always been worked out.
    const int digits = int(std::ceil(std::log10(float(std::max(count, 1))))) + 1;
    return QStringLiteral("%1 %2.%3")
        .arg(tr("Slide"), QStringLiteral("%1").arg(index, digits, 10, QLatin1Char('0')), extension);
}

LKSlideExporter::LKSlideExporter() = default;

QString LKSlideExporter::exportType() const
{
    return m_imageType == PNG ? QStringLiteral("png") : QStringLiteral("jpeg");
}

bool LKSlideExporter::exportCases(const QList<LKCase *> &cases, ManagedObjectContext *context,
                                  const QString &path, Error *error)
{
    return exportNotes(allNotesForExportInCases(cases), context, path, error);
}

void LKSlideExporter::applyTemporarySlideshowSettings(LKSlideshow *slideshow)
{
    slideshow->setRevealMergedFacetsIndividually(false);
    slideshow->setMergeFacetsOnSlides(true);
    slideshow->setNoteSource(2);
    slideshow->setPromptSelectionMode(0);
    slideshow->setResponseSelectionMode(-1);
    slideshow->setGroupNotesByCase(true);
    slideshow->setNoteOrder(1);
    slideshow->setOnlyDueNotes(false);
}

QList<QList<LKSlideFacet>> LKSlideExporter::slideFacetsForNotes(const QList<LKNote *> &notes,
                                                                ManagedObjectContext *context)
{
    QList<QList<LKSlideFacet>> slides;
    if (notes.isEmpty() || !context)
        return slides;
    TemporarySlideshow temporary{context, context->insert<LKSlideshow>(LKSlideshow::EntityName)};
    if (!temporary.slideshow)
        return slides;
    applyTemporarySlideshowSettings(temporary.slideshow);
    // Only drawn: the slides a build would store, planned and described
    // without storing them.
    LKSlideshowBuilder builder(temporary.slideshow);
    builder.setSelectedNotes(notes);
    const bool multipleChoice = temporary.slideshow->multipleChoiceQuiz();
    for (const LKPlannedSlideSet &set : builder.plannedSlideSets()) {
        for (const LKPlannedSlide &slide : set.slides)
            slides.append(LKSlideFacet::makeSlideFacetsForPlannedSlide(slide, multipleChoice));
    }
    return slides;
}

bool LKSlideExporter::writeSlide(const QList<LKSlideFacet> &facets, const QSize &size, const QString &path,
                                 Error *error) const
{
    auto fail = [&](const QString &cause) {
        if (error)
            *error = slideError(path, cause);
        return false;
    };
    QImage image;
    try {
        LKSlideView view{QSizeF(size)};
        view.setSlideFacets(facets);
        view.setNumberOfVisibleFacets(facets.size());
        view.layout();
        image = view.renderImage(1.0);
    } catch (const std::exception &exception) {
        return fail(QString::fromUtf8(exception.what()));
    }
    if (image.isNull())
        return fail(tr("the slide could not be drawn."));

    // Written under a temporary name beside the target and renamed over
    // it, so a reader sees the old file or the whole new one, never a part.
    // Unlike QSaveFile this does not wait for the disk on every slide: the
    // images can always be exported again.
    const QFileInfo target(path);
    QTemporaryFile file(target.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!file.open())
        return fail(file.errorString());
    // The temporary file is private (0600); the image is the person's file.
    if (!FileModes::applyUserFileMode(file.handle()))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    QImageWriter writer(&file, m_imageType == PNG ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    if (!writer.write(image))
        return fail(writer.errorString());
    if (!file.flush())
        return fail(file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return true;
}

bool LKSlideExporter::exportNotes(const QList<LKNote *> &notes, ManagedObjectContext *context,
                                  const QString &path, Error *error)
{
    if (notes.isEmpty())
        return true;
    // Before anything is built or written, so a bad stored size leaves the
    // folder as it was.
    const QSize size = sizeForSlideDimensions(m_dimensions);
    reportProgress(0.0);

    const QList<QList<LKSlideFacet>> slides = slideFacetsForNotes(notes, context);
    const int count = int(slides.size());
    const QString extension = exportType();
    const QDir folder(path);

    // A few slides are drawn, encoded and written at once on a small pool
    // (each write waits for the disk), never the whole set: the next slide
    // is handed out only when one of the few in flight is done.
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, MaxSlidesInFlight));
    std::mutex mutex;
    std::condition_variable changed;
    QList<int> finished; // indexes done since the export thread last looked
    int failedIndex = -1;
    Error failure;
    int next = 0;
    int inFlight = 0;
    int remaining = count;
    auto handOut = [&] {
        const int index = next++;
        ++inFlight;
        pool.start([&, index] {
            Error error;
            const bool ok = writeSlide(slides[index], size,
                                       folder.filePath(fileNameForSlide(index, count, extension)), &error);
            std::lock_guard lock(mutex);
            // Every slide counts down, however it ends.
            finished.append(index);
            if (!ok && (failedIndex < 0 || index < failedIndex)) {
                failedIndex = index;
                failure = error;
            }
            changed.notify_one();
        });
    };
    std::unique_lock lock(mutex);
    while (remaining > 0) {
        while (failedIndex < 0 && next < count && inFlight < pool.maxThreadCount())
            handOut();
        changed.wait(lock, [&] { return !finished.isEmpty(); });
        const QList<int> done = std::exchange(finished, {});
        inFlight -= int(done.size());
        for (qsizetype i = 0; i < done.size(); ++i) {
            --remaining;
            if (failedIndex < 0 && remaining % 5 == 0)
                reportProgress(1.0 - double(remaining) / count);
        }
        // After a failure nothing new starts; the slides in flight finish.
        if (failedIndex >= 0 && inFlight == 0)
            break;
    }
    lock.unlock();
    pool.waitForDone();
    if (failedIndex >= 0) {
        if (error)
            *error = failure;
        return false;
    }
    reportProgress(1.0);
    return true;
}

} // namespace lk
