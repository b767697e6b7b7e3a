/*
 * Builds the table of start-up transformers and feeds it to a registrar. standardTransformers() is
 * the single source of names and instances: registration hands over its pairs, while the name list
 * keeps just the names, so the two agree in content and order. The data-to-file transformer stays
 * outside the table because it needs a folder from the caller.
 */
#include "model/transformers/StandardValueTransformers.h"

#include "model/transformers/LKAddOneValueTransformer.h"
#include "model/transformers/LKColorToRGBADataValueTransformer.h"
#include "model/transformers/LKColorToRGBAValueTransformer.h"
#include "model/transformers/LKDataToFileValueTransformer.h"
#include "model/transformers/LKMultipleValueTransformer.h"
#include "model/transformers/LKNumberComparisonValueTransformer.h"
#include "model/transformers/LKPredicateToStringValueTransformer.h"
#include "model/transformers/LKSortDescriptorsToStringValueTransformer.h"

#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace lk {

namespace {

// A word's position is the number it names, so the order matters. The array's size also sets how
// many transformers of each comparison are built.
constexpr std::array<const char *, 8> numberWords = {"Zero", "One",  "Two", "Three",
                                                     "Four", "Five", "Six", "Seven"};

// Fills the kind and the number word into the name: "Equals" with n = 3 gives
// "LKNumberEqualsThreeValueTransformer". n must be a valid index into numberWords.
QString numberName(const char *kind, qsizetype n)
{
    return QStringLiteral("LKNumber%1%2ValueTransformer")
        .arg(QLatin1String(kind), QLatin1String(numberWords[n]));
}

// Creates new instances on every call. They are held by shared pointers, so a registrar can keep a
// transformer after this vector is gone.
std::vector<std::pair<QString, std::shared_ptr<const ValueTransformer>>> standardTransformers()
{
    std::vector<std::pair<QString, std::shared_ptr<const ValueTransformer>>> all;
    for (qsizetype n = 0; n < qsizetype(numberWords.size()); ++n)
        all.emplace_back(numberName("Equals", n), std::make_shared<LKNumberEqualsValueTransformer>(n));
    for (qsizetype n = 0; n < qsizetype(numberWords.size()); ++n)
        all.emplace_back(numberName("NotEqual", n), std::make_shared<LKNumberNotEqualValueTransformer>(n));
    for (qsizetype n = 0; n < qsizetype(numberWords.size()); ++n)
        all.emplace_back(numberName("GreaterThan", n),
                         std::make_shared<LKNumberGreaterThanValueTransformer>(n));
    all.emplace_back(QStringLiteral("LKMultiplyByTenValueTransformer"),
                     std::make_shared<LKMultipleValueTransformer>(10.0));
    all.emplace_back(QStringLiteral("LKMultiplyByOneHundredValueTransformer"),
                     std::make_shared<LKMultipleValueTransformer>(100.0));
    all.emplace_back(LKColorToRGBAValueTransformer::name(),
                     std::make_shared<LKColorToRGBAValueTransformer>());
    all.emplace_back(LKColorToRGBADataValueTransformer::name(),
                     std::make_shared<LKColorToRGBADataValueTransformer>());
    all.emplace_back(LKAddOneValueTransformer::name(), std::make_shared<LKAddOneValueTransformer>());
    all.emplace_back(LKPredicateToStringValueTransformer::name(),
                     std::make_shared<LKPredicateToStringValueTransformer>());
    all.emplace_back(LKSortDescriptorsToStringValueTransformer::name(),
                     std::make_shared<LKSortDescriptorsToStringValueTransformer>());
    return all;
}

} // namespace

void registerStandardValueTransformers(const ValueTransformerRegistrar &registrar)
{
    // The vector is a temporary that lives as long as the loop, so each pointer can be moved out
    // of it instead of copied.
    for (auto &[name, transformer] : standardTransformers())
        registrar(std::move(transformer), name);
}

QStringList standardValueTransformerNames()
{
    QStringList names;
    // Builds the transformers only to read their names; nothing is registered here.
    for (const auto &entry : standardTransformers())
        names.append(entry.first);
    return names;
}

void registerDataToFileValueTransformer(const QString &folder, const ValueTransformerRegistrar &registrar)
{
    registrar(std::make_shared<LKDataToFileValueTransformer>(folder), LKDataToFileValueTransformer::name());
}

} // namespace lk
