#pragma once

#include "cardstore/download/ORHttpFetcher.h"

#include <QUrl>

namespace lk::cardstore {

// The real fetcher: a QNetworkAccessManager made for each fetch on the
// calling thread, turned by a local event loop until the reply ends.
// - Only http and https URLs are fetched, also as redirect targets, and an
//   https request is never redirected to http.
// - A transfer that stalls for transferTimeoutMs ends without bytes, and so
//   does one that is still going after totalTimeoutMs (a reply that never
//   ends, a byte at a time).
// - Bodies are read as they arrive through a read buffer of ReadBufferBytes,
//   never more than one byte past the kind's limit: memory stays within the
//   limit whatever the server sends, and the reply is aborted at the first
//   byte past it.
class QtHttpFetcher : public ORHttpFetcher
{
public:
    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr int DefaultTotalTimeoutMs = 15 * 60 * 1000;
    static constexpr qint64 ReadBufferBytes = 256 * 1024;

    explicit QtHttpFetcher(int transferTimeoutMs = DefaultTransferTimeoutMs,
                           int totalTimeoutMs = DefaultTotalTimeoutMs);
    FetchResult fetch(const QString &url, FetchKind kind, const std::function<bool()> &cancelled) override;

    // Whether a URL may be asked for at all: http or https with a host.
    static bool isFetchableUrl(const QUrl &url);

private:
    int m_transferTimeoutMs;
    int m_totalTimeoutMs;
};

} // namespace lk::cardstore
