/*
 * Holds the longer parts of a card set: its description text, the removal of its notes, and the
 * storing of service values by field name. A value is checked for its type before the setter of
 * the matching field runs, so a refused value changes nothing.
 */
#include "cardstore/model/ORCardSet.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace lk::cardstore {

namespace {

// The type is checked first because QVariant would gladly turn a number into text: 12 would become
// "12" and pass for a title.
bool readText(const QVariant &value, QString *out)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    *out = value.toString();
    return true;
}

// An integer of JSON: a whole number that fits 64 bits. Text, fractions and
// larger numbers (which the JSON reader keeps as doubles) are refused.
bool readInteger(const QVariant &value, qint64 *out)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        *out = value.toLongLong();
        return true;
    case QMetaType::ULongLong:
        // The largest value accepted is 9223372036854775807; one more would turn negative in the
        // signed result.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(value.toULongLong());
        return true;
    case QMetaType::Double: {
        // 3.0 gives 3, while 3.5, infinity and NaN are refused. The range is tested before the
        // cast, as converting a double that does not fit is undefined in C++.
        const double d = value.toDouble();
        // 2^63 itself does not fit; every double below it that is whole does.
        if (!std::isfinite(d) || std::floor(d) != d || d >= 9223372036854775808.0 ||
            d < -9223372036854775808.0)
            return false;
        *out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QString ORCardSet::descriptionText() const
{
    // A JSON null, a value that is no text and an empty text all lead to the built sentence.
    if (m_descriptionText.typeId() == QMetaType::QString && !m_descriptionText.toString().isEmpty())
        return m_descriptionText.toString();
    // Converted to local time before the date is cut off, so a set made at 23:30 UTC shows the
    // next day in a zone two hours ahead.
    const QString date = QLocale().toString(m_creationDate.toLocalTime().date(), QLocale::LongFormat);
    return QCoreApplication::translate("ORCardSet", "Created by %1 on %2").arg(m_authorName, date);
}

void ORCardSet::deleteAllNotes()
{
    if (m_notes) {
        for (const auto &note : *m_notes)
            note->deleteAllFacets();
    }
    // Leaves a list that exists but is empty, even where there was none before, so notes() no
    // longer answers nullopt.
    m_notes = ORNoteList();
}

bool ORCardSet::setFieldValue(const QString &field, const QVariant &value)
{
    if (value.isNull() || value.typeId() == QMetaType::Nullptr) {
        if (field == QLatin1String("descriptionText")) {
            // The description is the one field that keeps a null: storedDescriptionText() hands it
            // back, and descriptionText() falls back to its sentence.
            m_descriptionText = value;
            return true;
        }
        return true;
    }
    using TextSetter = void (ORCardSet::*)(const QString &);
    using IntegerSetter = void (ORCardSet::*)(qint64);
    using DateSetter = void (ORCardSet::*)(const QDateTime &);
    // The three tables pair a field name with its setter by value kind. A name added here must
    // also go into isFieldName(), which has its own list.
    static const std::pair<const char *, TextSetter> texts[] = {
        {"authorId", &ORCardSet::setAuthorId},
        {"authorName", &ORCardSet::setAuthorName},
        {"title", &ORCardSet::setTitle},
        {"tags", &ORCardSet::setTags},
    };
    static const std::pair<const char *, IntegerSetter> integers[] = {
        {"idAtServer", &ORCardSet::setIdAtServer},
        {"cardsCount", &ORCardSet::setCardsCount},
        {"popularityCount", &ORCardSet::setPopularityCount},
    };
    static const std::pair<const char *, DateSetter> dates[] = {
        {"creationDate", &ORCardSet::setCreationDate},
        {"modificationDate", &ORCardSet::setModificationDate},
    };
    // A matching name settles the answer: a value of the wrong kind returns false at once, without
    // trying the later tables.
    for (const auto &[name, setter] : texts) {
        if (field == QLatin1String(name)) {
            QString text;
            if (!readText(value, &text))
                return false;
            (this->*setter)(text);
            return true;
        }
    }
    for (const auto &[name, setter] : integers) {
        if (field == QLatin1String(name)) {
            qint64 number = 0;
            if (!readInteger(value, &number))
                return false;
            (this->*setter)(number);
            return true;
        }
    }
    for (const auto &[name, setter] : dates) {
        if (field == QLatin1String(name)) {
            // Text is not parsed here, so the caller must have turned a date into a QDateTime
            // beforehand.
            if (value.typeId() != QMetaType::QDateTime)
                return false;
            (this->*setter)(value.toDateTime());
            return true;
        }
    }
    if (field == QLatin1String("descriptionText")) {
        if (value.typeId() != QMetaType::QString)
            return false;
        // An empty text is accepted and stored as it is, although descriptionText() will not show
        // it.
        m_descriptionText = value;
        return true;
    }
    // The flag may come as a boolean or as a whole number: 0 gives false, 1 or 2 gives true, and
    // 0.5 or the text "true" is refused.
    if (field == QLatin1String("hasImages")) {
        if (value.typeId() == QMetaType::Bool) {
            m_hasImages = value.toBool();
            return true;
        }
        qint64 number = 0;
        if (!readInteger(value, &number))
            return false;
        m_hasImages = number != 0;
        return true;
    }
    return false;
}

// The comparison is case-sensitive, as in setFieldValue(), and the list names the same fields that
// method can store.
bool ORCardSet::isFieldName(const QString &field)
{
    static const QStringList names = {QStringLiteral("idAtServer"),      QStringLiteral("authorId"),
                                      QStringLiteral("authorName"),      QStringLiteral("cardsCount"),
                                      QStringLiteral("popularityCount"), QStringLiteral("descriptionText"),
                                      QStringLiteral("title"),           QStringLiteral("tags"),
                                      QStringLiteral("creationDate"),    QStringLiteral("modificationDate"),
                                      QStringLiteral("hasImages")};
    return names.contains(field);
}

} // namespace lk::cardstore
