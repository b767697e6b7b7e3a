#include "model/transformers/LKColorRGBA.h"

#include <QMetaType>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace lk {

namespace {
// A plain decimal ("0.500000", "-1e-3") read without Qt's number parser,
// which costs more than the rest of loading a row with a color; anything
// else, or a value near the edges of the float range, is left to Qt.
std::optional<float> plainComponent(QStringView part)
{
    char buffer[48];
    const qsizetype n = part.size();
    if (n == 0 || n > qsizetype(sizeof buffer))
        return std::nullopt;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = part.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E'))
            return std::nullopt;
        buffer[i] = char(c);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
    if (ec != std::errc() || end != buffer + n)
        return std::nullopt;
    const double magnitude = std::fabs(value);
    if (value != 0 && !(magnitude >= double(std::numeric_limits<float>::min()) &&
                        magnitude <= double(std::numeric_limits<float>::max())))
        return std::nullopt;
    return float(value);
}

float componentFromText(QStringView part)
{
    if (const auto plain = plainComponent(part))
        return *plain;
    bool ok = false;
    const float value = part.toFloat(&ok); // C locale, like the text we write
    return ok && std::isfinite(value) ? value : 0.0f;
}

float clamped(float component)
{
    return std::clamp(component, 0.0f, 1.0f);
}
} // namespace

LKColorRGBA LKColorRGBA::fromQColor(const QColor &color)
{
    if (!color.isValid())
        return {};
    const QColor rgb = color.toRgb();
    return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF())};
}

QColor LKColorRGBA::toQColor() const
{
    return QColor::fromRgbF(clamped(red), clamped(green), clamped(blue), clamped(alpha));
}

// The text QString::asprintf("%f %f %f %f") writes, without its format
// parsing and locale machinery: an import writes one per new facet. Qt
// rounds an exact tie at the seventh decimal up (1/128 gives 0.007813),
// where to_chars would round it to even, so a tie is nudged up first.
// Negative values (Qt writes no sign for a negative zero), huge ones and
// values not numbers take Qt's own road.
QString LKColorRGBA::text() const
{
    char buffer[4 * 24];
    char *at = buffer;
    char *const end = buffer + sizeof buffer;
    for (const float component : {red, green, blue, alpha}) {
        double value = double(component);
        if (!(value >= 0 && value < 1e15) || std::signbit(value))
            return QString::asprintf("%f %f %f %f", double(red), double(green), double(blue), double(alpha));
        const double millionths = value * 1e6; // exact: a float's digits times 10^6 fit a double
        if (millionths - std::floor(millionths) == 0.5)
            value = std::nextafter(value, 2 * value + 1);
        if (at != buffer)
            *at++ = ' ';
        const auto [next, ec] = std::to_chars(at, end, value, std::chars_format::fixed, 6);
        if (ec != std::errc())
            return QString::asprintf("%f %f %f %f", double(red), double(green), double(blue), double(alpha));
        at = next;
    }
    return QString::fromLatin1(buffer, at - buffer);
}

std::optional<LKColorRGBA> LKColorRGBA::fromText(const QString &text)
{
    float components[4];
    qsizetype from = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), from);
        if ((space < 0) != (i == 3))
            return std::nullopt; // not exactly four parts
        const qsizetype to = space < 0 ? text.size() : space;
        components[i] = componentFromText(QStringView(text).sliced(from, to - from));
        from = to + 1;
    }
    return LKColorRGBA{components[0], components[1], components[2], components[3]};
}

void LKColorRGBA::registerConversions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QMetaType::registerConverter<LKColorRGBA, QColor>(
            [](const LKColorRGBA &color) { return color.toQColor(); });
    });
}

} // namespace lk
