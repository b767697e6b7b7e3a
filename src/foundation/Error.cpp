/*
 * Treats errors as values: adding an underlying error or a user-info value answers a changed copy
 * and leaves the original alone, and the texts for users and logs are derived from the domain,
 * code and map. The underlying error is kept beside the map, not in it under UnderlyingErrorKey.
 */
#include "foundation/Error.h"

namespace lk {

const QString Error::LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString Error::RecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
const QString Error::UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");

Error::Error(QString domain, qint64 code, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
}

Error Error::withDescription(const QString &domain, qint64 code, const QString &description,
                             const QString &recoverySuggestion)
{
    // Empty texts add no key, so the error compares equal to one made without them.
    QVariantMap info;
    if (!description.isEmpty())
        info.insert(LocalizedDescriptionKey, description);
    if (!recoverySuggestion.isEmpty())
        info.insert(RecoverySuggestionKey, recoverySuggestion);
    return Error(domain, code, info);
}

QString Error::localizedDescription() const
{
    const QString text = m_userInfo.value(LocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    if (isNull())
        return {};
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::recoverySuggestion() const
{
    return m_userInfo.value(RecoverySuggestionKey).toString();
}

Error Error::withUnderlyingError(const Error &underlying) const
{
    Error copy = *this;
    // A null argument clears an underlying error set earlier. Otherwise the stored copy is const,
    // so further copies of this error can share it.
    copy.m_underlying = underlying.isNull() ? nullptr : std::make_shared<const Error>(underlying);
    return copy;
}

Error Error::withUserInfoValue(const QString &key, const QVariant &value) const
{
    Error copy = *this;
    copy.m_userInfo.insert(key, value);
    return copy;
}

QString Error::toString() const
{
    if (isNull())
        return QStringLiteral("(no error)");
    QString text = QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(localizedDescription());
    // Recurses down the chain, each underlying error nesting in its own parentheses.
    if (m_underlying)
        text += QStringLiteral(" (underlying: %1)").arg(m_underlying->toString());
    return text;
}

bool operator==(const Error &a, const Error &b)
{
    if (a.m_domain != b.m_domain || a.m_code != b.m_code || a.m_userInfo != b.m_userInfo)
        return false;
    // Past this point both have an underlying error or neither has, so one check is enough before
    // the two are compared by content.
    if (bool(a.m_underlying) != bool(b.m_underlying))
        return false;
    return !a.m_underlying || *a.m_underlying == *b.m_underlying;
}

// The base is initialised before the members, so name and reason are still whole when the what()
// text is built from them; the moves come afterwards.
Exception::Exception(QString name, QString reason, QVariantMap userInfo)
    : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()), m_name(std::move(name)),
      m_reason(std::move(reason)), m_userInfo(std::move(userInfo))
{
}

} // namespace lk
