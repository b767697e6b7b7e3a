/*
 * Runs one store request: fetches the URL, reads the reply as a JSON object, accepts or refuses it
 * by the service's reply type, then turns it into card sets or notes. Both main() methods first
 * reset their results and then go through downloadedRootDictionary(), which leaves the error text
 * behind when it refuses a reply. Stop requests are polled between the steps, and a run that
 * notices one returns without success. Notes can own media files, so a stopped notes run deletes
 * those before it drops the notes.
 */
#include "cardstore/download/ORDownloadOperation.h"

#include "cardstore/service/JsonKeyPath.h"
#include "cardstore/service/ServerStringExtensions.h"
#include "foundation/Logging.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace lk::cardstore {

namespace {

QString noConnectionMessage()
{
    return QCoreApplication::translate("ORDownloadOperation",
                                       "Could not connect to the online service, or there were no results.");
}

// Bounds the size of a log entry: the compact JSON is cut at 2000 characters, so the logged text
// may end in the middle of a value.
QString jsonForLog(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)).left(2000);
    return QStringLiteral("(not an object)");
}

} // namespace

ORDownloadOperation::ORDownloadOperation(ORCardSetServerPtr server, const QString &urlString,
                                         std::shared_ptr<ORHttpFetcher> fetcher)
    : m_fetcher(std::move(fetcher)), m_server(std::move(server)), m_downloadURL(urlString)
{
}

std::optional<QJsonObject> ORDownloadOperation::downloadedRootDictionary()
{
    // Without a fetcher this stays at its defaults, status 0 and null bytes, and the request ends
    // below like one that could not connect.
    FetchResult fetched;
    if (m_fetcher)
        fetched = m_fetcher->fetch(m_downloadURL, FetchKind::Json, [this] { return shouldStop(); });
    std::optional<QJsonObject> root;
    // Recorded before the stop check, so it holds for aborted runs too. A 404 without a body
    // counts as answered; ok() adds the case of a fetcher that delivers bytes but no status.
    m_serviceAnswered = fetched.status != 0 || fetched.ok();
    // A fetch aborted by a cancel is no failure to report.
    if (shouldStop()) {
        m_downloadSucceeded = false;
        return std::nullopt;
    }
    if (fetched.ok()) {
        // The parse error is not consulted: a failed parse gives a null document, which is neither
        // object nor array, so root stays empty. A root array stands for its first element:
        // [{"a":1},{"a":2}] gives {"a":1}, while [] and [1] give nothing.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(fetched.bytes, &error);
        if (document.isObject()) {
            root = document.object();
        } else if (document.isArray() && !document.array().isEmpty() && document.array().first().isObject()) {
            root = document.array().first().toObject();
        }
    }
    // The reply type is undefined when the service names no type key or the reply lacks it, and
    // such a reply is accepted as it is. A type that is present must be a string equal to the
    // valid result; a number or null there is refused.
    const QString typeKey = m_server->responseTypeKey();
    const QJsonValue replyType =
        root && !typeKey.isEmpty() ? root->value(typeKey) : QJsonValue(QJsonValue::Undefined);
    if (root && (replyType.isUndefined() ||
                 (replyType.isString() && replyType.toString() == m_server->responseTypeValidResult())))
        return root;

    // Only a reply that declares itself an error can supply its own message, looked up by key
    // path. If nothing textual is found there, a general text is shown instead.
    if (root && replyType.isString() && replyType.toString() == m_server->responseTypeErrorResult()) {
        const QJsonValue message = valueAtKeyPath(*root, m_server->responseErrorMessageKey());
        if (message.isString()) {
            m_errorMessage = QCoreApplication::translate(
                                 "ORDownloadOperation",
                                 "The following error occurred while communicating with server:\n%1")
                                 .arg(message.toString());
        } else {
            m_errorMessage = QCoreApplication::translate("ORDownloadOperation",
                                                         "Could not connect to the online service.");
        }
    } else {
        // Shared by failed fetches, replies that are not usable JSON and replies of an unknown
        // type.
        m_errorMessage = noConnectionMessage();
    }
    m_downloadSucceeded = false;
    return std::nullopt;
}

