// Feeds arbitrary text to the predicate parser: stored smart-case
// predicates and predicates from imports and peers all go through it. Every
// input must end in a predicate or a positioned error; a crash, a sanitizer
// report or a hang is a bug. A predicate read must also write out as text
// that reads back to the same text, and evaluate against an object without
// anything but the program's own exceptions.

#include "objectstore/predicate/Predicate.h"
#include "foundation/Error.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Values for "%@", "%K" and "%d" in the text.
    static const QVariantList arguments{QStringLiteral("title"), qint64(42), 2.5,
                                        QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                                        QVariantList{QStringLiteral("a"), qint64(1)}};
    lk::Error error;
    const lk::PredicatePtr predicate = lk::Predicate::parse(text, arguments, &error);
    if (!predicate) {
        if (!error || !error.userInfo().contains(lk::Predicate::PositionKey))
            std::abort();
        return 0;
    }
    const QString format = predicate->predicateFormat();
    lk::Error again;
    const lk::PredicatePtr reread = lk::Predicate::parse(format, {}, &again);
    if (!reread || reread->predicateFormat() != format)
        std::abort();

    static const QVariantMap object{
        {QStringLiteral("title"), QStringLiteral("Lisbon")},
        {QStringLiteral("count"), qint64(3)},
        {QStringLiteral("when"), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC)},
        {QStringLiteral("tags"), QVariantList{QStringLiteral("x"), QStringLiteral("y")}},
        {QStringLiteral("child"), QVariantMap{{QStringLiteral("name"), QStringLiteral("inner")}}},
    };
    // Relative dates are measured from a fixed moment, as a context gives
    // its clock's.
    static const lk::EvaluationContext context{{{QStringLiteral("VAR"), qint64(1)}},
                                               QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    try {
        predicate->evaluate(object, context);
    } catch (const lk::Exception &) {
        // A missing variable or a value of the wrong kind: the program's
        // own, documented exceptions.
    }
    return 0;
}
