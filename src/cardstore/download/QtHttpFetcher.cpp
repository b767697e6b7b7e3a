#include "cardstore/download/QtHttpFetcher.h"

#include "foundation/Logging.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace lk::cardstore {

QtHttpFetcher::QtHttpFetcher(int transferTimeoutMs, int totalTimeoutMs)
    : m_transferTimeoutMs(transferTimeoutMs), m_totalTimeoutMs(totalTimeoutMs)
{
}

bool QtHttpFetcher::isFetchableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

namespace {

std::unique_ptr<QNetworkReply> startRequest(QNetworkAccessManager &manager, const QUrl &url,
                                            int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Without it Qt keeps everything the server sends until it is read.
    reply->setReadBufferSize(QtHttpFetcher::ReadBufferBytes);
    return reply;
}

// One reply on its way in: what has arrived of the body and why, if at all,
// we ended it. The watchers abort the reply; the reply's end quits the loop.
class Transfer
{
public:
    Transfer(QNetworkReply &reply, qint64 limit) : m_reply(reply), m_limit(limit) {}

    // Follows a redirect only to a fetchable URL, and from https only to https.
    void checkRedirects()
    {
        QObject::connect(&m_reply, &QNetworkReply::redirected, &m_reply, [this](const QUrl &target) {
            const QUrl previous = m_reply.url();
            const bool downgrade = previous.scheme().toLower() == QLatin1String("https") &&
                                   target.scheme().toLower() != QLatin1String("https");
            if (!QtHttpFetcher::isFetchableUrl(target) || downgrade) {
                abort(QStringLiteral("redirect refused"));
                return;
            }
            emit m_reply.redirectAllowed();
        });
    }

    // Ends a reply that announces more than the limit before any byte of it.
    void checkAnnouncedLength()
    {
        QObject::connect(&m_reply, &QNetworkReply::metaDataChanged, &m_reply, [this] {
            const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_limit) {
                m_tooLarge = true;
                abort({});
            }
        });
    }

    // Reads the body as it arrives and ends the reply at the first byte past
    // the limit.
    void readAsItArrives()
    {
        QObject::connect(&m_reply, &QNetworkReply::readyRead, &m_reply, [this] {
            if (m_abortedByUs || take())
                return;
            abort({});
        });
    }

    // Turns a local event loop until the reply ends, it runs past
    // `totalTimeoutMs`, or `cancelled` answers true (asked every 20 ms).
    void waitForEnd(int totalTimeoutMs, const std::function<bool()> &cancelled)
    {
        QEventLoop loop;
        QObject::connect(&m_reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &m_reply, [this, totalTimeoutMs] {
            abort(QStringLiteral("no end after %1 ms").arg(totalTimeoutMs));
        });
        deadline.start(totalTimeoutMs);
        QTimer cancelPoll;
        if (cancelled) {
            QObject::connect(&cancelPoll, &QTimer::timeout, &m_reply, [this, &cancelled] {
                if (cancelled())
                    abort(QStringLiteral("cancelled"));
            });
            cancelPoll.start(20);
        }
        if (!m_reply.isFinished())
            loop.exec();
        cancelPoll.stop();
        deadline.stop();
        if (!m_abortedByUs && m_reply.isReadable())
            take();
    }

    // The body, or why there is none.
    FetchResult result(FetchKind kind) const
    {
        FetchResult result;
        result.status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_tooLarge) {
            result.error = QStringLiteral("reply over %1 bytes").arg(m_limit);
        } else if (!m_refusal.isEmpty()) {
            result.error = m_refusal;
        } else if (result.status == 0) {
            result.error = m_reply.errorString();
        } else if (result.status >= 300 && result.status <= 399) {
            // A redirect that was not followed (its target refused by Qt or by us).
            result.error = QStringLiteral("redirect not followed");
        } else if (kind == FetchKind::Media && (result.status < 200 || result.status > 299)) {
            result.error = QStringLiteral("HTTP status %1").arg(result.status);
        } else if (m_reply.error() != QNetworkReply::NoError &&
                   m_reply.error() < QNetworkReply::ContentAccessDenied) {
            // A network-level failure (reset, timeout) after the headers: the
            // body may be cut short.
            result.error = m_reply.errorString();
        } else {
            result.bytes = m_body.isNull() ? QByteArray("") : m_body;
        }
        return result;
    }

private:
    // Takes what has arrived, never more than one byte past the limit.
    bool take()
    {
        // Room for the whole limit at once: growing step by step would
        // hold the old and the new copy together. Pages not yet written
        // take no memory.
        if (m_body.capacity() <= m_limit && m_reply.bytesAvailable() > 0)
            m_body.reserve(m_limit + 1);
        while (!m_tooLarge && m_reply.bytesAvailable() > 0) {
            const qint64 room = m_limit + 1 - m_body.size();
            m_body += m_reply.read(std::min(m_reply.bytesAvailable(), room));
            if (m_body.size() > m_limit)
                m_tooLarge = true;
        }
        return !m_tooLarge;
    }

    // An empty reason leaves the one the result gives (the size).
    void abort(const QString &reason)
    {
        if (!reason.isEmpty())
            m_refusal = reason;
        m_abortedByUs = true;
        m_reply.abort();
    }

    QNetworkReply &m_reply;
    const qint64 m_limit;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_abortedByUs = false;
    QString m_refusal;
};

} // namespace

FetchResult QtHttpFetcher::fetch(const QString &urlText, FetchKind kind,
                                 const std::function<bool()> &cancelled)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!isFetchableUrl(url)) {
        FetchResult refused;
        refused.error = QStringLiteral("not an http or https URL");
        return refused;
    }
    const qint64 limit = kind == FetchKind::Json ? MaxJsonBytes : MaxMediaBytes;

    // One manager per fetch, living on this thread: operations run on the
    // queues' own threads, and a manager may only be used on its thread.
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    const std::unique_ptr<QNetworkReply> reply = startRequest(manager, url, m_transferTimeoutMs);
    Transfer transfer(*reply, limit);
    transfer.checkRedirects();
    transfer.checkAnnouncedLength();
    transfer.readAsItArrives();
    transfer.waitForEnd(m_totalTimeoutMs, cancelled);

    FetchResult result = transfer.result(kind);
    if (!result.error.isEmpty())
        qCDebug(lcCardStore) << "fetch failed:"
                             << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) << result.error;
    return result;
}

} // namespace lk::cardstore