ORCardSetListDownloadOperation::ORCardSetListDownloadOperation(ORCardSetServerPtr server,
                                                               const QString &urlString,
                                                               const QString &resultsKey,
                                                               std::shared_ptr<ORHttpFetcher> fetcher)
    : ORDownloadOperation(std::move(server), urlString, std::move(fetcher)), m_resultsKey(resultsKey)
{
}

ORCardSetPtr ORCardSetListDownloadOperation::cardSetFromJson(const ORCardSetServer &server,
                                                             const QJsonValue &json)
{
    if (!json.isObject()) {
        qCWarning(lcCardStore).noquote() << "Failed to create card set: not an object";
        return nullptr;
    }
    const QJsonObject object = json.toObject();
    auto cardSet = std::make_shared<ORCardSet>();
    // The descriptor maps a card-set field to its source in the reply. A plain string is the JSON
    // key to copy from: {F: "k"} with {"k": 5} sets F to 5. A map names the key and a converter to
    // run on the value. Entries of another type are skipped.
    const QVariantMap descriptor = server.cardSetDescriptor();
    for (auto it = descriptor.begin(); it != descriptor.end(); ++it) {
        const QString &field = it.key();
        if (!ORCardSet::isFieldName(field)) {
            qCWarning(lcCardStore) << "card-set descriptor names no field:" << field;
            continue;
        }
        QVariant value;
        if (it.value().typeId() == QMetaType::QString) {
            const QJsonValue raw = object.value(it.value().toString());
            // A missing key leaves the field as the new card set had it, whereas an explicit JSON
            // null is handed on as a null value for setFieldValue() to judge. The converter branch
            // below skips both.
            if (raw.isUndefined())
                continue;
            value = raw.isNull() ? QVariant::fromValue(nullptr) : raw.toVariant();
        } else if (it.value().typeId() == QMetaType::QVariantMap) {
            const QVariantMap entry = it.value().toMap();
            const QJsonValue raw = object.value(entry.value(QStringLiteral("serverKey")).toString());
            const QString converter = entry.value(QStringLiteral("valueConverterSelector")).toString();
            if (raw.isUndefined() || raw.isNull() || converter.isEmpty())
                continue;
            // There are two kinds of empty answer: nullopt is logged as a converter problem, an
            // invalid QVariant is passed over silently. Either way only this field is left out and
            // the card set survives.
            const std::optional<QVariant> converted = ORCardSetServer::convertValue(converter, raw);
            if (!converted) {
                qCWarning(lcCardStore).noquote()
                    << QStringLiteral("implement me problem with selector with string %1").arg(converter);
                continue;
            }
            if (!converted->isValid())
                continue;
            value = *converted;
        } else {
            continue;
        }
        // Unlike a skipped field, a value of the wrong kind rejects the whole card set, so callers
        // do not receive a half-filled one.
        if (!cardSet->setFieldValue(field, value)) {
            qCWarning(lcCardStore).noquote()
                << QStringLiteral(
                       "Failed to create card set: %1 has a value of the wrong kind\n\nCard set plist: %2")
                       .arg(field, jsonForLog(json));
            return nullptr;
        }
    }
    // Runs after the loop because the title has to be filled in first. Only the title is converted
    // here, and it must be done once, since a second pass could alter text that merely looks
    // escaped.
    if (server.textIsEscapedForHTML()) {
        const std::optional<QString> plain =
            stringByConvertingEscapedServerStringToPlainText(cardSet->title());
        if (!plain) {
            qCWarning(lcCardStore).noquote()
                << QStringLiteral(
                       "Failed to create card set: the title is not well-formed\n\nCard set plist: %1")
                       .arg(jsonForLog(json));
            return nullptr;
        }
        cardSet->setTitle(*plain);
    }
    return cardSet;
}

