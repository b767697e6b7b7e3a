/*
 * Copies a card set snapshot into a new case, its notes and their facets, all inside a child
 * context of the library's main context. That context is saved once, after the last note, so a
 * cancel or an error before the save drops everything with it. Media that cannot be used are
 * logged and skipped by the two helpers, while the failures handled in the import method leave
 * through one lambda that fills the error and completes the progress.
 */
#include "cardstore/import/LKStoreCardSetImporter.h"

#include "cardstore/import/LKStoreCardSetSnapshot.h"
#include "foundation/Logging.h"
#include "library/LKLibrary.h"
#include "library/LKManagedObjectContext.h"
#include "model/entities/LKCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetBatch.h"
#include "model/entities/LKNoteTemplate.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/URLExtensions.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFileInfo>
#include <QObject>
#include <QUrl>

namespace lk::cardstore {

namespace {

// The reason replaces %1 in the description, and the second text is the same for each reason.
Error importError(const QString &why)
{
    return Error::withDescription(LKLibrary::ErrorDomain, 0,
                                  QObject::tr("The downloaded notes could not be imported. %1").arg(why),
                                  QObject::tr("Nothing was imported. Download the notes again to retry."));
}

// An empty path, a folder and a file of zero bytes are refused as well as a missing file, since
// the size must be above zero.
bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() && info.size() > 0;
}

void addImage(LKNoteFacet *facet, const QString &path)
{
    if (!isReadableFile(path)) {
        qCWarning(lcCardStore).noquote()
            << "Left out an image that cannot be read:" << QFileInfo(path).fileName();
        return;
    }
    // The facet takes it through the image intake: a file that is no
    // raster picture within the size budget is refused there, before it
    // could become a medium nothing can show (or one that shows a local file).
    if (!facet->addImageFileAtPath(path))
        qCWarning(lcCardStore).noquote()
            << "Left out an image that could not be added:" << QFileInfo(path).fileName();
}

// Returns nothing, because a sound that fails is only logged and the side keeps its text and
// image.
void addAudio(LKNoteFacet *facet, const QString &path)
{
    if (!isReadableFile(path)) {
        qCWarning(lcCardStore).noquote()
            << "Left out a sound that cannot be read:" << QFileInfo(path).fileName();
        return;
    }
    // The facet needs the length along with the file, so it is measured first, and only after the
    // check above has shown that there is something to read.
    const double length =
        URLExtensions::durationOfMediaAsset(QUrl::fromLocalFile(path), LKNoteFacet::mediaProbe());
    if (!facet->addAudioFileAtPath(path, length))
        qCWarning(lcCardStore).noquote()
            << "Left out a sound that could not be added:" << QFileInfo(path).fileName();
}

} // namespace

bool LKStoreCardSetImporter::importFromSourceObject(const QVariant &source, LKLibrary *library, Error *error)
{
    // Common exit for failures: the caller may pass no error object, and the progress still
    // reaches 1.0 so that whoever shows it sees an end.
    const auto fail = [&](const Error &failure) {
        if (error)
            *error = failure;
        reportProgress(1.0);
        return false;
    };
    if (!source.canConvert<LKStoreCardSetSnapshot>())
        return fail(importError(QObject::tr("The card set is missing.")));
    // A null library and a library without a main context end in the same error.
    ManagedObjectContext *main = library ? library->managedObjectContext() : nullptr;
    if (!main)
        return fail(importError(QObject::tr("No library is open.")));
    const LKStoreCardSetSnapshot cardSet = source.value<LKStoreCardSetSnapshot>();

    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::Confinement, main);
    // The count is taken before the insert so that the new case is not part of it: with three
    // top-level cases, indexed 0 to 2, the new one gets 3.
    const int orderIndex = int(LKCase::rootUserCasesInManagedObjectContext(&context).size());
    auto *manualCase = context.insert<LKManualCase>(LKManualCase::EntityName);
    manualCase->setOrderIndex(orderIndex);
    manualCase->setNoteTemplate(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(&context));
    manualCase->setTitle(cardSet.title);

    // Divides only inside the loop, so a set without notes never divides by zero.
    const double total = double(cardSet.notes.size());
    qsizetype imported = 0;
    for (const LKStoreCardSetSnapshot::Note &downloaded : cardSet.notes) {
        if (isCancelled())
            return fail(cancelledError());
        // With 25 notes that all have sides this reports 0, 0.4 and 0.8, before notes 1, 11 and
        // 21.
        if (importProgressBlock() && imported % 10 == 0)
            reportProgress(double(imported) / total);
        // Skipped notes do not raise the counter, so the fraction may stay below the share of
        // notes already passed.
        if (downloaded.sides.empty())
            continue;
        auto *note = context.insert<LKNote>(LKNote::EntityName);
        note->setWasInLastImport(true);
        note->addToManualCase(manualCase);
        // All sides at once: the note's pairs are built once, from the
        // sides' own prompt flags.
        addNoteFacets(note, int(downloaded.sides.size()), [&](LKNoteFacet *facet, int index) {
            const LKStoreCardSetSnapshot::Side &side = downloaded.sides.at(size_t(index));
            // Only a front side (type 0) may be asked as a question; back and additional sides
            // serve as answers.
            facet->setCanBePrompt(side.facetType == 0);
            if (LKScalableText *text = facet->scalableText())
                text->setAllTextWithPlainText(side.text);
            if (!side.imagePath.isEmpty())
                addImage(facet, side.imagePath);
            if (!side.audioPath.isEmpty())
                addAudio(facet, side.audioPath);
        });
        ++imported;
    }

    // Catches a cancel that came during the last note, or one for an empty set; once the save has
    // begun the flag is not asked again.
    if (isCancelled())
        return fail(cancelledError());
    Error failure;
    bool saved = false;
    try {
        saved = saveImportedNotes(context, &failure);
    } catch (const std::exception &exception) {
        // An exception leaves the saved flag false, so it joins the path of an ordinary failed
        // save below.
        qCWarning(lcCardStore).noquote()
            << "Exception thrown while saving downloaded notes:" << exception.what();
    }
    if (saved) {
        reportProgress(1.0);
        return true;
    }
    qCWarning(lcCardStore).noquote() << "Failed to save downloaded notes:" << failure.toString();
    // Discards the unsaved objects before the error is passed on.
    context.reset();
    // After an exception, or a save that gave no reason, the error may be blank, and the user
    // would get a message without text.
    if (failure.isNull() || failure.localizedDescription().isEmpty())
        failure = importError(QObject::tr("The library could not be saved."));
    return fail(failure);
}

bool LKStoreCardSetImporter::saveImportedNotes(ManagedObjectContext &context, Error *error)
{
    return context.save(error);
}

} // namespace lk::cardstore
