#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

namespace lk {

// A colour as four single-precision RGBA components, the form in which
// colours are stored as text or data. QColor keeps its components as 16-bit
// integers, so 0.5 would come back as 0.500008 and the stored text would
// change on every round trip; this type keeps exactly what was read.
struct LKColorRGBA
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    friend bool operator==(const LKColorRGBA &, const LKColorRGBA &) = default;

    // The colour's RGB components; an invalid QColor gives four zeros.
    static LKColorRGBA fromQColor(const QColor &color);
    // Components outside 0..1 are clamped.
    QColor toQColor() const;

    // "%f %f %f %f": red, green, blue and alpha with six decimals, separated
    // by single spaces ("1.000000 0.500000 0.000000 1.000000"). Always in
    // the C locale, whatever the user's locale.
    QString text() const;

    // Reads the text form: split at every single space, exactly four parts
    // (so doubled, leading or trailing spaces give nothing); a part that is
    // not a finite number counts as 0.
    static std::optional<LKColorRGBA> fromText(const QString &text);

    // Lets QVariant::value<QColor>() read a colour held as LKColorRGBA. A
    // colour read back from the store or from a copied property list is an
    // LKColorRGBA, one set in memory a QColor; without this a reader asking
    // for a QColor got an invalid one and showed its default instead (a
    // pasted black facet came up white). Safe to call more than once.
    static void registerConversions();
};

} // namespace lk

Q_DECLARE_METATYPE(lk::LKColorRGBA)
