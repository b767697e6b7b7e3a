#pragma once

// The rules of the predicate editor's rows, apart from any widget: which
// row shows a stored comparison, what its controls hold, and which
// comparison the controls describe. The editor (PredicateEditor) draws the
// rows and forwards edits; everything that decides lives here.
//
// The contract of a row template, as the editor uses it:
//   matchForPredicate(p)  a score; a comparison is shown with the template
//                         of the highest score (plain templates score at
//                         most 1, so 2 or 3 wins; 0 means "not mine")
//   setPredicate(p)       the controls' state for a stored comparison
//   predicateWithSubpredicates(state)
//                         the comparison the controls describe; every part
//                         of the stored comparison the controls do not name
//                         (options, modifier) is kept
//   templateViews()       the row's controls, left to right, with widths
//
// Rebuilding keeps typed constants: a boolean stays a boolean (never the
// integer 1), an ANY comparison stays ANY.
//
// Threads: any; the templates are immutable after construction.

#include "objectstore/predicate/Predicate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace lk {

// What a plain row's value control edits.
enum class RowValueType
{
    String,
    Integer,
    FloatingPoint,
    Date,
    Constants, // one of the configured constant strings, from a pop-up
};

// The controls of one comparison row, as plain values.
struct PredicateRowState
{
    QString key;
    Predicate::Operator operatorType = Predicate::Operator::EqualTo;
    QVariant value;    // QString, qlonglong, double, QDateTime or a constant string
    int unitIndex = 0; // the units pop-up of the relative-dates row
    // The comparison the row was set from (its options and modifier are
    // kept when it is rebuilt); null for a new row.
    PredicatePtr original;
};

enum class TemplateViewKind
{
    KeyPopup,
    OperatorPopup,
    TextField,
    DateField,
    ValuePopup,
    UnitsPopup,
};

struct TemplateView
{
    TemplateViewKind kind;
    QStringList items; // pop-ups: their items, in order
    int width = -1;    // -1: the control's natural width
};

// A plain row: key pop-up, operator pop-up, value control.
class LKPredicateEditorRowTemplate
{
public:
    struct Configuration
    {
        QStringList keys;
        QList<Predicate::Operator> operators;
        RowValueType valueType = RowValueType::String;
        QStringList constants; // RowValueType::Constants
        ComparisonOptions options;
        Predicate::Modifier modifier = Predicate::Modifier::Direct;
        // The library's clock: a new date row starts at its now, and the
        // relative-dates row measures from it. Required for date rows.
        std::function<QDateTime()> now;
    };

    static constexpr int TextFieldWidth = 80;

    // Raises InvalidArgumentException for a date row without a clock.
    explicit LKPredicateEditorRowTemplate(Configuration configuration);
    virtual ~LKPredicateEditorRowTemplate() = default;

    const Configuration &configuration() const { return m_configuration; }

    virtual double matchForPredicate(const PredicatePtr &predicate) const;
    virtual PredicateRowState setPredicate(const PredicatePtr &predicate) const;
    virtual PredicatePtr predicateWithSubpredicates(const PredicateRowState &state) const;
    // The key pop-up, the operator pop-up and the value control; a text
    // field at the end is 80 wide.
    virtual QList<TemplateView> templateViews() const;

    // A new row: the first key, operator and constant, an empty value (a
    // date row: the clock's now).
    PredicateRowState defaultState() const;

    // The name shown for a key in the key pop-up (the key itself when it
    // has none).
    static QString keyTitle(const QString &key);
    // The name shown for an operator in the operator pop-up.
    static QString operatorTitle(Predicate::Operator op);

protected:
    // Whether the comparison's key and operator are offered by this row.
    bool offers(const Predicate &comparison) const;
    bool valueFits(const QVariant &value) const;

private:
    Configuration m_configuration;
};

// key = TRUE / FALSE, shown as key and "is true" / "is false".
class LKBooleanPredicateEditorRowTemplate : public LKPredicateEditorRowTemplate
{
public:
    static const QString IsTrue;  // "is true"
    static const QString IsFalse; // "is false"

    explicit LKBooleanPredicateEditorRowTemplate(QStringList keys);

    double matchForPredicate(const PredicatePtr &predicate) const override;
    PredicateRowState setPredicate(const PredicatePtr &predicate) const override;
    PredicatePtr predicateWithSubpredicates(const PredicateRowState &state) const override;
    QList<TemplateView> templateViews() const override; // no operator pop-up
};

// ANY key <op> value over a to-many key, shown without the modifier.
class LKAnyPredicateEditorRowTemplate : public LKPredicateEditorRowTemplate
{
public:
    using LKPredicateEditorRowTemplate::LKPredicateEditorRowTemplate;

    double matchForPredicate(const PredicatePtr &predicate) const override;
    PredicateRowState setPredicate(const PredicatePtr &predicate) const override;
    PredicatePtr predicateWithSubpredicates(const PredicateRowState &state) const override;
};

// date key <op> relativeDate(...), shown as a number and a unit. Reading
// the row makes a new relative date: N units before the moment it is read.
class LKRelativeDatesPredicateRowTemplate : public LKPredicateEditorRowTemplate
{
public:
    static constexpr int NumberFieldWidth = 30;

    LKRelativeDatesPredicateRowTemplate(QStringList dateKeys, QList<Predicate::Operator> operators,
                                        std::function<QDateTime()> now);

    // "days", "weeks", "months": an item's index is the relative date's unit.
    static QStringList unitsPopupItems();

    double matchForPredicate(const PredicatePtr &predicate) const override;
    PredicateRowState setPredicate(const PredicatePtr &predicate) const override;
    PredicatePtr predicateWithSubpredicates(const PredicateRowState &state) const override;
    QList<TemplateView> templateViews() const override;
};

// ANY key != 0 ("has any"), shown as the key alone.
class LKNonNilPredicateEditorRowTemplate : public LKPredicateEditorRowTemplate
{
public:
    explicit LKNonNilPredicateEditorRowTemplate(QStringList keys);

    double matchForPredicate(const PredicatePtr &predicate) const override;
    PredicateRowState setPredicate(const PredicatePtr &predicate) const override;
    PredicatePtr predicateWithSubpredicates(const PredicateRowState &state) const override;
    QList<TemplateView> templateViews() const override; // the key pop-up only
};

using RowTemplatePtr = std::shared_ptr<const LKPredicateEditorRowTemplate>;

// The templates of the smart-stack pane, for the keys of LKNote: the four
// kinds above and plain integer and date rows (a note has no
// floating-point key).
// `now` is the library's clock: relative dates are measured from it and a
// new date row starts at it.
QList<RowTemplatePtr> smartCaseRowTemplates(std::function<QDateTime()> now);

// The template of the highest score for a comparison, or -1 when none
// scores above 0 (the editor then shows a read-only row).
int bestTemplateForPredicate(const QList<RowTemplatePtr> &templates, const PredicatePtr &predicate);

} // namespace lk
