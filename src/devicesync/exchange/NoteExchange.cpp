/*
 * Turns notes and stacks into dictionaries for the device, and applies the dictionaries the device
 * sends to the object store. Incoming items first pass itemHasKinds, which drops a malformed one
 * and lets the others go on; the stacks and notes they name are then looked up in batches and
 * edited in place. Received pictures and recordings reach a facet by way of a temporary file.
 * Changes are made in the context the caller passes in, and nothing here saves it.
 */
#include "devicesync/exchange/NoteExchange.h"

#include "archive/ArchiveValues.h"
#include "foundation/ImageIntake.h"
#include "foundation/Logging.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKScalableText.h"
#include "model/graphics/URLExtensions.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/predicate/Predicate.h"
#include "study/scheduling/LKFacetPermutation.h"
#include "study/scheduling/LKScheduleProgress.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace lk::NoteExchange {

namespace {

// Decodes the stored picture and encodes it anew as PNG, whatever its format on disk. Each failure
// gives an invalid variant, which putFacet takes as a reason to leave the key out.
QVariant pngOfImageAt(const QString &path)
{
    if (path.isEmpty())
        return {};
    // Stored bytes may predate the image intake or come from a synced
    // library: they are read by the same rules as a received picture.
    QImage image = ImageIntake::decodeFile(path).image;
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return {};
    // Shrinks only, keeping the proportions: a picture twice as wide as the limit and exactly as
    // high comes out at the limit by half of it.
    if (image.width() > MaximumImageSide || image.height() > MaximumImageSide)
        image =
            image.scaled(MaximumImageSide, MaximumImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// Text, image and audio of a facet under the keys the prefix makes
// ("prompt" + "Text", or "" + "text" inside an extra facet).
void putFacet(QVariantMap &map, LKNoteFacet *facet, const QString &prefix, double viewTime)
{
    auto key = [&](const QString &name) {
        // "ImageData" becomes "promptImageData" with a prefix and "imageData" without one.
        return prefix.isEmpty() ? name.left(1).toLower() + name.mid(1) : prefix + name;
    };
    if (LKScalableText *text = facet->scalableText()) {
        const QString plain = text->plainString();
        // Tests for null, not for empty, so an empty text is still sent as an empty string.
        if (!plain.isNull())
            map.insert(key(QStringLiteral("Text")), plain);
        const QString html = text->htmlString();
        // Spelled out because the key helper lowers just the first letter and would give
        // "hTMLText".
        if (!html.isNull())
            map.insert(prefix.isEmpty() ? QStringLiteral("HTMLText") : prefix + QStringLiteral("HTMLText"),
                       html);
    }
    if (facet->hasImage()) {
        const QVariant png = pngOfImageAt(facet->imagePath());
        if (png.isValid())
            map.insert(key(QStringLiteral("ImageData")), png);
    }
    if (facet->hasAudio()) {
        QFile file(facet->audioPath());
        // A recording that cannot be opened leaves out both the data and its type, so the device
        // gets no type without data.
        if (file.open(QIODevice::ReadOnly)) {
            map.insert(key(QStringLiteral("AudioData")), file.readAll());
            map.insert(key(QStringLiteral("AudioType")), QFileInfo(file.fileName()).suffix());
        }
    }
    map.insert(key(QStringLiteral("ViewTime")), viewTime);
}

// Does not convert: a number or another type gives a null string. The optional flag lets a caller
// tell an absent or mistyped value from an empty text.
QString stringValue(const QVariantMap &map, const QString &key, bool *ok = nullptr)
{
    const QVariant value = map.value(key);
    const bool isString = value.metaType() == QMetaType::fromType<QString>();
    if (ok)
        *ok = isString;
    return isString ? value.toString() : QString();
}

bool isData(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QByteArray>();
}

QString writeTemporary(const QByteArray &data, const QString &extension)
{
    // The random name keeps files written in the same stage apart, and NewOnly below refuses to
    // overwrite an existing file.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         (extension.isEmpty() ? QString() : QStringLiteral(".") + extension);
    const QString path = QDir(QDir::tempPath()).filePath(name);
    QFile file(path);
    // A short write counts as a failure too, and the partial file is removed. The caller gets an
    // empty path then; otherwise it owns the file and has to delete it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size()) {
        systemLog(QStringLiteral("Could not write received media to %1").arg(path));
        file.remove();
        return {};
    }
    return path;
}

bool isText(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

bool isBoolean(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Integers 0 and 1 pass as booleans. A negative one wraps to a huge unsigned value and is
        // refused, just as 2 is.
        return value.toULongLong() <= 1;
    default:
        return false;
    }
}

QString kindName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Text:
        return QStringLiteral("text");
    case ValueKind::Data:
        return QStringLiteral("data");
    case ValueKind::Boolean:
        return QStringLiteral("a boolean");
    }
    return {};
}

