// Slide images and printing, against baselines doing the same drawing by
// hand in the same run:
//
// - ExportSlideImages: 500 slides (250 two-facet notes, one picture each)
//   exported as 800 x 600 JPEG through LKSlideExporter (temporary
//   slideshow, render descriptions, drawing, encoding, atomic writes),
//   against the same slides' render descriptions, made untimed, each drawn
//   by LKSlideView and saved with QImage::save, one after another.
// - PrintSlides: 500 two-facet notes printed in the 8 by 4 layout with
//   appearance 2 to a PDF file through the layout manager and the print
//   view (library save, temporary context, slideshow build, frames,
//   drawing), against the same 1,000 slides' facet HTML drawn by
//   QTextDocuments into a QPdfWriter at the same slide rects and sizes.
//
// Ceiling 1.5 for both (bench/ceilings.tsv).

#include "support/LoadedLibrary.h"

#include "foundation/Environment.h"
#include "importexport/print/LKSlidePrintLayoutManager.h"
#include "importexport/print/LKSlidePrintView.h"
#include "importexport/slides/LKSlideExporter.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "objectstore/ManagedObjectContext.h"
#include "ui/kit/slides/LKSlideView.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

namespace lk {
namespace {

struct SlidesFixture
{
    QTemporaryDir folder;
    std::unique_ptr<Environment> environment = Environment::makeVirtual();
    std::unique_ptr<LKLibrary> library;
    QList<ObjectID> pictureNotes; // 250 notes, a picture each
    QList<ObjectID> textNotes;    // 500 notes, text only
    QList<QList<LKSlideFacet>> exportSlides;
    QList<LKSlidePrintFrame> printFrames;
    LKSlidePrintView geometry;
    QPageLayout pageLayout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                           QPageLayout::Point};

    LKNote *note(ManagedObjectContext *context, int i, const QString &picture)
    {
        auto *made = context->insert<LKNote>(LKNote::EntityName);
        for (int f = 0; f < 2; ++f) {
            auto *facet = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
            auto *text = context->insert<LKScalableText>(LKScalableText::EntityName);
            text->setPlainString(QStringLiteral("Note %1 side %2").arg(i).arg(f));
            text->setHtmlString(text->plainString());
            facet->setScalableText(text);
            facet->setIsFactual(true);
            facet->setAppearsInSlideshows(true);
            facet->setCanBePrompt(true);
            facet->setOrderIndex(f);
            facet->setNote(made);
            if (f == 0 && !picture.isEmpty())
                facet->addImageFileAtPath(picture);
        }
        return made;
    }

    SlidesFixture()
    {
        library = bench::loadLibraryAt(folder.filePath(QStringLiteral("Slides/Library.larkspan2lib")),
                                       *environment);
        ManagedObjectContext *context = library->managedObjectContext();
        const QString picture = folder.filePath(QStringLiteral("picture.png"));
        QImage image(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        image.save(picture);
        QList<LKNote *> withPictures;
        QList<LKNote *> withText;
        for (int i = 0; i < 250; ++i)
            withPictures.append(note(context, i, picture));
        for (int i = 0; i < 500; ++i)
            withText.append(note(context, i, {}));
        library->saveAndSync(false);
        // Saved: the ids are permanent now.
        for (LKNote *n : withPictures)
            pictureNotes.append(n->objectID());
        for (LKNote *n : withText)
            textNotes.append(n->objectID());

        // What the baselines draw, made untimed through our own code.
        {
            LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                         library->managedObjectContext());
            exportSlides = LKSlideExporter::slideFacetsForNotes(notesIn(&child, pictureNotes), &child);
            child.reset();
        }
        LKSlidePrintLayoutManager manager(notesIn(context, textNotes));
        manager.setPrintLayout(14);
        manager.layout();
        printFrames = manager.slidePrintFrames();
        geometry.setNumberOfRows(manager.numberOfRows());
        geometry.setNumberOfColumns(manager.numberOfColumns());
        geometry.setPageLayout(pageLayout);
        geometry.setSlidePrintFrames(printFrames);
        geometry.updateLayout();

        // Costs a process pays once, whichever benchmark comes first, are
        // paid here, untimed: the first text drawn loads the font database
        // and a font's first use on a PDF sets it up there (both sides of
        // both pairs draw text), and the first QPrinter loads the print
        // support plugin (the print controller makes its printer once, not
        // per job).
        LKSlideView warm(QSizeF(800, 600));
        warm.setSlideFacets(printFrames.first().slideFacets);
        warm.renderImage(1.0);
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&pdf);
            QPainter painter(&writer);
            warm.draw(painter);
            QTextDocument document;
            document.setHtml(printFrames.first().slideFacets.first().htmlText());
            document.drawContents(&painter);
        }
        QPrinter printer(QPrinter::HighResolution);
    }

    static QList<LKNote *> notesIn(ManagedObjectContext *context, const QList<ObjectID> &ids)
    {
        QList<LKNote *> notes;
        for (const ObjectID &id : ids)
            notes.append(dynamic_cast<LKNote *>(context->existingObjectWithID(id)));
        return notes;
    }
};

