#pragma once

#include "cardstore/download/ORHttpFetcher.h"
#include "cardstore/service/ORCardSetServer.h"
#include "foundation/Operation.h"

#include <QJsonObject>

#include <atomic>
#include <optional>

namespace lk::cardstore {

// One request of the card-set store: fetches a URL of a service on the
// operation's thread, reads the reply as JSON and checks its reply type.
// The fields are written by the operation's thread only and read by its
// manager once it has finished.
class ORDownloadOperation : public Operation
{
public:
    ORDownloadOperation(ORCardSetServerPtr server, const QString &urlString,
                        std::shared_ptr<ORHttpFetcher> fetcher);

    bool downloadSucceeded() const { return m_downloadSucceeded; }
    ORCardSetServerPtr server() const { return m_server; }
    QString downloadURL() const { return m_downloadURL; }
    // The text to show when the request failed; empty when there is none.
    QString errorMessage() const { return m_errorMessage; }
    // Whether the service answered the last request at all (any HTTP status);
    // false when it could not be reached.
    bool serviceAnswered() const { return m_serviceAnswered; }

    // Fetches and checks the reply: its root object (the first element of
    // a root array), or nullopt with errorMessage set and no success.
    std::optional<QJsonObject> downloadedRootDictionary();

protected:
    // Whether the run should stop: cancelled by the queue (or, for notes,
    // asked to stop by the manager).
    virtual bool shouldStop() const { return isCancelled(); }

    std::shared_ptr<ORHttpFetcher> m_fetcher;
    ORCardSetServerPtr m_server;
    QString m_downloadURL;
    bool m_downloadSucceeded = false;
    QString m_errorMessage;
    bool m_serviceAnswered = false;
};

// A page of card sets, through the service's card-set descriptor.
class ORCardSetListDownloadOperation : public ORDownloadOperation
{
public:
    ORCardSetListDownloadOperation(ORCardSetServerPtr server, const QString &urlString,
                                   const QString &resultsKey, std::shared_ptr<ORHttpFetcher> fetcher);

    // None (nullopt) unless the reply held card sets.
    const std::optional<std::vector<ORCardSetPtr>> &cardSets() const { return m_cardSets; }
    QString resultsKey() const { return m_resultsKey; }

    // One JSON card set as an ORCardSet, or null (logged) when a value has
    // the wrong type or an escaped title is not well-formed.
    static ORCardSetPtr cardSetFromJson(const ORCardSetServer &server, const QJsonValue &json);

protected:
    void main() override;

private:
    QString m_resultsKey;
    std::optional<std::vector<ORCardSetPtr>> m_cardSets;
};

// The notes of one card set, through the service's note converter, with
// progress.
class ORNotesDownloadOperation : public ORDownloadOperation
{
public:
    ORNotesDownloadOperation(ORCardSetServerPtr server, const QString &urlString,
                             std::shared_ptr<ORHttpFetcher> fetcher, const QString &temporaryDirectory);

    const std::optional<ORNoteList> &notes() const { return m_notes; }
    qint64 cardSetID() const { return m_cardSetID; }
    void setCardSetID(qint64 id) { m_cardSetID = id; }
    double percentageCompleted() const { return m_percentageCompleted.load(); }
    bool shouldCancel() const { return m_shouldCancel.load(); }
    // Any thread: asks the run to stop at its next check (and aborts a
    // fetch under way).
    void setShouldCancel(bool value) { m_shouldCancel.store(value); }
    // Called on the operation's thread with each new percentageCompleted.
    // Set before the operation is queued.
    void setProgressHandler(std::function<void(double)> handler) { m_progress = std::move(handler); }

protected:
    void main() override;
    bool shouldStop() const override { return isCancelled() || m_shouldCancel.load(); }

private:
    void setPercentage(double value);
    // Drops notes already made, with their media files.
    void discardNotes();

    QString m_temporaryDirectory;
    std::optional<ORNoteList> m_notes;
    qint64 m_cardSetID = 0;
    std::atomic<double> m_percentageCompleted{0.0};
    std::atomic<bool> m_shouldCancel{false};
    std::function<void(double)> m_progress;
};

} // namespace lk::cardstore
