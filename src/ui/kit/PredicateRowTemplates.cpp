/*
 * Supplies the row types of the predicate editor: a template scores a predicate, turns it into an
 * editable state, builds a predicate from that state and names the controls to show.
 * bestTemplateForPredicate() picks by score, 0 meaning no match. The specialised templates rewrite
 * a predicate into a plain comparison the base class can store, and put their own form back when
 * building. The state keeps the original predicate, so that the options, which no control shows,
 * survive an edit.
 */
#include "ui/kit/PredicateRowTemplates.h"

#include "foundation/Error.h"
#include "objectstore/predicate/LKRelativeDate.h"

#include <QCoreApplication>
#include <QHash>

namespace lk {

namespace {

using Op = Predicate::Operator;

// Accepts a key path on the left and a constant on the right, and refuses null. rightConstant()
// and offers() follow those expressions without checking, so this test has to come first.
bool isComparison(const PredicatePtr &p)
{
    return p && p->kind() == Predicate::Kind::Comparison && p->leftExpression() && p->rightExpression() &&
           p->leftExpression()->kind() == Expression::Kind::KeyPath &&
           p->rightExpression()->kind() == Expression::Kind::Constant;
}

QVariant rightConstant(const PredicatePtr &p)
{
    return p->rightExpression()->constantValue();
}

bool isRelativeDate(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<LKRelativeDate>();
}

// Only a 64-bit integer counts. A QVariant made from a plain int has another type id, hence the
// qlonglong values used for defaults and rebuilt comparisons.
bool isInteger(const QVariant &v)
{
    return v.metaType().id() == QMetaType::LongLong;
}

bool isBoolean(const QVariant &v)
{
    return v.metaType().id() == QMetaType::Bool;
}

// The comparison with one part replaced, every other part kept.
PredicatePtr rebuilt(const PredicatePtr &p, const QVariant &right, Predicate::Modifier modifier)
{
    return Predicate::comparison(p->leftExpression(), p->operatorType(), Expression::forConstant(right), modifier,
                                 p->options());
}

} // namespace

// --- Plain rows ---------------------------------------------------------------

LKPredicateEditorRowTemplate::LKPredicateEditorRowTemplate(Configuration configuration)
    : m_configuration(std::move(configuration))
{
    // Checked here because defaultState() calls the clock of a date row; an empty function would
    // otherwise throw only when a state is made.
    if (m_configuration.valueType == RowValueType::Date && !m_configuration.now)
        throw InvalidArgumentException(QStringLiteral("A date row needs the clock its new rows start at"));
}

// Needs a key path on the left, as isComparison() ensures. A key or operator outside the
// configured lists could not be shown in the pop-ups.
bool LKPredicateEditorRowTemplate::offers(const Predicate &comparison) const
{
    return m_configuration.keys.contains(comparison.leftExpression()->keyPath().toString()) &&
           m_configuration.operators.contains(comparison.operatorType());
}

// Looks at the stored type without converting: the string "5" does not fit an integer row, though
// toLongLong() could read it. A constant must also be in the configured list.
bool LKPredicateEditorRowTemplate::valueFits(const QVariant &value) const
{
    switch (m_configuration.valueType) {
    case RowValueType::String:
        return value.metaType().id() == QMetaType::QString;
    case RowValueType::Integer:
        return isInteger(value);
    case RowValueType::FloatingPoint:
        return value.metaType().id() == QMetaType::Double;
    case RowValueType::Date:
        return value.metaType().id() == QMetaType::QDateTime;
    case RowValueType::Constants:
        return value.metaType().id() == QMetaType::QString && m_configuration.constants.contains(value.toString());
    }
    return false;
}

// Answers 1 or 0. A specialised template that also matches answers 2 or 3 and so wins over a plain
// row, whatever its place in the list.
double LKPredicateEditorRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate) || predicate->modifier() != m_configuration.modifier || !offers(*predicate))
        return 0.0;
    return valueFits(rightConstant(predicate)) ? 1.0 : 0.0;
}

