/*
 * Stands in for the network and the card services in tests. The fetcher answers from memory, and
 * one mutex guards all its state because a held fetch blocks its own thread while the test acts on
 * another. The builders below make a service description and replies that fit it: the keys "sets",
 * "terms" and "response_type" appear in both, so a change in one place needs the same change in
 * the other.
 */
#pragma once

#include "cardstore/download/ORHttpFetcher.h"
#include "cardstore/service/ORCardSetServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace lk::cardstore::test {

// Serves canned bytes by URL from memory and records the URLs asked for.
// A URL can be held: its first fetch then waits until release(), so a test
// can act while an operation is inside its fetch.
class MemoryFetcher : public ORHttpFetcher
{
public:
    // The URL has to match the requested one character for character, query included. Serving a
    // URL again replaces its earlier reply.
    void serve(const QString &url, const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(url, bytes);
    }
    // Holds one URL at a time and has to be called before the operation starts. Resetting both
    // flags lets a test hold again after an earlier release().
    void hold(const QString &url)
    {
        std::lock_guard lock(m_mutex);
        m_held = url;
        m_waiting = false;
        m_released = false;
    }
    // Waits (real time) until a fetch is held; false on timeout.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before waiting, so a fetch that was held before this call is
        // noticed too.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_waiting; });
    }
    // A held fetch waits without a time limit, so a test that holds one has to get here. The flag
    // stays set until the next hold(), so a fetch that arrives after the release does not wait.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    QStringList requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }
    // Ignores the cancel callback, so a held fetch returns only after release(), even when its
    // operation has been cancelled meanwhile.
    FetchResult fetch(const QString &url, FetchKind, const std::function<bool()> &) override
    {
        std::unique_lock lock(m_mutex);
        m_requested.push_back(url);
        if (url == m_held && !m_released) {
            // Forgetting the URL makes this the only fetch that waits; later ones for the same URL
            // pass straight through.
            m_held.clear();
            m_waiting = true;
            m_changed.notify_all();
            // Waiting gives up the mutex, so the test can still call serve(), requested() and
            // release(). The bytes are looked up afterwards, so a reply served during the hold is
            // the one returned.
            m_changed.wait(lock, [this] { return m_released; });
        }
        FetchResult result;
        // Asks whether the URL is known, not whether its bytes are empty, so an empty body can be
        // served as a success.
        if (m_bytes.contains(url))
            result.bytes = m_bytes.value(url);
        else
            result.error = QStringLiteral("not served");
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, QByteArray> m_bytes;
    QStringList m_requested;
    QString m_held;
    bool m_waiting = false;
    bool m_released = false;
};

// A "Quizlet"-shaped service description on a base URL of the test's.
inline QVariantMap quizletDescription(const QString &baseUrl, qint64 setsPerPage = 20)
{
    return {
        {"name", "Quizlet"},
        {"baseUrl", baseUrl},
        {"tag", qint64(1)},
        {"setsPerPage", setsPerPage},
        {"appKeyFormat", "&dev_key=%@"},
        {"appKeys", QVariantMap{{"mac", "KEY1"}}},
        {"tagSearchFormat", "q=%@"},
        {"userSearchFormat", "creator=%@"},
        {"cardSetIdSearchFormat", "%lld"},
        {"cardSetForTagURLFormat", "%@/sets?%@%@"},
        {"cardSetForUserURLFormat", "%@/mine?%@%@"},
        {"favoriteCardSetForUserURLFormat", "%@/favorites?%@%@"},
        {"notesInCardSetURLFormat", "%@/notes?id=%@%@"},
        {"userNotesResultsKey", "sets"},
        {"searchResultsKey", "sets"},
        {"favoriteResultsKey", "sets"},
        {"responseTypeKey", "response_type"},
        {"responseTypeValidResult", "ok"},
        {"responseTypeErrorResult", "error"},
        {"responseErrorMessageKey", "error.long_text"},
        {"cardSetKey", "sets"},
        {"notesArrayKey", "terms"},
        {"textIsEscapedForHTML", true},
        {"usernameMustBeLowercase", true},
        {"supportsUserFavoriteCardSets", true},
        {"cardSetDescriptor",
         QVariantMap{{"idAtServer", "id"},
                     {"title", "title"},
                     {"authorName", "creator"},
                     {"descriptionText", "description"},
                     {"tags", "subjects"},
                     {"cardsCount", "term_count"},
                     {"creationDate", QVariantMap{{"serverKey", "created"},
                                                  {"valueConverterSelector", "dateFromQuizletDate:"}}}}},
    };
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A list reply of sets with the given ids, titled "Set <id>".
inline QByteArray setsReply(const QList<qint64> &ids)
{
    QJsonArray sets;
    for (qint64 id : ids)
        sets.append(QJsonObject{{"id", id}, {"title", QStringLiteral("Set %1").arg(id)}, {"creator", "ann"}});
    return json({{"response_type", "ok"}, {"sets", sets}});
}

// A notes reply of n text notes, and optionally an image on the last.
inline QByteArray notesReply(int n, const QString &lastImage = {})
{
    QJsonArray terms;
    for (int i = 0; i < n; ++i) {
        QJsonObject term{{"term", QStringLiteral("t%1").arg(i)},
                         {"definition", QStringLiteral("d%1").arg(i)}};
        // With n = 0 there is no last note and the image is dropped. With n = 2 it goes on the
        // note t1/d1.
        if (i == n - 1 && !lastImage.isEmpty())
            term.insert("image", QJsonObject{{"url", lastImage}});
        terms.append(term);
    }
    // The set id is always 7, so tests ask for the notes of set 7.
    return json({{"response_type", "ok"}, {"sets", QJsonArray{QJsonObject{{"id", 7}, {"terms", terms}}}}});
}

} // namespace lk::cardstore::test
