/*
 * Turns a service description into an object that builds request URLs and converts JSON replies
 * into notes. fromDescription passes each entry to setDescriptionValue, and the URL builders then
 * put the stored formats together with applyServiceFormat. The note converters read the text of
 * each side, fetch images through the ORImageSource they are given and store the bytes in an
 * ORFacetMedia. The fetch happens inside the converter call, so a returned note already has the
 * images that could be fetched.
 */
#include "cardstore/service/ORCardSetServer.h"

#include "cardstore/download/ORHttpFetcher.h"
#include "cardstore/service/JsonKeyPath.h"
#include "cardstore/service/ServerStringExtensions.h"
#include "foundation/Logging.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

namespace lk::cardstore {

namespace {

// Pairs a description key with a pointer to the member it fills, so one loop can set every field
// of the same type.
template <class T> struct Field
{
    const char *name;
    T ORCardSetServer::*member;
};

} // namespace

// The description's fields, by name and type: nothing in a description can
// reach anything but these members.
bool ORCardSetServer::setDescriptionValue(const QString &key, const QVariant &value)
{
    // A new description field needs a row in the table of its type, or its key is refused as
    // unknown. The user name and password have no row, so a description cannot set them.
    static const Field<QString> texts[] = {
        {"displayName", &ORCardSetServer::m_displayName},
        {"name", &ORCardSetServer::m_name},
        {"abbreviatedName", &ORCardSetServer::m_abbreviatedName},
        {"baseUrl", &ORCardSetServer::m_baseUrl},
        {"signupUrl", &ORCardSetServer::m_signupUrl},
        {"siteUrl", &ORCardSetServer::m_siteUrl},
        {"appKeyFormat", &ORCardSetServer::m_appKeyFormat},
        {"tagSearchFormat", &ORCardSetServer::m_tagSearchFormat},
        {"userSearchFormat", &ORCardSetServer::m_userSearchFormat},
        {"cardSetIdSearchFormat", &ORCardSetServer::m_cardSetIdSearchFormat},
        {"cardSetForTagURLFormat", &ORCardSetServer::m_cardSetForTagURLFormat},
        {"cardSetForUserURLFormat", &ORCardSetServer::m_cardSetForUserURLFormat},
        {"favoriteCardSetForUserURLFormat", &ORCardSetServer::m_favoriteCardSetForUserURLFormat},
        {"notesInCardSetURLFormat", &ORCardSetServer::m_notesInCardSetURLFormat},
        {"userNotesResultsKey", &ORCardSetServer::m_userNotesResultsKey},
        {"searchResultsKey", &ORCardSetServer::m_searchResultsKey},
        {"favoriteResultsKey", &ORCardSetServer::m_favoriteResultsKey},
        {"cardSetTotalPagesSelector", &ORCardSetServer::m_cardSetTotalPagesSelector},
        {"responseTypeKey", &ORCardSetServer::m_responseTypeKey},
        {"responseTypeValidResult", &ORCardSetServer::m_responseTypeValidResult},
        {"responseTypeErrorResult", &ORCardSetServer::m_responseTypeErrorResult},
        {"responseErrorNameKey", &ORCardSetServer::m_responseErrorNameKey},
        {"responseErrorMessageKey", &ORCardSetServer::m_responseErrorMessageKey},
        {"cardSetKey", &ORCardSetServer::m_cardSetKey},
        {"notesArrayKey", &ORCardSetServer::m_notesArrayKey},
        {"cardSetArrayKey", &ORCardSetServer::m_cardSetArrayKey},
    };
    static const Field<QVariantMap> maps[] = {
        {"appKeys", &ORCardSetServer::m_appKeys},
        {"cardSetDescriptor", &ORCardSetServer::m_cardSetDescriptor},
        {"noteDescriptor", &ORCardSetServer::m_noteDescriptor},
    };
    static const Field<bool> flags[] = {
        {"supportsUserFavoriteCardSets", &ORCardSetServer::m_supportsUserFavoriteCardSets},
        {"textIsEscapedForHTML", &ORCardSetServer::m_textIsEscapedForHTML},
        {"usernameMustBeLowercase", &ORCardSetServer::m_usernameMustBeLowercase},
    };
    static const Field<quint64> numbers[] = {
        {"tag", &ORCardSetServer::m_tag},
        {"setsPerPage", &ORCardSetServer::m_setsPerPage},
    };
    // The stored type is compared exactly because QVariant would convert silently: the string "1",
    // for example, would pass as the flag true.
    const int type = value.typeId();
    for (const auto &field : texts) {
        if (key == QLatin1String(field.name)) {
            if (type != QMetaType::QString)
                return false;
            this->*field.member = value.toString();
            return true;
        }
    }
    for (const auto &field : maps) {
        if (key == QLatin1String(field.name)) {
            if (type != QMetaType::QVariantMap)
                return false;
            this->*field.member = value.toMap();
            return true;
        }
    }
    for (const auto &field : flags) {
        if (key == QLatin1String(field.name)) {
            if (type != QMetaType::Bool)
                return false;
            this->*field.member = value.toBool();
            return true;
        }
    }
    for (const auto &field : numbers) {
        if (key == QLatin1String(field.name)) {
            // Negative numbers are refused before the cast, since -1 would turn into
            // 18446744073709551615 as a quint64.
            if (type != QMetaType::LongLong || value.toLongLong() < 0)
                return false;
            this->*field.member = quint64(value.toLongLong());
            return true;
        }
    }
    if (key == QLatin1String("categories")) {
        if (type != QMetaType::QVariantList)
            return false;
        // The list is stored as it came; its entries are not checked here.
        m_categories = value.toList();
        return true;
    }
    return false;
}

std::shared_ptr<ORCardSetServer> ORCardSetServer::fromDescription(const QVariantMap &description)
{
    auto server = std::make_shared<ORCardSetServer>();
    for (auto it = description.begin(); it != description.end(); ++it) {
        // A refused entry does not stop the loop, so the result is never null but may lack fields.
        // isConfigured tells whether the base URL is usable.
        if (!server->setDescriptionValue(it.key(), it.value()))
            qCWarning(lcCardStore) << "service description: unknown key or wrong type, ignored:" << it.key();
    }
    return server;
}

// Copies the text between placeholders and fills the placeholders from left to right. Arguments
// are inserted without being scanned again, so percent escapes in them survive: "q=%@&n=%d" with
// "a%20b" and "5" gives "q=a%20b&n=5".
QString applyServiceFormat(const QString &format, const QStringList &arguments)
{
    // "%%" is matched as a pair first, so "%%@" comes out as a percent sign followed by "@" and
    // uses up no argument.
    static const QRegularExpression placeholder(QStringLiteral("%%|%@|%(?:ll|l|q)?[diu]"));
    QString result;
    qsizetype from = 0;
    int next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const auto match = it.next();
        result += QStringView(format).mid(from, match.capturedStart() - from);
        if (match.captured() == QLatin1String("%%"))
            result += QLatin1Char('%');
        else if (next < arguments.size())
            result += arguments[next++];
        from = match.capturedEnd();
    }
    result += QStringView(format).mid(from);
    return result;
}