void ORCardSetListDownloadOperation::main()
{
    m_downloadSucceeded = false;
    m_cardSets.reset();
    m_errorMessage.clear();
    if (isCancelled())
        return;
    const std::optional<QJsonObject> root = downloadedRootDictionary();
    if (!root)
        return;
    if (isCancelled())
        return;
    // With no key there is nowhere to look for results, and the run ends with neither success nor
    // an error text.
    if (m_resultsKey.isEmpty())
        return;
    const QJsonValue results = valueAtKeyPath(*root, m_resultsKey);
    // Anything but a non-empty array counts as no results.
    if (!results.isArray() || results.toArray().isEmpty()) {
        // An empty result is a success with cardSets() still nullopt, which tells it apart from a
        // failed request.
        m_downloadSucceeded = true;
        return;
    }
    // Collected in a local list so that a cancel halfway leaves cardSets() at nullopt. Rejected
    // entries are dropped one by one: three entries with one bad give two sets, and if all are bad
    // the result is an empty list, not nullopt.
    std::vector<ORCardSetPtr> cardSets;
    for (const QJsonValue &json : results.toArray()) {
        if (isCancelled())
            return;
        if (ORCardSetPtr cardSet = cardSetFromJson(*m_server, json))
            cardSets.push_back(std::move(cardSet));
    }
    m_cardSets = std::move(cardSets);
    m_downloadSucceeded = true;
}

ORNotesDownloadOperation::ORNotesDownloadOperation(ORCardSetServerPtr server, const QString &urlString,
                                                   std::shared_ptr<ORHttpFetcher> fetcher,
                                                   const QString &temporaryDirectory)
    : ORDownloadOperation(std::move(server), urlString, std::move(fetcher)),
      m_temporaryDirectory(temporaryDirectory)
{
}

void ORNotesDownloadOperation::setPercentage(double value)
{
    // Stored before the handler is called, so a handler that reads percentageCompleted() sees the
    // new value.
    m_percentageCompleted.store(value);
    if (m_progress)
        m_progress(value);
}

void ORNotesDownloadOperation::discardNotes()
{
    // Resetting the list alone would free the notes but leave their media files on disk.
    if (m_notes) {
        for (const auto &note : *m_notes)
            note->deleteAllFacets();
    }
    m_notes.reset();
}

void ORNotesDownloadOperation::main()
{
    m_downloadSucceeded = false;
    m_notes.reset();
    m_errorMessage.clear();
    if (shouldStop())
        return;
    const std::optional<QJsonObject> root = downloadedRootDictionary();
    if (!root || shouldStop())
        return;

    // The card set is the root unless the service names a key for it. Under that key a non-empty
    // array stands for its first element, another value is used directly, and a missing one falls
    // back to the root.
    QJsonValue cardSet = *root;
    if (!m_server->cardSetKey().isEmpty()) {
        const QJsonValue value = valueAtKeyPath(*root, m_server->cardSetKey());
        if (value.isArray() && !value.toArray().isEmpty())
            cardSet = value.toArray().first();
        else if (!value.isUndefined())
            cardSet = value;
    }
    const QJsonValue notes = valueAtKeyPath(cardSet, m_server->notesArrayKey());
    if (notes.isArray() && !notes.toArray().isEmpty()) {
        const QJsonArray array = notes.toArray();
        m_notes = ORNoteList();
        m_notes->reserve(array.size());
        // The service's name selects the converter. For a name other than these two, note stays
        // null for each entry and the list ends up empty.
        const QString name = m_server->name();
        const bool quizlet = name == QLatin1String("Quizlet");
        const bool flashcardExchange = name == QLatin1String("FlashcardExchange");
        // Borrows the fetcher and captures this, so it must not be used after main() returns. The
        // stop check is passed along so that work on images can end early as well.
        const ORImageSource images{m_fetcher.get(), m_temporaryDirectory, [this] { return shouldStop(); }};
        const qsizetype count = array.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (shouldStop()) {
                discardNotes();
                setPercentage(0.0);
                return;
            }
            // Reports the share done before the current note: four notes give 0, 0.25, 0.5 and
            // 0.75. The final 1.0 is set by the manager once it has taken the notes over.
            setPercentage(double(i) / double(count));
            std::shared_ptr<ORNote> note;
            if (quizlet)
                note = m_server->newNoteFromQuizletNotePlist(array[i], m_cardSetID, images);
            else if (flashcardExchange)
                note = m_server->newNoteFromFlashcardExchangeNotePlist(array[i], m_cardSetID, images);
            // Entries the converter could not use are left out, so the list can be shorter than
            // the array.
            if (note)
                m_notes->push_back(std::move(note));
        }
    }
    // Also reached when the reply held no notes. notes() is then nullopt, and the manager gives
    // the card set an empty list.
    m_downloadSucceeded = true;
}

} // namespace lk::cardstore
