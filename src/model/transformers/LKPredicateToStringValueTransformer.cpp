#include "model/transformers/LKPredicateToStringValueTransformer.h"

#include "foundation/Logging.h"

#include <QStringDecoder>

namespace lk {

namespace {

// The text a stored value carries: a QString, or UTF-8 data as the store
// hands it back. Null for anything else and for data that is not UTF-8.
QString storedText(const QVariant &value, bool *ok)
{
    *ok = true;
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    if (value.metaType() == QMetaType::fromType<QByteArray>()) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(value.toByteArray());
        if (!decoder.hasError())
            return text;
    }
    *ok = false;
    return {};
}

} // namespace

PredicatePtr LKPredicateToStringValueTransformer::predicateFromValue(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<PredicatePtr>())
        return nullptr;
    return value.value<PredicatePtr>();
}

QString LKPredicateToStringValueTransformer::unreadableText(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

QVariant LKPredicateToStringValueTransformer::valueWithPredicate(const PredicatePtr &predicate)
{
    return predicate ? QVariant::fromValue(predicate) : QVariant();
}

QVariant LKPredicateToStringValueTransformer::transformedValue(const QVariant &value) const
{
    if (const QString unreadable = unreadableText(value); !unreadable.isEmpty())
        return unreadable;
    const PredicatePtr predicate = predicateFromValue(value);
    return predicate ? QVariant(predicate->predicateFormat()) : QVariant();
}

QVariant LKPredicateToStringValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    bool ok = false;
    const QString text = storedText(value, &ok);
    if (!ok || text.isEmpty())
        return {};
    Error error;
    const PredicatePtr predicate = Predicate::parse(text, {}, &error);
    if (!predicate) {
        // Kept as the text itself, so that saving the case again writes back
        // what was stored instead of losing the user's query.
        qCWarning(lcModel) << "Unreadable stored predicate" << text << error.toString();
        return text;
    }
    return valueWithPredicate(predicate);
}

} // namespace lk