// The kinds a received note has to satisfy before it is applied. Media may be null because null
// asks for removal, while a null text rejects the note. Keys not listed here are not checked.
const QList<ExpectedValue> &receivedNoteKinds()
{
    static const QList<ExpectedValue> kinds{
        {QStringLiteral("uniqueId"), ValueKind::Text, Presence::Required},
        {QStringLiteral("caseId"), ValueKind::Text, Presence::MayBeAbsentOrNull},
        {QStringLiteral("promptText"), ValueKind::Text, Presence::MayBeAbsent},
        {QStringLiteral("contentText"), ValueKind::Text, Presence::MayBeAbsent},
        {QStringLiteral("promptImageData"), ValueKind::Data, Presence::MayBeAbsentOrNull},
        {QStringLiteral("contentImageData"), ValueKind::Data, Presence::MayBeAbsentOrNull},
        {QStringLiteral("promptAudioData"), ValueKind::Data, Presence::MayBeAbsentOrNull},
        {QStringLiteral("contentAudioData"), ValueKind::Data, Presence::MayBeAbsentOrNull},
        {QStringLiteral("promptAudioType"), ValueKind::Text, Presence::MayBeAbsentOrNull},
        {QStringLiteral("contentAudioType"), ValueKind::Text, Presence::MayBeAbsentOrNull},
    };
    return kinds;
}

// The collection id may be absent or null, and applyCaseEdits treats the two differently, so both
// have to pass this check.
const QList<ExpectedValue> &caseEditKinds()
{
    static const QList<ExpectedValue> kinds{
        {QStringLiteral("uniqueId"), ValueKind::Text, Presence::Required},
        {QStringLiteral("name"), ValueKind::Text, Presence::MayBeAbsentOrNull},
        {QStringLiteral("caseCollectionId"), ValueKind::Text, Presence::MayBeAbsentOrNull},
    };
    return kinds;
}

} // namespace

// Checks each expected key in turn and stops at the first problem, which is logged with the given
// description. Nothing is converted or repaired: one wrong value rejects the whole item, so
// callers can read the listed keys afterwards without testing their types again.
bool itemHasKinds(const QVariant &item, const QList<ExpectedValue> &expected, const QString &what)
{
    if (item.metaType() != QMetaType::fromType<QVariantMap>()) {
        systemLog(QStringLiteral("Skipped %1: not a dictionary").arg(what));
        return false;
    }
    const QVariantMap map = item.toMap();
    for (const ExpectedValue &value : expected) {
        const auto found = map.constFind(value.key);
        QString problem;
        if (found == map.constEnd()) {
            if (value.presence == Presence::Required)
                problem = QStringLiteral("missing");
        } else if (isArchiveNull(*found)) {
            if (value.presence != Presence::MayBeAbsentOrNull)
                problem = QStringLiteral("the null value");
        } else {
            bool right = false;
            switch (value.kind) {
            case ValueKind::Text:
                // A required text must also be non-empty, since it serves as a lookup key. An
                // empty "uniqueId" is therefore rejected and logged as "not text".
                right =
                    isText(*found) && !(value.presence == Presence::Required && found->toString().isEmpty());
                break;
            case ValueKind::Data:
                right = isData(*found);
                break;
            case ValueKind::Boolean:
                right = isBoolean(*found);
                break;
            }
            if (!right)
                problem = QStringLiteral("not %1").arg(kindName(value.kind));
        }
        if (!problem.isEmpty()) {
            systemLog(QStringLiteral("Skipped %1: \"%2\" is %3").arg(what, value.key, problem));
            return false;
        }
    }
    return true;
}

bool booleanValue(const QVariant &value)
{
    // The kind is tested first because QVariant would turn a text such as "yes" into true.
    return isBoolean(value) && value.toBool();
}