bool ORCardSetServer::isConfigured() const
{
    // An empty base URL has no scheme and therefore counts as not configured.
    const QUrl url(m_baseUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString ORCardSetServer::appKeyURLString() const
{
    // Without a format or a non-empty string under "mac" the result is empty, and the URL builders
    // then insert nothing at the key's place.
    const QVariant key = m_appKeys.value(QStringLiteral("mac"));
    if (m_appKeyFormat.isEmpty() || key.typeId() != QMetaType::QString || key.toString().isEmpty())
        return {};
    return applyServiceFormat(m_appKeyFormat, {key.toString()});
}

QString ORCardSetServer::userComponent(const QString &username) const
{
    // Lowercasing is applied to the raw name, before escaping, so it works on the letters
    // themselves.
    return escapedUrlComponent(m_usernameMustBeLowercase ? username.toLower() : username);
}

// Builds the URL in two steps: the escaped tag goes into the search format, and that result
// becomes the second argument of the URL format. Arguments are positional, so the description's
// format must take base URL, search part and app key in this order; the other builders follow the
// same pattern.
QString ORCardSetServer::urlStringForCardSetsForTag(const QString &text) const
{
    return applyServiceFormat(
        m_cardSetForTagURLFormat,
        {m_baseUrl, applyServiceFormat(m_tagSearchFormat, {escapedUrlComponent(text)}), appKeyURLString()});
}

QString ORCardSetServer::urlStringForUserCardSets() const
{
    return urlStringForCardSetsOfUser(m_username);
}

QString ORCardSetServer::urlStringForCardSetsOfUser(const QString &username) const
{
    return applyServiceFormat(
        m_cardSetForUserURLFormat,
        {m_baseUrl, applyServiceFormat(m_userSearchFormat, {userComponent(username)}), appKeyURLString()});
}

QString ORCardSetServer::urlStringForUserFavoriteCardSets() const
{
    // Shares the user search format with the other user URLs and differs only in the outer format.
    return applyServiceFormat(
        m_favoriteCardSetForUserURLFormat,
        {m_baseUrl, applyServiceFormat(m_userSearchFormat, {userComponent(m_username)}), appKeyURLString()});
}

QString ORCardSetServer::urlStringForNotesForCardSetsWithId(qint64 cardSetId) const
{
    // The id is passed as decimal text, so the format may use "%@" or an integer placeholder such
    // as "%lld".
    return applyServiceFormat(m_notesInCardSetURLFormat,
                              {m_baseUrl,
                               applyServiceFormat(m_cardSetIdSearchFormat, {QString::number(cardSetId)}),
                               appKeyURLString()});
}

// Derives the URL of the following result page from the current one. With 50 sets per page, a URL
// without a page gets "&page=2&offset=50", and one ending in "&page=2&offset=50" becomes
// "&page=3&offset=100".
QString ORCardSetServer::nextPageURLStringFromURLString(const QString &url) const
{
    static const QString page = QStringLiteral("&page=");
    static const QString offset = QStringLiteral("&offset=");
    const qsizetype pageAt = url.lastIndexOf(page);
    const qsizetype offsetAt = url.lastIndexOf(offset);
    // A URL without a page parameter stands for the first page, so the next is page 2 and skips
    // one page of sets.
    if (pageAt < 0)
        return url + QStringLiteral("&page=2&offset=") + QString::number(m_setsPerPage);
    // The offset must come after the page; otherwise the URL is returned unchanged, which a caller
    // can detect by comparing. An absent offset gives -1 and is covered too.
    if (offsetAt < pageAt + page.size())
        return url;
    qsizetype end = pageAt + page.size();
    // isDigit also accepts digits of other scripts, so the second test limits the run to 0-9,
    // which toULongLong can read.
    while (end < url.size() && url[end].isDigit() && url[end].unicode() < 128)
        ++end;
    // Page n is the current page, so the next one starts after m_setsPerPage * n sets. Everything
    // from the page parameter on is rebuilt, and text that followed it is dropped. Without digits
    // n is 0, giving page 1 and offset 0.
    const quint64 n = url.mid(pageAt + page.size(), end - pageAt - page.size()).toULongLong();
    return url.left(pageAt) + page + QString::number(n + 1) + offset + QString::number(m_setsPerPage * n);
}

std::optional<QVariant> ORCardSetServer::convertValue(const QString &converterName, const QJsonValue &value)
{
    using Converter = QVariant (*)(const QJsonValue &);
    // Names are matched exactly, including the trailing colon; a descriptor that leaves it out
    // gets nullopt.
    static const std::pair<const char *, Converter> converters[] = {
        {"dateFromQuizletDate:", &ORCardSetServer::dateFromQuizletDate},
        {"dateFromFlashcardExchangeDate:", &ORCardSetServer::dateFromFlashcardExchangeDate},
        {"stringFromNumber:", &ORCardSetServer::stringFromNumber},
        {"urlStringFromQuizletImageUrl:", &ORCardSetServer::urlStringFromQuizletImageUrl},
    };
    for (const auto &[name, converter] : converters) {
        if (converterName == QLatin1String(name))
            return converter(value);
    }
    return std::nullopt;
}

// Reads seconds since the Unix epoch, given as a number or as numeric text, and returns a UTC date
// and time.
QVariant ORCardSetServer::dateFromQuizletDate(const QJsonValue &value)
{
    double seconds = 0;
    if (value.isDouble()) {
        seconds = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        seconds = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return {};
    } else {
        return {};
    }
    // Beyond the years a date can hold there is no date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 253402300799.0)
        return {};
    // The range check above keeps the product far inside qint64. Rounding happens after scaling,
    // so fractions survive to the millisecond: 1.5 seconds becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QVariant ORCardSetServer::dateFromFlashcardExchangeDate(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    const QString text = value.toString();
    // Only the text before the first space is parsed, so "2010-05-01 12:30:00" counts as
    // "2010-05-01" and the time of day is lost.
    const QString day =
        text.left(text.indexOf(QLatin1Char(' ')) < 0 ? text.size() : text.indexOf(QLatin1Char(' ')));
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return {};
    // The day starts in the system's time zone, not in UTC as in dateFromQuizletDate. startOfDay
    // gives the first moment that exists, which matters where a clock change skips midnight.
    return date.startOfDay(QTimeZone::systemTimeZone());
}

QVariant ORCardSetServer::stringFromNumber(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without exponent or decimals, so an id such as 12345678 stays
        // readable as an id. The bound lies below the largest qint64, about 9.22e18, which keeps
        // the cast defined.
        if (std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        // Seventeen significant digits let a double survive the round trip through text, so 0.1
        // prints as "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

// Cuts the image address out of an HTML fragment: <img src="a.png"> gives "a.png". Only double
// quotes are recognised, and HTML entities are not decoded. An empty src attribute gives an empty
// string, whereas an absent or unclosed one gives an invalid QVariant.
QVariant ORCardSetServer::urlStringFromQuizletImageUrl(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    const QString html = value.toString();
    static const QString opening = QStringLiteral("src=\"");
    const qsizetype at = html.indexOf(opening);
    if (at < 0)
        return {};
    const qsizetype start = at + opening.size();
    if (start >= html.size())
        return {};
    const qsizetype end = html.indexOf(QLatin1Char('"'), start);
    if (end < 0)
        return {};
    return html.mid(start, end - start);
}

// Works on the last path segment: in "/i/abc_m.jpg" the stem ends at the dot, at index 8, the two
// characters before it are "_m", and the path becomes "/i/abc.jpg". Text that does not qualify is
// returned exactly as passed in; a changed URL comes back fully encoded.
QString ORCardSetServer::fullSizeQuizletImageUrl(const QString &urlText)
{
    QUrl url(urlText);
    if (!url.isValid())
        return urlText;
    const QString path = url.path(QUrl::FullyEncoded);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot counts only after the last slash. In "/v1.0/abc_m" it belongs to a folder, so the stem
    // runs to the end of the path.
    const qsizetype stemEnd = dot > slash ? dot : path.size();
    // A stem shorter than two characters cannot carry the suffix, and the length test keeps the
    // index from reaching before the file name.
    if (stemEnd - (slash + 1) < 2 || path.mid(stemEnd - 2, 2) != QLatin1String("_m"))
        return urlText;
    url.setPath(path.left(stemEnd - 2) + path.mid(stemEnd), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString ORCardSetServer::plainPathExtension(const QString &urlText)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // Taking only the path keeps dots in the host or query out of it: "b.jpg?x=1.png" gives "jpg".
    const QString path = QUrl(urlText).path(QUrl::FullyEncoded);
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = last.mid(dot + 1);
    // "a.tar.gz" gives "gz", while a name ending in a dot gives an empty string.
    return plain.match(extension).hasMatch() ? extension : QString();
}

namespace {

FetchResult fetchImage(const ORImageSource &images, const QString &url)
{
    // Without a fetcher no request is made and the caller gets a default FetchResult.
    if (!images.fetcher)
        return {};
    return images.fetcher->fetch(url, FetchKind::Media, images.cancelled);
}

// Gives the text for a side: strings as they are, numbers through stringFromNumber, so 12 becomes
// "12". Anything else, booleans included, gives a null string.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return ORCardSetServer::stringFromNumber(value).toString();
    return {};
}

} // namespace

// Makes a two-sided note, front from "term" and back from "definition". Both sides exist for every
// JSON object, with empty text if a key is absent, so callers can rely on two facets in a non-null
// result.
std::shared_ptr<ORNote> ORCardSetServer::newNoteFromQuizletNotePlist(const QJsonValue &json, qint64 cardSetId,
                                                                     const ORImageSource &images) const
{
    if (!json.isObject())
        return nullptr;
    const QJsonObject object = json.toObject();
    auto note = std::make_shared<ORNote>();
    auto front = std::make_shared<ORFacet>();
    front->setFacetType(0);
    front->setText(textOf(object.value(QLatin1String("term"))));
    // The facet holds the note weakly while the note owns the facet, so the two do not keep each
    // other alive.
    front->setNote(note);
    auto back = std::make_shared<ORFacet>();
    back->setFacetType(1);
    back->setText(textOf(object.value(QLatin1String("definition"))));
    back->setNote(note);

    // If "image" is absent, null or not an object, the key path yields no string and the note
    // simply gets no image.
    const QJsonValue imageUrl = valueAtKeyPath(json, QStringLiteral("image.url"));
    if (imageUrl.isString() && !imageUrl.toString().isEmpty()) {
        const QString url = fullSizeQuizletImageUrl(imageUrl.toString());
        auto media = std::make_shared<ORFacetMedia>(url, 1, images.temporaryDirectory);
        const FetchResult fetched = fetchImage(images, url);
        if (fetched.ok()) {
            // The media is attached whatever setData returns, so an attached image can have an
            // empty filePath; check that before using the file.
            media->setData(fetched.bytes, plainPathExtension(url), QString::number(cardSetId));
            back->setImage(media);
            // The image belongs to the back side. The type changes only after a successful fetch,
            // so a failed one leaves a plain text side and still returns the note.
            back->setMediaType(1);
        } else {
            qCInfo(lcCardStore).noquote() << QStringLiteral("The image is nil at path %1").arg(url);
        }
    }
    note->setFacets({front, back});
    return note;
}

std::shared_ptr<ORNote>
ORCardSetServer::newNoteFromFlashcardExchangeNotePlist(const QJsonValue &json, qint64 cardSetId,
                                                       const ORImageSource &images) const
{
    // The descriptor must have exactly three entries; any other count gives no note at all.
    if (m_noteDescriptor.size() != 3 || !json.isObject())
        return nullptr;
    // The table's order is the order of the facets in the note: front, back, additional.
    static const std::pair<const char *, int> sides[] = {
        {"ORFacetTypeFirstSidePlist", 0}, {"ORFacetTypeBackSidePlist", 1}, {"ORFacetTypeAdditionalPlist", 2}};
    auto note = std::make_shared<ORNote>();
    for (const auto &[key, type] : sides) {
        const QVariant side = m_noteDescriptor.value(QLatin1String(key));
        if (side.typeId() != QMetaType::QVariantMap)
            continue;
        // A side with no content yields null and is left out, so a note may hold fewer than three
        // facets, even none. Tell sides apart by facetType, not by index.
        if (auto facet = newFacetFromFlashcardExchangeNotePlist(json.toObject(), side.toMap(), type,
                                                                cardSetId, images))
            note->addFacet(std::move(facet));
    }
    return note;
}

// The side descriptor holds names of JSON keys, not content: with "text" set to "question", a note
// whose "question" is 7 gets the text "7". An image key sits one level deeper, under "image" and
// then "serverKey".
std::shared_ptr<ORFacet>
ORCardSetServer::newFacetFromFlashcardExchangeNotePlist(const QJsonObject &json, const QVariantMap &side,
                                                        int type, qint64 cardSetId,
                                                        const ORImageSource &images) const
{
    auto facet = std::make_shared<ORFacet>();
    facet->setFacetType(type);
    const QString textKey = side.value(QStringLiteral("text")).toString();
    if (!textKey.isEmpty())
        facet->setText(textOf(json.value(textKey)));
    const QString imageKey =
        side.value(QStringLiteral("image")).toMap().value(QStringLiteral("serverKey")).toString();
    const QJsonValue image = imageKey.isEmpty() ? QJsonValue(QJsonValue::Undefined) : json.value(imageKey);
    if (!image.isUndefined() && !image.isNull()) {
        // The type is set as soon as the JSON has an image value, before the fetch. If that fails,
        // the side is kept with media type 1 and a null image, so test image() as well.
        facet->setMediaType(1);
        facet->setImage(
            mediaFromFlashCardExchangeImageURL(textOf(image), QString::number(cardSetId), images));
    }
    // Additional sides are often absent from a note; this drops any side with neither text nor an
    // image value.
    if (facet->text().isEmpty() && facet->mediaType() == 0)
        return nullptr;
    return facet;
}

// Fetches one image and wraps it in a media object, or returns null for an empty URL or a failed
// fetch. The URL is used as given, without the "_m" rewriting of the other note converter.
std::shared_ptr<ORFacetMedia> ORCardSetServer::mediaFromFlashCardExchangeImageURL(const QString &url,
                                                                                  const QString &cardSetId,
                                                                                  const ORImageSource &images)
{
    if (url.isEmpty())
        return nullptr;
    auto media = std::make_shared<ORFacetMedia>(url, 1, images.temporaryDirectory);
    const FetchResult fetched = fetchImage(images, url);
    if (!fetched.ok()) {
        qCInfo(lcCardStore).noquote()
            << QStringLiteral("The image is nil for cardset with ID %1 at path %2").arg(cardSetId, url);
        return nullptr;
    }
    media->setData(fetched.bytes, plainPathExtension(url), cardSetId);
    return media;
}

} // namespace lk::cardstore