SlidesFixture &fixture()
{
    static SlidesFixture made;
    return made;
}

void ExportSlideImages(benchmark::State &state)
{
    SlidesFixture &f = fixture();
    for (auto _ : state) {
        QTemporaryDir out;
        LKManagedObjectContext child(ManagedObjectContext::ConcurrencyType::Confinement,
                                     f.library->managedObjectContext());
        LKSlideExporter exporter;
        Error error;
        if (!exporter.exportNotes(SlidesFixture::notesIn(&child, f.pictureNotes), &child, out.path(), &error))
            state.SkipWithError("the export failed");
        child.reset();
    }
}
BENCHMARK(ExportSlideImages)->Unit(benchmark::kMillisecond)->Iterations(3);

void ExportSlideImagesBaseline(benchmark::State &state)
{
    SlidesFixture &f = fixture();
    for (auto _ : state) {
        QTemporaryDir out;
        const QDir folder(out.path());
        for (int i = 0; i < f.exportSlides.size(); ++i) {
            LKSlideView view(QSizeF(800, 600));
            view.setSlideFacets(f.exportSlides[i]);
            view.setNumberOfVisibleFacets(f.exportSlides[i].size());
            view.layout();
            view.renderImage(1.0).save(folder.filePath(QStringLiteral("Slide %1.jpeg").arg(i)), "JPEG");
        }
    }
}
BENCHMARK(ExportSlideImagesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintSlides(benchmark::State &state)
{
    SlidesFixture &f = fixture();
    ManagedObjectContext *context = f.library->managedObjectContext();
    for (auto _ : state) {
        QTemporaryDir out;
        LKSlidePrintLayoutManager manager(SlidesFixture::notesIn(context, f.textNotes));
        manager.setPrintLayout(14);
        manager.layout();
        LKSlidePrintView view;
        view.setSlidePrintFrames(manager.slidePrintFrames());
        view.setNumberOfRows(manager.numberOfRows());
        view.setNumberOfColumns(manager.numberOfColumns());
        view.setSlideAppearance(2);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageLayout(f.pageLayout);
        printer.setOutputFileName(QDir(out.path()).filePath(QStringLiteral("slides.pdf")));
        if (!LKSlidePrintJob::printAll(view, printer))
            state.SkipWithError("printing failed");
    }
}
BENCHMARK(PrintSlides)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintSlidesBaseline(benchmark::State &state)
{
    SlidesFixture &f = fixture();
    const QSizeF viewSize = f.geometry.slideViewSize();
    for (auto _ : state) {
        QTemporaryDir out;
        QPdfWriter writer(QDir(out.path()).filePath(QStringLiteral("slides.pdf")));
        writer.setPageLayout(f.pageLayout);
        writer.setResolution(1200);
        QPainter painter(&writer);
        const double perPoint = writer.resolution() / 72.0;
        const QPointF corner = f.pageLayout.paintRect(QPageLayout::Point).topLeft();
        for (unsigned page = 1; page <= f.geometry.numberOfPages(); ++page) {
            if (page > 1)
                writer.newPage();
            painter.save();
            painter.scale(perPoint, perPoint);
            painter.translate(-corner);
            const double top = f.geometry.rectForPage(page).top();
            for (const LKSlidePrintFrame *frame : f.geometry.framesOnPage(page)) {
                const QRectF slide =
                    f.geometry.slideRectForPageRowColumn(page, frame->row, frame->column).translated(0, -top);
                const double scale =
                    std::min(slide.width() / viewSize.width(), slide.height() / viewSize.height());
                painter.save();
                painter.translate(slide.topLeft());
                painter.scale(scale, scale);
                const double rowHeight =
                    viewSize.height() / std::max<qsizetype>(1, frame->slideFacets.size());
                for (int i = 0; i < frame->slideFacets.size(); ++i) {
                    QTextDocument document;
                    document.setHtml(frame->slideFacets[i].htmlText());
                    document.setTextWidth(viewSize.width());
                    painter.save();
                    painter.translate(0, i * rowHeight);
                    document.drawContents(&painter, QRectF(0, 0, viewSize.width(), rowHeight));
                    painter.restore();
                }
                painter.restore();
            }
            painter.restore();
        }
    }
}
BENCHMARK(PrintSlidesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lk
