/*
 * Feeds markup to the converter and checks the text it collects, or that it answers nothing when
 * the markup does not parse as XML.
 */
#include "foundation/ext/LKHTMLToPlainTextConverter.h"

#include <gtest/gtest.h>

using lk::LKHTMLToPlainTextConverter;

TEST(LKHTMLToPlainTextConverter, CollectsTextWithBreaksBeforeBrAndP)
{
    // Tag names match in either case, each break comes before its element's text, and CDATA
    // content is taken literally, so "<raw>" survives.
    LKHTMLToPlainTextConverter converter(
        "<html><body>Title<P>first &amp; more</P><p>second<BR/>line</p><![CDATA[<raw>]]></body></html>");
    const std::optional<QString> text = converter.plainText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Title\nfirst & more\nsecond\nline<raw>"));
    // Asking again must give the same answer, not an empty or doubled one.
    EXPECT_EQ(converter.plainText(), text);
}

TEST(LKHTMLToPlainTextConverter, MalformedInputAnswersNothing)
{
    const QByteArray inputs[] = {
        "<html><body>unclosed</html>",
        "<p>x&nbsp;y</p>", // an HTML entity that XML does not know
        "",
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>",
    };
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.toStdString());
        LKHTMLToPlainTextConverter converter(input);
        const std::optional<QString> text = converter.plainText();
        // External entities are never loaded: either no text or none of the file.
        if (text) {
            EXPECT_FALSE(text->contains(QLatin1String("root:")));
        } else {
            EXPECT_FALSE(converter.plainText().has_value());
        }
    }
    // The loop accepts either outcome, so the mismatched tag is checked strictly here.
    LKHTMLToPlainTextConverter unclosed("<html><body>unclosed</html>");
    EXPECT_FALSE(unclosed.plainText().has_value());
}