// Drops bad entries one at a time and keeps the rest, in their order and with duplicates.
QStringList identifiersOf(const QVariantList &items, const QString &what)
{
    QStringList ids;
    for (const QVariant &item : items) {
        if (isText(item) && !item.toString().isEmpty())
            ids.append(item.toString());
        else
            systemLog(QStringLiteral("Skipped %1: not a text identifier").arg(what));
    }
    return ids;
}

// Describes one note as a prompt, a content and any extra facets, with its study state. Facets are
// taken out of a local list as they get a role, so what is left at the end are the extras.
QVariantMap propertyListForNote(LKNote *note)
{
    QVariantMap map;
    map.insert(QStringLiteral("uniqueId"), note->uniqueId());
    const bool due = note->isDueForStudy();
    map.insert(QStringLiteral("isInLesson"), due);

    LKManualCase *primary = note->primaryManualCase();
    // A view time of 0.1 or less, or a note without a primary stack, falls back to 5: 0.05 gives
    // 5.0, while 2.5 is kept.
    const double viewTime = primary && primary->facetViewTime() > 0.1 ? primary->facetViewTime() : 5.0;

    QList<LKNoteFacet *> facets = note->orderedNoteFacets();
    LKNoteFacet *prompt = nullptr;
    LKNoteFacet *content = nullptr;
    bool reversible = false;
    // A single facet is sent as content with no prompt, even if it could be one.
    if (facets.size() == 1) {
        content = facets.takeFirst();
    } else if (facets.size() > 1) {
        // The first facet able to be a prompt is chosen, or the first of all when none is. With A
        // unable and B and C able, B is the prompt, A the content and C an extra; the note is not
        // reversible because A cannot be a prompt.
        qsizetype promptIndex = 0;
        for (qsizetype i = 0; i < facets.size(); ++i) {
            if (facets[i]->canBePrompt()) {
                promptIndex = i;
                break;
            }
        }
        prompt = facets.takeAt(promptIndex);
        content = facets.takeFirst();
        reversible = prompt->canBePrompt() && content->canBePrompt();
    }
    if (prompt)
        putFacet(map, prompt, QStringLiteral("prompt"), viewTime);
    if (content)
        putFacet(map, content, QStringLiteral("content"), viewTime);
    map.insert(QStringLiteral("isReversible"), reversible);
    if (!facets.isEmpty()) {
        QVariantList extras;
        for (LKNoteFacet *facet : std::as_const(facets)) {
            QVariantMap extra;
            putFacet(extra, facet, QString(), viewTime);
            extras.append(extra);
        }
        map.insert(QStringLiteral("extraFacets"), extras);
    }
    const QDateTime last = note->lastStudiedDate();
    // An unset date leaves its key out, so no invalid date goes into the dictionary.
    if (last.isValid())
        map.insert(QStringLiteral("lastViewedDate"), last);
    const QDateTime next = note->nextDueForStudyDate();
    if (next.isValid())
        map.insert(QStringLiteral("scheduledForStudyDate"), next);
    if (primary)
        map.insert(QStringLiteral("caseId"), primary->uniqueId());

    // Tells the device which facet to ask with. The index counts in the order sent, namely prompt,
    // content, extras, and not in the note's own order: if B was sent as prompt and A as content,
    // a due pair asking with A gives 1. Without a prompt the content is index 0.
    if (due) {
        QList<LKNoteFacet *> order;
        if (prompt)
            order.append(prompt);
        if (content)
            order.append(content);
        order.append(facets);
        for (LKFacetPermutation *pair : note->facetPermutations()) {
            LKScheduleProgress *progress = pair->scheduleProgress();
            // Pairs that are not due or have no prompt facet are passed over; the first one left
            // whose facet is in the list decides.
            if (!progress || !progress->isDueForStudy() || !pair->promptFacet())
                continue;
            const qsizetype index = order.indexOf(pair->promptFacet());
            if (index >= 0) {
                map.insert(QStringLiteral("lessonPromptFacetIndex"), qulonglong(index));
                break;
            }
        }
    }
    return map;
}

// Describes a stack by its title, ids and notes. The notes appear as ids only, so their contents
// have to travel separately through propertyListForNote.
QVariantMap propertyListForCase(LKCase *aCase)
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), aCase->title());
    map.insert(QStringLiteral("uniqueId"), aCase->uniqueId());
    ArchiveSet noteIds;
    QSet<QString> seen;
    for (LKNote *note : aCase->notes()) {
        const QString id = note->uniqueId();
        // The set keeps an id from being listed twice, while the notes stay in the order the stack
        // gives them.
        if (!seen.contains(id)) {
            seen.insert(id);
            noteIds.objects.append(id);
        }
    }
    map.insert(QStringLiteral("noteIds"), QVariant::fromValue(noteIds));
    if (LKCollectionCase *parent = aCase->collection())
        map.insert(QStringLiteral("groupId"), parent->uniqueId());
    return map;
}

