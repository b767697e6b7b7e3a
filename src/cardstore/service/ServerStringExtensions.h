#pragma once

#include <QString>

#include <optional>

namespace lk::cardstore {

// Text that a service sends escaped for HTML, as plain text: the five XML
// entities (&amp; &lt; &gt; &quot; &apos;) and numeric references (&#38;
// &#x26;) are decoded. Text that would not be well-formed XML character
// data (a bare & or <, an unknown entity, a reference to no character)
// gives nullopt: the caller leaves that card set out.
std::optional<QString> stringByConvertingEscapedServerStringToPlainText(const QString &text);

// One URL query component: everything but the unreserved characters
// (letters, digits, - . _ ~) as %XX of its UTF-8 bytes, a space as %20, so
// that "C++ & Java" stays one search text.
QString escapedUrlComponent(const QString &text);

} // namespace lk::cardstore
