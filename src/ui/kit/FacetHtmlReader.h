#pragma once

// Facet HTML made ready for QTextDocument.
//
// A facet's text is an HTML fragment whose font sizes are mostly relative
// ("font-size: 150%", nested spans multiplying) to the size of the text
// container it is shown in. QTextDocument ignores percentage sizes and
// fractional pixel sizes, so before setHtml() the fragment goes through
// resolveFontSizes(), which turns every size into whole pixels:
//
//     document.setHtml(FacetHtmlReader::resolveFontSizes(facetHtml, 16.0));
//
// A percentage multiplies the size of its parent element (the container's
// size at the top); a pixel size stands by itself and is what percentages
// below it multiply. A size that is not a plain number of pixels or a
// positive percentage ("abcpx", "em", "-5px"), or that comes out below 1 or
// above 1000 pixels, is dropped and the element keeps its parent's size.
//
// Pasted HTML goes through cleanPastedHtml() instead: the tags and their
// attributes stay, and of each inline style only the colour is kept, so that
// fonts, sizes and backgrounds of the source are gone while <b>, <i>, lists
// and links remain. This works on the markup itself, before any parsing,
// because QTextDocument would merge <b> with "font-weight: bold" and the two
// could no longer be told apart.
//
// Both passes also drop what never belongs in a facet: script, style, frame
// and object elements with their content, on...= handler attributes and
// script hrefs. Neither pass recurses: the tokenizer is a loop and the open
// elements are a list, so 10,000 nested spans or a megabyte of markup take
// linear time and no stack. Malformed markup is passed through as text
// (a stray "<" becomes "&lt;"); nothing is ever refused.
//
// Pure functions of their arguments; any thread.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace lk {

class FacetHtmlReader
{
public:
    struct Attribute
    {
        QString name;  // lower case
        QString value; // as written (entities not decoded)
        bool hasValue = false;
    };

    struct Token
    {
        enum class Kind
        {
            Text,     // raw text, entities not decoded
            StartTag, // name, attributes, selfClosing
            EndTag,   // name
            Ignored,  // comment, doctype, processing instruction
        };
        Kind kind = Kind::Text;
        QString name; // lower case, tags only
        QList<Attribute> attributes;
        bool selfClosing = false;
        QString text; // Text only
    };

    // The markup as a flat list of tokens. The content of script, style,
    // frame, object and title elements is skipped (their start and end tags
    // are still tokens).
    static QList<Token> tokenize(QStringView html);

    static QString resolveFontSizes(QStringView html, double containerPixelSize);
    static QString cleanPastedHtml(QStringView html);

    // "24px" -> 24, "12.5px" -> 12.5; empty for anything else, and for a
    // size outside 1-1000 px.
    static std::optional<double> parsePixelSize(QStringView value);
    // "150%" -> 150; empty unless a finite number > 0.
    static std::optional<double> parsePercentage(QStringView value);

    // The whole pixel size shown for a size of `pixels` inside a container
    // of containerPixelSize: the nearest whole pixel, except where the
    // nearest one would not give back the same percentage of the container
    // when the size is written out again (truncated), and one pixel up
    // would; this happens only for containers of 50 px and more.
    static int wholePixelSize(double pixels, double containerPixelSize);

    static constexpr double MinimumPixelSize = 1.0;
    static constexpr double MaximumPixelSize = 1000.0;
};

} // namespace lk