// Looks up a whole batch with one fetch. An id that matches nothing is simply missing from the
// result, so value() gives null for it and callers have to test. If two objects share an id, the
// later one in the fetch result wins.
QHash<QString, ManagedObject *> managedObjectsByUniqueId(ManagedObjectContext *context,
                                                         const QString &entityName,
                                                         const QStringList &uniqueIds)
{
    QHash<QString, ManagedObject *> found;
    if (!context || uniqueIds.isEmpty())
        return found;
    QVariantList ids;
    for (const QString &id : uniqueIds)
        ids.append(id);
    FetchRequest request(entityName);
    request.predicate = Predicate::withFormat(QStringLiteral("uniqueId IN %@"), {QVariant(ids)});
    Error error;
    const QList<ManagedObject *> objects = context->executeFetchRequest(request, &error);
    // A failed fetch is only logged; to the callers its ids look like unknown objects.
    if (!error.isNull())
        systemLog(QStringLiteral("Fetch of %1 failed: %2").arg(entityName, error.toString()));
    for (ManagedObject *object : objects) {
        if (auto *lk = dynamic_cast<LKManagedObject *>(object))
            found.insert(lk->uniqueId(), object);
    }
    return found;
}

// The result becomes part of a temporary file's name, so a type with a dot or a slash, or longer
// than eight characters, gives an empty string: "m4a" is kept, "tar.gz" is not. The recording is
// then written without an extension.
QString safeAudioExtension(const QVariant &type)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    if (type.metaType() != QMetaType::fromType<QString>())
        return {};
    const QString text = type.toString();
    return plain.match(text).hasMatch() ? text : QString();
}

// An absent value leaves the facet's picture alone, the archive null removes it, and bytes replace
// it. Unusable bytes are logged and the old picture stays, while the rest of the note is still
// applied.
void addImageData(const QVariant &data, LKNoteFacet *facet)
{
    if (!data.isValid() || !facet)
        return;
    if (isArchiveNull(data)) {
        facet->removeImage();
        return;
    }
    if (!isData(data)) {
        systemLog(QStringLiteral("Skipped image of a received note: not data"));
        return;
    }
    const QByteArray bytes = data.toByteArray();
    // Judged from its header here; the facet decodes it through the same
    // intake and stores it encoded anew.
    const ImageIntake::Picture picture = ImageIntake::inspect(bytes);
    if (!picture.ok()) {
        systemLog(QStringLiteral("Skipped image of a received note: %1").arg(picture.error));
        return;
    }
    const QString path = writeTemporary(bytes, QStringLiteral("png"));
    // writeTemporary has already logged the failure.
    if (path.isEmpty())
        return;
    if (!facet->addImageFileAtPath(path))
        systemLog(QStringLiteral("Skipped image of a received note: its pixels could not be read"));
    // Reached whether or not the facet accepted the picture, so a refused one leaves no file
    // behind.
    QFile::remove(path);
}

// Follows the same rule as addImageData: absent keeps the recording, null removes it, bytes
// replace it.
void addAudioData(const QVariant &data, const QVariant &type, LKNoteFacet *facet)
{
    if (!data.isValid() || !facet)
        return;
    if (isArchiveNull(data)) {
        facet->removeAudio();
        return;
    }
    if (!isData(data)) {
        systemLog(QStringLiteral("Skipped audio of a received note: not data"));
        return;
    }
    const QString path = writeTemporary(data.toByteArray(), safeAudioExtension(type));
    if (path.isEmpty())
        return;
    // The length is probed from the file, so the bytes have to be on disk before the facet is
    // given them.
    const double length =
        URLExtensions::durationOfMediaAsset(QUrl::fromLocalFile(path), LKNoteFacet::mediaProbe());
    facet->addAudioFileAtPath(path, length);
    QFile::remove(path);
}

