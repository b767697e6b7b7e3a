/*
 * Turns a message, a 32-bit tag with optional payload bytes, into a keyed archive and back. There
 * are two layers: withPayload archives the value into bytes, and archived wraps tag and bytes in a
 * second archive. Reading goes the other way in two steps, so fromArchive can succeed on a message
 * whose payload payloadValue then fails to decode.
 */
#include "devicesync/wire/MTMessage.h"

#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"

#include <limits>

namespace lk {

const QString MTMessage::ClassName = QStringLiteral("MTMessage");

namespace {

const QString TagKey = QStringLiteral("tag");
const QString DataContentKey = QStringLiteral("dataContent");

Error unreadable(const QString &reason)
{
    return Error::withDescription(KeyedUnarchiver::ErrorDomain, KeyedUnarchiver::CorruptArchiveError, reason);
}

} // namespace

MTMessage MTMessage::withPayload(qint32 tag, const QVariant &root)
{
    return MTMessage(tag, KeyedArchiver::archivedDataWithRootObject(root));
}

QVariant MTMessage::payloadValue(Error *error) const
{
    if (!m_dataContent) {
        if (error)
            *error = unreadable(QStringLiteral("The message has no payload."));
        return {};
    }
    // Left empty, so the MTMessage class registered below is not available to payloads.
    static const ArchiveClassRegistry builtInsOnly;
    return KeyedUnarchiver::unarchiveObjectWithData(*m_dataContent, builtInsOnly, error);
}

void MTMessage::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeInt32(m_tag, TagKey);
    coder.encodeObject(m_dataContent ? QVariant(*m_dataContent) : QVariant(), DataContentKey);
}

QByteArray MTMessage::archived() const
{
    return KeyedArchiver::archivedDataWithRootObject(codingVariant(std::make_shared<MTMessage>(*this)));
}

const ArchiveClassRegistry &MTMessage::registry()
{
    static const ArchiveClassRegistry registry = [] {
        ArchiveClassRegistry made;
        made.registerClass(ClassName, [](KeyedUnarchiver &coder) -> KeyedCodingPtr {
            // Read at 64 bits so that a tag too large is noticed, not cut down. 2147483648, one
            // above the qint32 maximum, gives tag 0 with m_tagReadable false, as does a missing
            // tag; the message itself is still returned.
            const qint64 wide = coder.containsIntegerForKey(TagKey) ? coder.decodeInt64ForKey(TagKey) : 0;
            const bool tagReadable = coder.containsIntegerForKey(TagKey) &&
                                     wide >= std::numeric_limits<qint32>::min() &&
                                     wide <= std::numeric_limits<qint32>::max();
            const QVariant data = coder.decodeObjectForKey(DataContentKey);
            // A missing payload is accepted and becomes nullopt, while one of another type fails
            // the whole archive.
            if (data.isValid() && data.metaType() != QMetaType::fromType<QByteArray>()) {
                coder.failWithReason(QStringLiteral("The message's content is not data."));
                return nullptr;
            }
            auto message = std::make_shared<MTMessage>(
                tagReadable ? qint32(wide) : 0,
                data.isValid() ? std::optional<QByteArray>(data.toByteArray()) : std::nullopt);
            message->m_tagReadable = tagReadable;
            return message;
        });
        return made;
    }();
    return registry;
}

std::optional<MTMessage> MTMessage::fromArchive(const QByteArray &body, Error *error)
{
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(body, registry(), error);
    if (auto message = codingFromVariant<MTMessage>(root))
        return *message;
    // An archive can decode well and still hold some other root, which leaves no error set; one
    // already reported is kept.
    if (error && error->isNull())
        *error = unreadable(QStringLiteral("The frame does not hold a message."));
    return std::nullopt;
}

} // namespace lk