PredicateRowState LKPredicateEditorRowTemplate::setPredicate(const PredicatePtr &predicate) const
{
    PredicateRowState state = defaultState();
    if (!isComparison(predicate))
        return state;
    state.key = predicate->leftExpression()->keyPath().toString();
    state.operatorType = predicate->operatorType();
    state.value = rightConstant(predicate);
    state.original = predicate;
    return state;
}

PredicatePtr LKPredicateEditorRowTemplate::predicateWithSubpredicates(const PredicateRowState &state) const
{
    // The text field stores a string, so the value is brought back to the row's type here: in an
    // integer row "12" becomes 12 and "abc" becomes 0. Without this the result would no longer
    // pass valueFits().
    QVariant value = state.value;
    switch (m_configuration.valueType) {
    case RowValueType::Integer:
        value = QVariant(value.toLongLong());
        break;
    case RowValueType::FloatingPoint:
        value = QVariant(value.toDouble());
        break;
    case RowValueType::String:
    case RowValueType::Constants:
        value = QVariant(value.toString());
        break;
    case RowValueType::Date:
        value = QVariant(value.toDateTime());
        break;
    }
    // A loaded comparison keeps its own modifier and options; the configured ones are for rows
    // made new. A case-sensitive comparison therefore stays so in a row whose new comparisons
    // ignore case.
    const Predicate::Modifier modifier = state.original ? state.original->modifier() : m_configuration.modifier;
    const ComparisonOptions options = state.original ? state.original->options() : m_configuration.options;
    return Predicate::comparison(Expression::forKeyPath(state.key), state.operatorType, Expression::forConstant(value),
                                 modifier, options);
}

QList<TemplateView> LKPredicateEditorRowTemplate::templateViews() const
{
    // The titles follow the order of the configured operators, because the editor maps the chosen
    // index back into that same list.
    QStringList operators;
    for (Op op : m_configuration.operators)
        operators.append(operatorTitle(op));
    // Subclasses take these views by position, so the order key, operator, value has to stay.
    QList<TemplateView> views{{TemplateViewKind::KeyPopup, m_configuration.keys},
                              {TemplateViewKind::OperatorPopup, operators}};
    switch (m_configuration.valueType) {
    case RowValueType::Constants:
        views.append({TemplateViewKind::ValuePopup, m_configuration.constants});
        break;
    case RowValueType::Date:
        views.append({TemplateViewKind::DateField, {}});
        break;
    default:
        views.append({TemplateViewKind::TextField, {}});
        break;
    }
    if (views.last().kind == TemplateViewKind::TextField)
        views.last().width = TextFieldWidth;
    return views;
}

// The first key, operator and constant of the configuration become the defaults, and the value
// already has the type valueFits() asks for.
PredicateRowState LKPredicateEditorRowTemplate::defaultState() const
{
    PredicateRowState state;
    state.key = m_configuration.keys.value(0);
    state.operatorType = m_configuration.operators.value(0, Op::EqualTo);
    switch (m_configuration.valueType) {
    case RowValueType::Constants:
        state.value = m_configuration.constants.value(0);
        break;
    case RowValueType::Integer:
        state.value = qlonglong(0);
        break;
    case RowValueType::FloatingPoint:
        state.value = 0.0;
        break;
    case RowValueType::Date:
        state.value = m_configuration.now();
        break;
    case RowValueType::String:
        state.value = QString();
        break;
    }
    return state;
}

