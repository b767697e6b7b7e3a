#pragma once

#include "model/generated/LKScalableTextGenerated.h"

namespace lk {

// A facet's text, kept both as plain text and as an HTML fragment, with its
// font family, colour, alignment and a text-scale step (100, 200, 300 for
// the standard size, 400, 500).
class LKScalableText : public generated::LKScalableText
{
public:
    using generated::LKScalableText::LKScalableText;

    static const QString IsEmptyKey; // "isEmpty"

    static void registerEntityClass();

    // The stored HTML with its spaces normalised for layout.
    QString htmlString() const;

    // Sets both forms from plain text. The same text again only fills in a
    // missing HTML form.
    void setAllTextWithPlainText(const QString &text);
    // Sets both forms from HTML. The same HTML again only fills in a missing
    // plain form.
    void setAllTextWithHTMLText(const QString &html);

    // The plain text holds nothing but white space and line ends.
    bool isEmpty() const;

    bool shouldDelete() const override { return !noteFacet(); }
    QVariant valueForKey(const QString &key) const override;

protected:
    void awakeFromInsert() override;
    void willSave() override;
};

// The font size for a text-scale step: `size` times the step's factor
// (100: 0.5, 200: 0.75, 400: 2, 500: 5, any other step 1), in single
// precision, rounded to a whole number with halves away from zero.
double fontSizeForTextScale(int textScale, double size);
// The step for size / standardSize (a standard size below 0.000001 counts as
// 0.000001): below 0.35 100, below 0.75 200, below 1.5 300, below 3.5 400,
// else 500.
int textScaleForSizeRatio(double standardSize, double size);

} // namespace lk
