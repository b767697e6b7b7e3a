#pragma once

#include "cardstore/model/ORCardSet.h"
#include "cardstore/model/ORNote.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace lk::cardstore {

class ORHttpFetcher;

// What a note converter needs to fetch and keep a note's images: the
// fetcher, the temporary folder below which the media folders live, and the
// operation's cancel question (an image fetch is aborted once it says yes).
struct ORImageSource
{
    ORHttpFetcher *fetcher = nullptr;
    QString temporaryDirectory;
    std::function<bool()> cancelled;
};

// One online card-set service, made from its description (a dictionary of
// the "ORServersData" list). It builds the service's request URLs, turns
// JSON values into model values through named converters and turns one JSON
// note into an ORNote.
//
// Loading and the URL builders run on the main thread; the converters run
// on the operations' threads and only read the fields.
class ORCardSetServer
{
public:
    // Fills a new service from one description dictionary. Only the known
    // fields are read, each with its own type: an unknown key or a value of
    // the wrong type is logged and left out (the field stays empty).
    static std::shared_ptr<ORCardSetServer> fromDescription(const QVariantMap &description);

    // Sets one field by name from a property-list value; false (and
    // nothing set) for an unknown name or a value of the wrong type.
    bool setDescriptionValue(const QString &key, const QVariant &value);

    QString displayName() const { return m_displayName; }
    QString name() const { return m_name; }
    QString abbreviatedName() const { return m_abbreviatedName; }
    QString username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }
    // Kept in memory only: never written to the user defaults, a file, a log
    // or a request.
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString baseUrl() const { return m_baseUrl; }
    QString signupUrl() const { return m_signupUrl; }
    QString siteUrl() const { return m_siteUrl; }
    QString userNotesResultsKey() const { return m_userNotesResultsKey; }
    QString searchResultsKey() const { return m_searchResultsKey; }
    QString favoriteResultsKey() const { return m_favoriteResultsKey; }
    QVariantMap cardSetDescriptor() const { return m_cardSetDescriptor; }
    QString responseTypeKey() const { return m_responseTypeKey; }
    QString responseTypeValidResult() const { return m_responseTypeValidResult; }
    QString responseTypeErrorResult() const { return m_responseTypeErrorResult; }
    QString responseErrorMessageKey() const { return m_responseErrorMessageKey; }
    QString cardSetKey() const { return m_cardSetKey; }
    QString notesArrayKey() const { return m_notesArrayKey; }
    QVariantMap noteDescriptor() const { return m_noteDescriptor; }
    bool supportsUserFavoriteCardSets() const { return m_supportsUserFavoriteCardSets; }
    // Whether the description names where the service is: a "baseUrl"
    // that is an http or https address with a host. The shipped
    // description names none.
    bool isConfigured() const;
    bool textIsEscapedForHTML() const { return m_textIsEscapedForHTML; }
    quint64 tag() const { return m_tag; }
    quint64 setsPerPage() const { return m_setsPerPage; }
    QVariantList categories() const { return m_categories; }
    bool usernameMustBeLowercase() const { return m_usernameMustBeLowercase; }

    // URL builders; none touches the network.
    QString appKeyURLString() const;
    QString urlStringForCardSetsForTag(const QString &text) const;
    QString urlStringForUserCardSets() const;
    QString urlStringForCardSetsOfUser(const QString &username) const;
    QString urlStringForUserFavoriteCardSets() const;
    QString urlStringForNotesForCardSetsWithId(qint64 cardSetId) const;
    QString nextPageURLStringFromURLString(const QString &url) const;

    // The value converters a card-set descriptor may name, by name. nullopt
    // for a name that is none of them; an invalid QVariant for input the
    // converter cannot use.
    static std::optional<QVariant> convertValue(const QString &converterName, const QJsonValue &value);
    static QVariant dateFromQuizletDate(const QJsonValue &value);
    static QVariant dateFromFlashcardExchangeDate(const QJsonValue &value);
    static QVariant stringFromNumber(const QJsonValue &value);
    static QVariant urlStringFromQuizletImageUrl(const QJsonValue &value);

    // Note converters; null when the JSON note cannot be made into a note.
    std::shared_ptr<ORNote> newNoteFromQuizletNotePlist(const QJsonValue &note, qint64 cardSetId,
                                                        const ORImageSource &images) const;
    std::shared_ptr<ORNote> newNoteFromFlashcardExchangeNotePlist(const QJsonValue &note, qint64 cardSetId,
                                                                  const ORImageSource &images) const;
    std::shared_ptr<ORFacet> newFacetFromFlashcardExchangeNotePlist(const QJsonObject &note,
                                                                    const QVariantMap &sideDescriptor,
                                                                    int type, qint64 cardSetId,
                                                                    const ORImageSource &images) const;
    static std::shared_ptr<ORFacetMedia> mediaFromFlashCardExchangeImageURL(const QString &url,
                                                                            const QString &cardSetId,
                                                                            const ORImageSource &images);

    // The "Quizlet" image URL with a trailing "_m" of its file name dropped;
    // only the path changes (port, query and user info stay).
    static QString fullSizeQuizletImageUrl(const QString &url);
    // The URL's file extension when it is 1-8 ASCII letters or digits.
    static QString plainPathExtension(const QString &url);

private:
    QString userComponent(const QString &username) const;

    QString m_displayName;
    QString m_name;
    QString m_abbreviatedName;
    QString m_username;
    QString m_password;
    QString m_baseUrl;
    QString m_signupUrl;
    QString m_siteUrl;
    QString m_appKeyFormat;
    QVariantMap m_appKeys;
    QString m_tagSearchFormat;
    QString m_userSearchFormat;
    QString m_cardSetIdSearchFormat;
    QString m_cardSetForTagURLFormat;
    QString m_cardSetForUserURLFormat;
    QString m_favoriteCardSetForUserURLFormat;
    QString m_notesInCardSetURLFormat;
    QString m_userNotesResultsKey;
    QString m_searchResultsKey;
    QString m_favoriteResultsKey;
    QVariantMap m_cardSetDescriptor;
    QString m_cardSetTotalPagesSelector;
    QString m_responseTypeKey;
    QString m_responseTypeValidResult;
    QString m_responseTypeErrorResult;
    QString m_responseErrorNameKey;
    QString m_responseErrorMessageKey;
    QString m_cardSetKey;
    QString m_notesArrayKey;
    QVariantMap m_noteDescriptor;
    bool m_supportsUserFavoriteCardSets = false;
    bool m_textIsEscapedForHTML = false;
    quint64 m_tag = 0;
    quint64 m_setsPerPage = 0;
    QVariantList m_categories;
    bool m_usernameMustBeLowercase = false;
    QString m_cardSetArrayKey;
};

using ORCardSetServerPtr = std::shared_ptr<ORCardSetServer>;

// Applies a format of the service description: each "%@" (and, for the id
// format, an integer placeholder such as "%lld" or "%d") takes the next
// argument, "%%" is a percent sign; any other text stands as it is.
QString applyServiceFormat(const QString &format, const QStringList &arguments);

} // namespace lk::cardstore