QString LKPredicateEditorRowTemplate::keyTitle(const QString &key)
{
    // The table is built once and holds source texts; translation happens at each call, so a
    // change of language is picked up. A key with no entry is shown as it is.
    static const QHash<QString, const char *> titles{
        {QStringLiteral("isFlagged"), QT_TRANSLATE_NOOP("PredicateEditor", "Flagged")},
        {QStringLiteral("wasInLastImport"), QT_TRANSLATE_NOOP("PredicateEditor", "In the last import")},
        {QStringLiteral("appearsInSlideshows"), QT_TRANSLATE_NOOP("PredicateEditor", "Shown in slideshows")},
        {QStringLiteral("tags.label"), QT_TRANSLATE_NOOP("PredicateEditor", "Tag")},
        {QStringLiteral("tags"), QT_TRANSLATE_NOOP("PredicateEditor", "Has tags")},
        {QStringLiteral("creationDate"), QT_TRANSLATE_NOOP("PredicateEditor", "Date created")},
        {QStringLiteral("lastModifiedDate"), QT_TRANSLATE_NOOP("PredicateEditor", "Date modified")},
        {QStringLiteral("numberOfResponses"), QT_TRANSLATE_NOOP("PredicateEditor", "Answers")},
        {QStringLiteral("numberOfCorrectResponses"), QT_TRANSLATE_NOOP("PredicateEditor", "Correct answers")},
        {QStringLiteral("numberOfIncorrectResponses"), QT_TRANSLATE_NOOP("PredicateEditor", "Incorrect answers")},
        {QStringLiteral("numberOfConsecutiveCorrectResponses"),
         QT_TRANSLATE_NOOP("PredicateEditor", "Correct answers in a row")},
        {QStringLiteral("numberOfConsecutiveIncorrectResponses"),
         QT_TRANSLATE_NOOP("PredicateEditor", "Incorrect answers in a row")},
    };
    const char *title = titles.value(key);
    return title ? QCoreApplication::translate("PredicateEditor", title) : key;
}

QString LKPredicateEditorRowTemplate::operatorTitle(Op op)
{
    switch (op) {
    case Op::LessThan:
        return QCoreApplication::translate("PredicateEditor", "is less than");
    case Op::LessThanOrEqualTo:
        return QCoreApplication::translate("PredicateEditor", "is less than or equal to");
    case Op::GreaterThan:
        return QCoreApplication::translate("PredicateEditor", "is greater than");
    case Op::GreaterThanOrEqualTo:
        return QCoreApplication::translate("PredicateEditor", "is greater than or equal to");
    case Op::EqualTo:
        return QCoreApplication::translate("PredicateEditor", "is");
    case Op::NotEqualTo:
        return QCoreApplication::translate("PredicateEditor", "is not");
    case Op::Contains:
        return QCoreApplication::translate("PredicateEditor", "contains");
    case Op::BeginsWith:
        return QCoreApplication::translate("PredicateEditor", "begins with");
    case Op::EndsWith:
        return QCoreApplication::translate("PredicateEditor", "ends with");
    case Op::Like:
        return QCoreApplication::translate("PredicateEditor", "is like");
    case Op::Matches:
        return QCoreApplication::translate("PredicateEditor", "matches");
    case Op::In:
        return QCoreApplication::translate("PredicateEditor", "is in");
    case Op::Between:
        return QCoreApplication::translate("PredicateEditor", "is between");
    }
    // Reached by an operator with no case above, which then shows its predicate name.
    return Predicate::operatorName(op);
}

// --- Boolean ---------------------------------------------------------------------

const QString LKBooleanPredicateEditorRowTemplate::IsTrue = QStringLiteral("is true");
// The two strings are both the row's value and the source text of its pop-up, so comparisons use
// them untranslated.
const QString LKBooleanPredicateEditorRowTemplate::IsFalse = QStringLiteral("is false");

// IsTrue comes first, so a new row starts as "is true". Equality is the sole operator, so a stored
// "!=" does not match this template.
LKBooleanPredicateEditorRowTemplate::LKBooleanPredicateEditorRowTemplate(QStringList keys)
    : LKPredicateEditorRowTemplate({std::move(keys), {Op::EqualTo}, RowValueType::Constants, {IsTrue, IsFalse}})
{
}

double LKBooleanPredicateEditorRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    // Only a boolean: the integer 1 is a number, not "is true".
    if (!isComparison(predicate) || !isBoolean(rightConstant(predicate)) || !offers(*predicate) ||
        predicate->modifier() != Predicate::Modifier::Direct)
        return 0.0;
    return 2.0;
}

// The boolean is swapped for its constant before the base stores it, since the value pop-up finds
// its item by string: isFlagged == false gives the value "is false". The original is set again
// afterwards, because the base has kept the rewritten comparison in its place.
PredicateRowState LKBooleanPredicateEditorRowTemplate::setPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate))
        return defaultState();
    PredicateRowState state = LKPredicateEditorRowTemplate::setPredicate(
        rebuilt(predicate, rightConstant(predicate).toBool() ? IsTrue : IsFalse, predicate->modifier()));
    state.original = predicate;
    return state;
}

// The base returns a comparison with the constant's string on the right; this puts the boolean
// back. A string other than IsTrue counts as false.
PredicatePtr LKBooleanPredicateEditorRowTemplate::predicateWithSubpredicates(const PredicateRowState &state) const
{
    const PredicatePtr inherited = LKPredicateEditorRowTemplate::predicateWithSubpredicates(state);
    return rebuilt(inherited, QVariant(rightConstant(inherited).toString() == IsTrue), inherited->modifier());
}

QList<TemplateView> LKBooleanPredicateEditorRowTemplate::templateViews() const
{
    const QList<TemplateView> views = LKPredicateEditorRowTemplate::templateViews();
    // Drops the operator pop-up in the middle, as there is nothing to choose.
    return {views.first(), views.last()};
}

// --- Any ---------------------------------------------------------------------------

double LKAnyPredicateEditorRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    // The base compares the modifier with the configured one, so this row can match only if its
    // configuration says Direct; the ANY is added by this class.
    if (!isComparison(predicate) || predicate->modifier() != Predicate::Modifier::Any)
        return 0.0;
    // Only comparisons this row can show once the modifier is set aside.
    return LKPredicateEditorRowTemplate::matchForPredicate(
               rebuilt(predicate, rightConstant(predicate), Predicate::Modifier::Direct)) > 0
               ? 2.0
               : 0.0;
}

PredicateRowState LKAnyPredicateEditorRowTemplate::setPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate))
        return defaultState();
    PredicateRowState state = LKPredicateEditorRowTemplate::setPredicate(
        rebuilt(predicate, rightConstant(predicate), Predicate::Modifier::Direct));
    // Replaces the Direct copy the base has stored, so the state refers to the predicate as it
    // came.
    state.original = predicate;
    return state;
}

PredicatePtr LKAnyPredicateEditorRowTemplate::predicateWithSubpredicates(const PredicateRowState &state) const
{
    const PredicatePtr inherited = LKPredicateEditorRowTemplate::predicateWithSubpredicates(state);
    // Set for loaded and new rows alike; for a new row the base knows just the configured
    // modifier.
    return rebuilt(inherited, rightConstant(inherited), Predicate::Modifier::Any);
}

// --- Relative dates ---------------------------------------------------------------

LKRelativeDatesPredicateRowTemplate::LKRelativeDatesPredicateRowTemplate(QStringList dateKeys,
                                                                         QList<Predicate::Operator> operators,
                                                                         std::function<QDateTime()> now)
    : LKPredicateEditorRowTemplate(
          {std::move(dateKeys), std::move(operators), RowValueType::Integer, {}, {}, {}, std::move(now)})
{
    // The base checks the clock for date rows, and this is an integer row. The stored function is
    // tested because the parameter has been moved from.
    if (!configuration().now)
        throw InvalidArgumentException(QStringLiteral("A relative-dates row needs the clock it measures from"));
}

