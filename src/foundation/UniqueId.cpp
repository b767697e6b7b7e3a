#include "foundation/UniqueId.h"

#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace lk {

namespace {

// Every inserted object takes two of these, and an import inserts millions
// of objects: a system call for each identifier's random bits and another
// for the process id cost more than the rest of an insert. The random bits
// come from the system generator in blocks, and the process id is asked
// once; both start over in a child made by fork.
std::atomic<qint64> cachedProcessId{0};
std::atomic<unsigned> forkGeneration{0};

void forgetAfterFork()
{
    cachedProcessId.store(0, std::memory_order_relaxed);
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

void watchForks()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, forgetAfterFork); });
}

qint64 processId()
{
    watchForks();
    qint64 pid = cachedProcessId.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = qint64(::getpid());
        cachedProcessId.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

struct RandomBlock
{
    static constexpr size_t BytesPerUuid = 16;
    static constexpr size_t Uuids = 256;
    std::array<quint32, Uuids * BytesPerUuid / sizeof(quint32)> words{};
    size_t next = Uuids;
    unsigned generation = 0;

    const uchar *take()
    {
        watchForks();
        const unsigned current = forkGeneration.load(std::memory_order_relaxed);
        if (next == Uuids || generation != current) {
            QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
            next = 0;
            generation = current;
        }
        return reinterpret_cast<const uchar *>(words.data()) + BytesPerUuid * next++;
    }
};

thread_local RandomBlock t_random;

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// The last time stamp handed out by a time-ordered UUID: milliseconds since
// 1970 shifted left by 12 bits, the low 12 bits a sequence within the
// millisecond. Each new one is above the last, so that the strings sort in
// the order they were made even when the clock steps back.
std::atomic<quint64> lastOrderedStamp{0};

quint64 nextOrderedStamp()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const quint64 stamp = quint64(std::max<qint64>(now.count(), 0)) << 12;
    quint64 last = lastOrderedStamp.load(std::memory_order_relaxed);
    quint64 next = 0;
    do {
        next = std::max(stamp, last + 1);
    } while (!lastOrderedStamp.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

// Writes a new UUID, 36 characters, upper case: version 4 (random), or with
// `ordered` version 7 (a time stamp from nextOrderedStamp, then random bits).
QChar *writeUuid(QChar *out, bool ordered = false)
{
    uchar bytes[RandomBlock::BytesPerUuid];
    std::copy_n(t_random.take(), RandomBlock::BytesPerUuid, bytes);
    if (ordered) {
        const quint64 stamp = nextOrderedStamp();
        for (int i = 0; i < 6; ++i)
            bytes[i] = uchar(stamp >> (12 + 8 * (5 - i)));
        bytes[6] = uchar(0x70 | ((stamp >> 8) & 0x0F)); // version 7: time-ordered
        bytes[7] = uchar(stamp);
    } else {
        bytes[6] = uchar((bytes[6] & 0x0F) | 0x40); // version 4: random
    }
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QChar(HexDigits[bytes[i] >> 4]);
        *out++ = QChar(HexDigits[bytes[i] & 0x0F]);
    }
    return out;
}

constexpr qsizetype UuidLength = 36;

} // namespace

QString UniqueId::uuidString()
{
    QString text(UuidLength, Qt::Uninitialized);
    writeUuid(text.data());
    return text;
}

QString UniqueId::processUniqueString()
{
    return processUniqueString(false);
}

QString UniqueId::orderedProcessUniqueString()
{
    return processUniqueString(true);
}

QString UniqueId::processUniqueString(bool ordered)
{
    // The sequence number makes two calls differ even if the random source
    // ever repeated itself within one run.
    static std::atomic<quint64> sequence{0};
    const quint64 n = ++sequence;
    char pidDigits[24];
    int pidLength = 0;
    for (quint64 pid = quint64(processId()); pid || pidLength == 0; pid /= 10)
        pidDigits[pidLength++] = char('0' + pid % 10);

    QString text(UuidLength + 1 + pidLength + 1 + 16, Qt::Uninitialized);
    QChar *out = writeUuid(text.data(), ordered);
    *out++ = QLatin1Char('-');
    while (pidLength)
        *out++ = QLatin1Char(pidDigits[--pidLength]);
    *out++ = QLatin1Char('-');
    for (int shift = 60; shift >= 0; shift -= 4)
        *out++ = QChar(HexDigits[(n >> shift) & 0x0F]);
    return text;
}

} // namespace lk
