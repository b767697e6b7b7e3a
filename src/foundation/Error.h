#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace lk {

// A recoverable failure: a domain, a code and a user-info map, with the
// well-known user-info keys given accessors of their own. It is a value
// type; the underlying error is shared, never mutated after construction.
class Error
{
public:
    // Well-known user-info keys, spelled as stored files and peers spell them.
    static const QString LocalizedDescriptionKey;     // "NSLocalizedDescription"
    static const QString RecoverySuggestionKey;       // "NSLocalizedRecoverySuggestion"
    static const QString UnderlyingErrorKey;          // "NSUnderlyingError"

    Error() = default;
    Error(QString domain, qint64 code, QVariantMap userInfo = {});

    static Error withDescription(const QString &domain, qint64 code, const QString &description,
                                 const QString &recoverySuggestion = {});

    // A null error (default-constructed) stands for "no error".
    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    QVariant userInfoValue(const QString &key) const { return m_userInfo.value(key); }

    // The description shown to the user; falls back to a generic text
    // naming the domain and code when none was given.
    QString localizedDescription() const;
    QString recoverySuggestion() const;

    const Error *underlyingError() const { return m_underlying.get(); }
    Error withUnderlyingError(const Error &underlying) const;
    Error withUserInfoValue(const QString &key, const QVariant &value) const;

    bool is(const QString &domain, qint64 code) const { return m_domain == domain && m_code == code; }

    // A one-line text for logs: "Domain code: description".
    QString toString() const;

    friend bool operator==(const Error &a, const Error &b);

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    std::shared_ptr<const Error> m_underlying;
};

// Programming errors raise exceptions. Each named exception of the program
// is a class deriving from Exception and carrying its name and reason.
class Exception : public std::runtime_error
{
public:
    Exception(QString name, QString reason, QVariantMap userInfo = {});

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
};

// "LKException": raised by the library's own code on a programming error.
class LKException : public Exception
{
public:
    explicit LKException(QString reason, QVariantMap userInfo = {})
        : Exception(QStringLiteral("LKException"), std::move(reason), std::move(userInfo))
    {
    }
};

// "NSInvalidArgumentException" and "NSRangeException" equivalents for the
// generic layers.
class InvalidArgumentException : public Exception
{
public:
    explicit InvalidArgumentException(QString reason)
        : Exception(QStringLiteral("NSInvalidArgumentException"), std::move(reason))
    {
    }
};

class RangeException : public Exception
{
public:
    explicit RangeException(QString reason) : Exception(QStringLiteral("NSRangeException"), std::move(reason)) {}
};

} // namespace lk