// A name's index is its unit number: setPredicate() copies dateUnits() into unitIndex, and the
// pop-up writes its index there. Reordering the list would therefore change what rows mean. The
// editor translates the names when it shows them.
QStringList LKRelativeDatesPredicateRowTemplate::unitsPopupItems()
{
    return {QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months")};
}

double LKRelativeDatesPredicateRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate) || !offers(*predicate) || predicate->modifier() != Predicate::Modifier::Direct)
        return 0.0;
    const QVariant right = rightConstant(predicate);
    if (!isRelativeDate(right))
        return 0.0;
    // An offset that names no date, or a unit the pop-up lacks, cannot be
    // shown as N units: it stays a read-only row.
    const LKRelativeDate date = right.value<LKRelativeDate>();
    if (!date.isUsable() || date.dateUnits() < 0 || date.dateUnits() >= unitsPopupItems().size())
        return 0.0;
    return 2.0;
}

// Shows the date as a count of units measured from the clock, which passes through the base as an
// integer, with the unit in unitIndex. The original is set last, as the base has kept the
// rewritten copy.
PredicateRowState LKRelativeDatesPredicateRowTemplate::setPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate) || !isRelativeDate(rightConstant(predicate)))
        return defaultState();
    const LKRelativeDate date = rightConstant(predicate).value<LKRelativeDate>();
    PredicateRowState state = LKPredicateEditorRowTemplate::setPredicate(rebuilt(
        predicate, QVariant(qlonglong(date.valueOfTimeDifferenceInUnits(configuration().now()))), predicate->modifier()));
    state.unitIndex = date.dateUnits();
    state.original = predicate;
    return state;
}

// Reads the clock at each call, so the offset is measured from the moment the predicate is built.
// With "7" typed and unitIndex 1, the base yields 7 and the date is made from 7 weeks.
PredicatePtr LKRelativeDatesPredicateRowTemplate::predicateWithSubpredicates(const PredicateRowState &state) const
{
    const PredicatePtr inherited = LKPredicateEditorRowTemplate::predicateWithSubpredicates(state);
    const int count = int(rightConstant(inherited).toLongLong());
    return rebuilt(inherited,
                   QVariant::fromValue(LKRelativeDate::withTimeDifference(count, state.unitIndex, configuration().now())),
                   inherited->modifier());
}

QList<TemplateView> LKRelativeDatesPredicateRowTemplate::templateViews() const
{
    QList<TemplateView> views = LKPredicateEditorRowTemplate::templateViews();
    // Index 2 is the number field the base places after key and operator; the units pop-up then
    // becomes the fourth and last view.
    views[2].width = NumberFieldWidth;
    views.append({TemplateViewKind::UnitsPopup, unitsPopupItems()});
    return views;
}

// --- Non-nil ------------------------------------------------------------------------

LKNonNilPredicateEditorRowTemplate::LKNonNilPredicateEditorRowTemplate(QStringList keys)
    : LKPredicateEditorRowTemplate({std::move(keys), {Op::EqualTo}, RowValueType::Integer})
{
}

// Matches the form ANY key != 0 and nothing else. offers() is not used, because the configured
// operator is EqualTo while the one looked for is NotEqualTo.
double LKNonNilPredicateEditorRowTemplate::matchForPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate) || predicate->operatorType() != Op::NotEqualTo ||
        !configuration().keys.contains(predicate->leftExpression()->keyPath().toString()))
        return 0.0;
    const QVariant right = rightConstant(predicate);
    if (!isInteger(right) || right.toLongLong() != 0)
        return 0.0;
    return predicate->modifier() == Predicate::Modifier::Any ? 3.0 : 0.0;
}

PredicateRowState LKNonNilPredicateEditorRowTemplate::setPredicate(const PredicatePtr &predicate) const
{
    if (!isComparison(predicate))
        return defaultState();
    // The base gets an equality with 0, in keeping with the configuration. Neither operator nor
    // value is shown, and predicateWithSubpredicates() does not read them.
    PredicateRowState state = LKPredicateEditorRowTemplate::setPredicate(
        Predicate::comparison(predicate->leftExpression(), Op::EqualTo, Expression::forConstant(qlonglong(0)),
                              Predicate::Modifier::Direct, predicate->options()));
    state.original = predicate;
    return state;
}

