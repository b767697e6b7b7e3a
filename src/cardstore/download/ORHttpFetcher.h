#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace lk::cardstore {

// What a fetch is for: a JSON reply (read whatever the HTTP status, since
// error replies carry their message; up to 32 MiB) or a media file (only a
// 2xx answer counts; up to 16 MiB).
enum class FetchKind
{
    Json,
    Media
};

struct FetchResult
{
    QByteArray bytes; // null when the fetch gave nothing usable
    int status = 0;   // the HTTP status, 0 when none came
    QString error;    // why there are no bytes; empty on success
    bool ok() const { return error.isEmpty() && !bytes.isNull(); }
};

// Fetches one URL, blocking the calling thread (an operation's). Any thread
// may call it; concurrent calls are allowed. cancelled, when given, is
// polled while the request runs: once it answers true the request is
// aborted and the result carries no bytes.
class ORHttpFetcher
{
public:
    static constexpr qint64 MaxJsonBytes = 32LL * 1024 * 1024;
    static constexpr qint64 MaxMediaBytes = 16LL * 1024 * 1024;

    virtual ~ORHttpFetcher() = default;
    virtual FetchResult fetch(const QString &url, FetchKind kind, const std::function<bool()> &cancelled) = 0;
};

} // namespace lk::cardstore
