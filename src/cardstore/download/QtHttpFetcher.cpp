#include "cardstore/download/QtHttpFetcher.h"

#include "foundation/Logging.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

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

FetchResult QtHttpFetcher::fetch(const QString &urlText, FetchKind kind,
                                 const std::function<bool()> &cancelled)
{
    FetchResult result;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!isFetchableUrl(url)) {
        result.error = QStringLiteral("not an http or https URL");
        return result;
    }
    const qint64 limit = kind == FetchKind::Json ? MaxJsonBytes : MaxMediaBytes;

    // One manager per fetch, living on this thread: operations run on the
    // queues' own threads, and a manager may only be used on its thread.
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Without it Qt keeps everything the server sends until it is read.
    reply->setReadBufferSize(ReadBufferBytes);

    QEventLoop loop;
    QByteArray body;
    bool tooLarge = false;
    bool abortedByUs = false;
    QString refusal;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &target) {
        const QUrl previous = reply->url();
        const bool downgrade = previous.scheme().toLower() == QLatin1String("https") &&
                               target.scheme().toLower() != QLatin1String("https");
        if (!isFetchableUrl(target) || downgrade) {
            refusal = QStringLiteral("redirect refused");
            abortedByUs = true;
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            tooLarge = true;
            abortedByUs = true;
            reply->abort();
        }
    });
    // Takes what has arrived, never more than one byte past the limit.
    const auto take = [&] {
        // Room for the whole limit at once: growing step by step would
        // hold the old and the new copy together. Pages not yet written
        // take no memory.
        if (body.capacity() <= limit && reply->bytesAvailable() > 0)
            body.reserve(limit + 1);
        while (!tooLarge && reply->bytesAvailable() > 0) {
            const qint64 room = limit + 1 - body.size();
            body += reply->read(std::min(reply->bytesAvailable(), room));
            if (body.size() > limit)
                tooLarge = true;
        }
        return !tooLarge;
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (abortedByUs || take())
            return;
        abortedByUs = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        refusal = QStringLiteral("no end after %1 ms").arg(m_totalTimeoutMs);
        abortedByUs = true;
        reply->abort();
    });
    deadline.start(m_totalTimeoutMs);
    QTimer cancelPoll;
    if (cancelled) {
        QObject::connect(&cancelPoll, &QTimer::timeout, reply.get(), [&] {
            if (cancelled()) {
                refusal = QStringLiteral("cancelled");
                abortedByUs = true;
                reply->abort();
            }
        });
        cancelPoll.start(20);
    }
    if (!reply->isFinished())
        loop.exec();
    cancelPoll.stop();
    deadline.stop();
    if (!abortedByUs && reply->isReadable())
        take();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge) {
        result.error = QStringLiteral("reply over %1 bytes").arg(limit);
    } else if (!refusal.isEmpty()) {
        result.error = refusal;
    } else if (result.status == 0) {
        result.error = reply->errorString();
    } else if (result.status >= 300 && result.status <= 399) {
        // A redirect that was not followed (its target refused by Qt or by us).
        result.error = QStringLiteral("redirect not followed");
    } else if (kind == FetchKind::Media && (result.status < 200 || result.status > 299)) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else if (reply->error() != QNetworkReply::NoError &&
               reply->error() < QNetworkReply::ContentAccessDenied) {
        // A network-level failure (reset, timeout) after the headers: the
        // body may be cut short.
        result.error = reply->errorString();
    } else {
        result.bytes = body.isNull() ? QByteArray("") : body;
    }
    if (!result.error.isEmpty())
        qCDebug(lcCardStore) << "fetch failed:"
                             << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) << result.error;
    return result;
}

} // namespace lk::cardstore
