#pragma once

#include <QChar>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// Conversions that note text needs: plain text to the HTML kept in a facet's
// text and back, white space that survives HTML layout, quoting of fields in
// delimited-text files, trimming and emptiness tests. "Character" means one
// UTF-16 unit, as QString counts them.
namespace lk::StringExtensions {

// A ".." for each component of `directory` (the root "/" counts as one),
// joined by "/", with `absolutePath` appended directly:
// ("/a/b", "/x") -> "../../../x". Empty components (doubled or trailing
// slashes) do not count.
QString relativePathFromDirectoryToAbsolutePath(const QString &directory, const QString &absolutePath);

// Where drawCenteredInRect draws text of the given size: the rectangle inset
// by floor((rect - text) / 2) on each axis, computed in single precision,
// then rounded outward to whole pixels. Text larger than the rectangle gives
// negative insets and so a larger rectangle.
QRect centeredTextRect(const QRectF &rect, const QSizeF &textSize);

// Draws the text centred in the rectangle with the painter's current font
// and pen (the text attributes).
void drawCenteredInRect(QPainter &painter, const QString &text, const QRectF &rect);

// True when nothing but white space and line breaks remains after trimming
// them from both ends (so also for the empty and the null string).
bool isEmpty(const QString &text);

// The text as HTML: the five special characters become entities, each line
// ending ("\n\r", "\r\n", "\n" or "\r") one "<br />", a tab three spaces; then
// the spaces are normalised (stringByNormalizingSpacesInHTML). An existing
// entity is escaped again ("&lt;" -> "&amp;lt;").
QString stringByEscapingForEmbeddingInHTML(const QString &text);

// Every "&nbsp;" becomes a space, then each run of spaces alternates between
// space and "&nbsp;" so that no two plain spaces stand together. A run that
// starts the text or follows a tag (">") begins with "&nbsp;", which HTML
// layout does not drop; any other run begins with a plain space, so a lone
// space between words stays a space.
QString stringByNormalizingSpacesInHTML(const QString &html);

// The text with every stretch from "<" up to and including the next ">"
// removed; text after a "<" that is never closed is dropped.
QString stringByStrippingTags(const QString &html);

// The plain text of an HTML fragment as Qt's rich-text reader renders it:
// entities decoded, "<br>" and paragraphs as line breaks, runs of white
// space collapsed, non-breaking spaces as plain spaces. Parsed by a
// SealedTextDocument: nothing the markup names (style sheets, pictures,
// links) is ever opened. Needs a QGuiApplication; without one it raises
// LKException.
QString stringByConvertingHTMLToPlainText(const QString &html);

// The text as one field of a delimited-text file: unchanged when it holds no
// line break, double quote or delimiter; otherwise each double quote doubled
// and the whole enclosed in double quotes.
QString stringByQuotingDelimitedTextWithDelimiter(const QString &field, QChar delimiter);

// The text when it has at most `maximumLength` characters, otherwise its
// first maximumLength - 3 characters followed by "...". A length below 3
// keeps no characters and answers "..." for any longer text; a cut never
// splits a surrogate pair.
QString abbreviatedStringWithMaximumLength(const QString &text, qsizetype maximumLength);

// Removes the last character; does nothing to an empty string.
void trimLastCharacter(QString &text);

} // namespace lk::StringExtensions
