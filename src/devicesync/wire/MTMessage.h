#pragma once

#include "archive/ArchiveClassRegistry.h"
#include "archive/KeyedCoding.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace lk {

// One message of the Wi-Fi sync connection: a kind and an optional payload.
// On the wire it is the keyed archive of this object, class "MTMessage",
// keys "tag" (32-bit integer) and "dataContent" (data, or nil).
class MTMessage : public KeyedCoding
{
public:
    enum Tag : qint32
    {
        Handshake = 4,
        BeginDialog = 1000,
        Stage = 1100,
        AcknowledgeStage = 1200,
        ConcludeDialog = 1300,
        CancelDialog = 1400,
    };

    static const QString ClassName; // "MTMessage"

    MTMessage() = default;
    MTMessage(qint32 tag, std::optional<QByteArray> dataContent = std::nullopt)
        : m_tag(tag), m_dataContent(std::move(dataContent))
    {
    }

    qint32 tag() const { return m_tag; }
    // False for a message read from a frame whose "tag" is not a 32-bit
    // integer (text, a boolean, a real, missing): such a message has no
    // kind and is never handed to anyone, like one of an unknown tag.
    bool hasReadableTag() const { return m_tagReadable; }
    const std::optional<QByteArray> &dataContent() const { return m_dataContent; }

    // A message whose payload is the keyed archive of `root` (a number, an
    // array or a dictionary of property-list values).
    static MTMessage withPayload(qint32 tag, const QVariant &root);
    // The payload's root object, decoded with the built-in classes only;
    // invalid (and *error set) when there is no payload or it is unreadable.
    QVariant payloadValue(Error *error = nullptr) const;

    QString classNameForArchiver() const override { return ClassName; }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // The archive of the message, as framed on the wire.
    QByteArray archived() const;
    // The message in a frame body; nullopt (and *error set) when the body is
    // not the archive of an MTMessage.
    static std::optional<MTMessage> fromArchive(const QByteArray &body, Error *error = nullptr);

    // The only class a frame body may make.
    static const ArchiveClassRegistry &registry();

private:
    qint32 m_tag = 0;
    bool m_tagReadable = true;
    std::optional<QByteArray> m_dataContent;
};

} // namespace lk