// Takes just the key and the original's options from the state; operator, value and modifier are
// fixed.
PredicatePtr LKNonNilPredicateEditorRowTemplate::predicateWithSubpredicates(const PredicateRowState &state) const
{
    return Predicate::comparison(Expression::forKeyPath(state.key), Op::NotEqualTo,
                                 Expression::forConstant(qlonglong(0)), Predicate::Modifier::Any,
                                 state.original ? state.original->options() : ComparisonOptions());
}

QList<TemplateView> LKNonNilPredicateEditorRowTemplate::templateViews() const
{
    return {LKPredicateEditorRowTemplate::templateViews().first()};
}

// --- The smart pane's set ---------------------------------------------------------

QList<RowTemplatePtr> smartCaseRowTemplates(std::function<QDateTime()> now)
{
    // The first operator of a list is the one a new row starts with: "contains" for text, "is" for
    // numbers and "is greater than" for dates.
    const QList<Op> stringOps{Op::Contains, Op::BeginsWith, Op::EndsWith, Op::EqualTo, Op::NotEqualTo};
    const QList<Op> numberOps{Op::EqualTo,  Op::NotEqualTo,          Op::LessThan,
                              Op::LessThanOrEqualTo, Op::GreaterThan, Op::GreaterThanOrEqualTo};
    // Equality is not offered for dates, so a stored == on one finds no template and becomes a
    // read-only row.
    const QList<Op> dateOps{Op::GreaterThan, Op::LessThan, Op::GreaterThanOrEqualTo, Op::LessThanOrEqualTo};
    const QStringList dateKeys{QStringLiteral("creationDate"), QStringLiteral("lastModifiedDate")};
    const QStringList countKeys{QStringLiteral("numberOfResponses"), QStringLiteral("numberOfCorrectResponses"),
                                QStringLiteral("numberOfIncorrectResponses"),
                                QStringLiteral("numberOfConsecutiveCorrectResponses"),
                                QStringLiteral("numberOfConsecutiveIncorrectResponses")};
    const ComparisonOptions folded = ComparisonOption::CaseInsensitive | ComparisonOption::DiacriticInsensitive;
    using Plain = LKPredicateEditorRowTemplate;
    // The order matters to the editor in two ways. A new row uses the first template, so it starts
    // as isFlagged "is true". A key found in two templates goes to the earlier one, so choosing
    // creationDate in a row of another kind gives a relative date rather than a fixed one.
    return {
        std::make_shared<LKBooleanPredicateEditorRowTemplate>(
            QStringList{QStringLiteral("isFlagged"), QStringLiteral("wasInLastImport"),
                        QStringLiteral("appearsInSlideshows")}),
        std::make_shared<LKAnyPredicateEditorRowTemplate>(
            Plain::Configuration{{QStringLiteral("tags.label")}, stringOps, RowValueType::String, {}, folded}),
        std::make_shared<LKRelativeDatesPredicateRowTemplate>(dateKeys, dateOps, now),
        std::make_shared<LKNonNilPredicateEditorRowTemplate>(QStringList{QStringLiteral("tags")}),
        std::make_shared<Plain>(Plain::Configuration{countKeys, numberOps, RowValueType::Integer}),
        std::make_shared<Plain>(Plain::Configuration{dateKeys, dateOps, RowValueType::Date, {}, {}, {}, now}),
    };
}

int bestTemplateForPredicate(const QList<RowTemplatePtr> &templates, const PredicatePtr &predicate)
{
    int best = -1;
    double bestScore = 0.0;
    for (int i = 0; i < templates.size(); ++i) {
        const double score = templates.at(i)->matchForPredicate(predicate);
        // Strictly greater, so a tie keeps the earlier template and a list of zeros leaves -1,
        // which rowForPredicate() turns into a read-only row. With the smart pane's set,
        // creationDate > a usable relative date scores 0, 0, 2, 0, 0, 0 and gives index 2.
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

} // namespace lk
