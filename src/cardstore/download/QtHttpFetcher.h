#pragma once

#include "cardstore/download/ORHttpFetcher.h"

#include <QUrl>

namespace lk::cardstore {

// The real fetcher: a QNetworkAccessManager made for each fetch on the
// calling thread, turned by a local event loop until the reply ends.
// - Only http and https URLs are fetched, also as redirect targets, and an
//   https request is never redirected to http.
// - A transfer that stalls for transferTimeoutMs ends without bytes.
// - Bodies are counted while they arrive and a reply over the kind's limit
//   is aborted.
class QtHttpFetcher : public ORHttpFetcher
{
public:
    static constexpr int DefaultTransferTimeoutMs = 30000;

    explicit QtHttpFetcher(int transferTimeoutMs = DefaultTransferTimeoutMs);
    FetchResult fetch(const QString &url, FetchKind kind, const std::function<bool()> &cancelled) override;

    // Whether a URL may be asked for at all: http or https with a host.
    static bool isFetchableUrl(const QUrl &url);

private:
    int m_transferTimeoutMs;
};

} // namespace lk::cardstore