namespace {

// The prompt and content facets a received note's dictionary fills.
struct ReceivedFacets
{
    LKNoteFacet *prompt = nullptr;
    LKNoteFacet *content = nullptr;
};

LKNoteFacet *addFacet(LKNote *note, bool canBePrompt)
{
    LKNoteFacet *facet = note->addNoteFacet();
    facet->setCanBePrompt(canBePrompt);
    return facet;
}

// A new note gets a prompt facet only when the device sent a prompt.
ReceivedFacets facetsOfNewNote(LKNote *note, bool promptPresent)
{
    ReceivedFacets facets;
    // The prompt is added before the content, matching facetsOfKnownNote, which takes the first
    // facet as the prompt.
    if (promptPresent)
        facets.prompt = addFacet(note, true);
    facets.content = addFacet(note, false);
    return facets;
}

// A known note's first facet takes the prompt (when one was sent) and the
// next the content; missing facets are added.
ReceivedFacets facetsOfKnownNote(LKNote *note, bool promptPresent)
{
    // value() gives null past the end, so notes with no facet or just one need no separate case.
    const QList<LKNoteFacet *> ordered = note->orderedNoteFacets();
    LKNoteFacet *first = ordered.value(0);
    LKNoteFacet *second = ordered.value(1);
    ReceivedFacets facets;
    if (promptPresent) {
        facets.prompt = first ? first : note->addNoteFacet();
        facets.prompt->setCanBePrompt(true);
        // An existing second facet keeps its own prompt flag, so a note that can be asked both
        // ways stays that way; only a facet added here is marked as unable to be a prompt.
        facets.content = second ? second : addFacet(note, false);
    } else {
        facets.content = first ? first : note->addNoteFacet();
        facets.content->setCanBePrompt(false);
    }
    return facets;
}

// One side's text (written only when it differs), picture and recording.
void applyReceivedSide(const QVariantMap &map, LKNoteFacet *facet, const QString &prefix)
{
    // The prompt side is null when the device sent no prompt.
    if (!facet)
        return;
    bool hasText = false;
    const QString received = stringValue(map, prefix + QStringLiteral("Text"), &hasText);
    LKScalableText *text = facet->scalableText();
    // An equal text is left alone because setting it would replace the stored text with a plain
    // one.
    if (text && !(hasText && text->plainString() == received))
        text->setAllTextWithPlainText(received);
    addImageData(map.value(prefix + QStringLiteral("ImageData")), facet);
    addAudioData(map.value(prefix + QStringLiteral("AudioData")),
                 map.value(prefix + QStringLiteral("AudioType")), facet);
}

} // namespace

// Works in three passes. The first checks the items and gathers their ids, so that notes and
// stacks take one fetch each; the second creates or edits the notes and records which stack each
// should join; the last inserts them stack by stack. A rejected item is skipped without stopping
// the others.
void applyReceivedNotes(ManagedObjectContext *context, const QVariantList &items, bool allowNoteCreation)
{
    QStringList noteIds;
    QStringList caseIds;
    QList<QVariantMap> dictionaries;
    for (const QVariant &item : items) {
        if (!itemHasKinds(item, receivedNoteKinds(), QStringLiteral("a received note")))
            continue;
        const QVariantMap map = item.toMap();
        dictionaries.append(map);
        noteIds.append(stringValue(map, QStringLiteral("uniqueId")));
        const QString caseId = stringValue(map, QStringLiteral("caseId"));
        if (!caseId.isEmpty())
            caseIds.append(caseId);
    }
    QHash<QString, ManagedObject *> notes = managedObjectsByUniqueId(context, LKNote::EntityName, noteIds);
    const QHash<QString, ManagedObject *> cases =
        managedObjectsByUniqueId(context, LKManualCase::EntityName, caseIds);

    // Notes join their stacks together after the stage: joining one at a
    // time reads the stack's whole order for every note, which made a large
    // stage quadratic.
    QList<LKManualCase *> joiningOrder;
    QHash<LKManualCase *, QList<LKNote *>> joining;
    QHash<LKNote *, LKManualCase *> pendingTarget;
    // Keeps at most one pending stack per note, so the last dictionary for a note decides. If a
    // note is first sent for stack A and then for B, it is taken off A's list and put on B's. A
    // null target only withdraws the earlier request.
    const auto join = [&](LKNote *note, LKManualCase *target) {
        if (LKManualCase *previous = pendingTarget.take(note))
            joining[previous].removeOne(note);
        if (!target)
            return;
        // QHash has no stable order, so the stacks are also listed as they are first seen. A stack
        // emptied by a later move stays in the hash and is not listed twice.
        if (!joining.contains(target))
            joiningOrder.append(target);
        joining[target].append(note);
        pendingTarget.insert(note, target);
    };

    for (const QVariantMap &map : std::as_const(dictionaries)) {
        const QString id = map.value(QStringLiteral("uniqueId")).toString();
        // A missing or null "caseId" reads as an empty string and an unknown one is not in the
        // hash; both give a null target.
        auto *target = dynamic_cast<LKManualCase *>(cases.value(stringValue(map, QStringLiteral("caseId"))));
        const QVariant promptImage = map.value(QStringLiteral("promptImageData"));
        const QVariant promptAudio = map.value(QStringLiteral("promptAudioData"));
        // A picture or recording is enough to make a prompt, even when its text is empty or
        // missing.
        const bool promptPresent = !stringValue(map, QStringLiteral("promptText")).isEmpty() ||
                                   promptImage.isValid() || promptAudio.isValid();

        auto *note = dynamic_cast<LKNote *>(notes.value(id));
        ReceivedFacets facets;
        if (!note) {
            // When only edits are wanted, a note this computer does not have is dropped.
            if (!allowNoteCreation)
                continue;
            note = context->insert<LKNote>(LKNote::EntityName);
            note->setUniqueId(id);
            // A second dictionary of the same new note in this stage edits it.
            notes.insert(id, note);
            join(note, target);
            facets = facetsOfNewNote(note, promptPresent);
        } else {
            facets = facetsOfKnownNote(note, promptPresent);
            // A note still waiting to join is not in its stack yet, so asking for its occurrence
            // would mislead; its pending target is simply replaced.
            if (pendingTarget.contains(note)) {
                // A note already in the target keeps its place there. Otherwise it leaves the
                // stacks it is in and is queued for the target, if there is one.
                join(note, target);
            } else if (!(target && note->noteOccurrenceForManualCase(target))) {
                for (LKManualCase *held : note->manualCases())
                    note->removeFromManualCase(held);
                join(note, target);
            }
        }

        applyReceivedSide(map, facets.prompt, QStringLiteral("prompt"));
        applyReceivedSide(map, facets.content, QStringLiteral("content"));
    }

    for (LKManualCase *target : std::as_const(joiningOrder)) {
        const QList<LKNote *> &list = joining.value(target);
        // A list may be empty after its notes moved elsewhere. The others go to the end: a stack
        // with 12 occurrences takes its new notes from index 12, in the order they were received.
        if (!list.isEmpty())
            target->insertNotes(list, quint64(target->noteOccurrences().size()));
    }
}

// Applies title and collection changes to stacks this computer has; an unknown stack is skipped,
// never created. The stacks are fetched together, while a parent collection is looked up for each
// edit that names one.
void applyCaseEdits(ManagedObjectContext *context, const QVariantList &items)
{
    QStringList ids;
    QList<QVariantMap> edits;
    for (const QVariant &item : items) {
        if (!itemHasKinds(item, caseEditKinds(), QStringLiteral("a received stack edit")))
            continue;
        edits.append(item.toMap());
        ids.append(stringValue(edits.last(), QStringLiteral("uniqueId")));
    }
    const QHash<QString, ManagedObject *> cases =
        managedObjectsByUniqueId(context, LKManualCase::EntityName, ids);
    for (const QVariantMap &map : std::as_const(edits)) {
        auto *aCase = dynamic_cast<LKManualCase *>(cases.value(stringValue(map, QStringLiteral("uniqueId"))));
        if (!aCase)
            continue;
        aCase->setTitle(stringValue(map, QStringLiteral("name")));
        const QString parentKey = QStringLiteral("caseCollectionId");
        // Without the key the stack stays in its collection; only an explicit null below takes it
        // out.
        if (!map.contains(parentKey))
            continue;
        const QVariant parentValue = map.value(parentKey);
        if (isArchiveNull(parentValue)) {
            if (aCase->collection())
                aCase->changeCollection(nullptr);
            continue;
        }
        const QString parentId = stringValue(map, parentKey);
        auto *parent = dynamic_cast<LKCollectionCase *>(
            managedObjectsByUniqueId(context, LKCollectionCase::EntityName, {parentId}).value(parentId));
        // An unknown parent leaves the stack where it is, and naming the present one changes
        // nothing, so the stack is not added to its collection again.
        if (parent && parent != aCase->collection())
            parent->addCase(aCase);
    }
}

} // namespace lk::NoteExchange
