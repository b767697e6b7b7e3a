/*
 * Drives a PredicateEditor through the widgets it builds and reads the result back as a predicate
 * or as text. The first test edits a stored compound predicate, then adds and removes a row; the
 * second covers a relative date and text that does not parse. Both find the controls by type and
 * position in a row, so they depend on the order in which a row creates them.
 */
#include "objectstore/predicate/LKRelativeDate.h"
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lk;

namespace {
// A fixed clock keeps the two-week offset the same on every run.
const QDateTime Now = QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC);

QList<QWidget *> visibleRows(PredicateEditor &editor)
{
    QList<QWidget *> rows;
    // The editor is never shown, so isVisible() would be false for each row. isHidden() on the
    // parent tells only whether that parent itself is hidden.
    for (QWidget *row : editor.findChildren<QWidget *>(QStringLiteral("predicateRow")))
        if (!row->parentWidget()->isHidden())
            rows.append(row);
    return rows;
}
} // namespace

TEST(KitPredicateEditor, EditsTheNewSmartStacksPredicateThroughItsControls)
{
    PredicateEditor editor(smartCaseRowTemplates([] { return Now; }));
    const QString stored = QStringLiteral("isFlagged == YES AND ANY tags.label CONTAINS[cd] \"Apple\"");
    editor.setFormat(stored);
    const QList<QWidget *> rows = visibleRows(editor);
    ASSERT_EQ(rows.size(), 3); // all, flag, tag
    EXPECT_EQ(editor.formatted(), stored);

    // The boolean row: key and value pop-ups, no operator pop-up.
    const auto flagBoxes = rows[1]->findChildren<QComboBox *>();
    ASSERT_EQ(flagBoxes.size(), 2);
    EXPECT_EQ(flagBoxes[1]->currentData().toString(), QStringLiteral("is true"));
    // The tag row: its text field is 80 wide.
    QLineEdit *word = rows[2]->findChild<QLineEdit *>();
    ASSERT_TRUE(word);
    EXPECT_EQ(word->text(), QStringLiteral("Apple"));
    EXPECT_EQ(word->width(), 80);

    int changes = 0;
    QObject::connect(&editor, &PredicateEditor::predicateChanged, [&] { ++changes; });
    flagBoxes[1]->setCurrentIndex(1);
    word->setText(QStringLiteral("Pear"));
    // setText() does not emit textEdited, which Qt keeps for typing, so the signal is sent by
    // hand.
    emit word->textEdited(word->text());
    // One change for each control; the connection was made after setFormat(), so loading is not
    // counted.
    EXPECT_EQ(changes, 2);
    const PredicatePtr edited = editor.predicate();
    EXPECT_EQ(*edited, *Predicate::withFormat(QStringLiteral("isFlagged == NO AND ANY tags.label CONTAINS[cd] 'Pear'")));
    // The value has to stay a boolean and not turn into the pop-up's text.
    EXPECT_EQ(edited->subpredicates()[0]->rightExpression()->constantValue().metaType().id(), QMetaType::Bool);

    // "+" on the root adds a row inside the "all"; "−" removes it again.
    visibleRows(editor)[0]->findChild<QToolButton *>()->click();
    ASSERT_EQ(visibleRows(editor).size(), 4);
    EXPECT_EQ(editor.predicate()->subpredicates().size(), 3);
    // The rows are looked up afresh, since the list taken at the start lacks the added one.
    const auto buttons = visibleRows(editor)[3]->findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    EXPECT_EQ(visibleRows(editor).size(), 3);
    EXPECT_EQ(*editor.predicate(), *edited);
}

TEST(KitPredicateEditor, RelativeDateRowShowsNumberAndUnitAndUnreadableTextIsReadOnly)
{
    PredicateEditor editor(smartCaseRowTemplates([] { return Now; }));
    editor.setPredicate(Predicate::withFormat(QStringLiteral("creationDate > %@"),
                                              {QVariant::fromValue(LKRelativeDate::withTimeDifference(2, 1, Now))}));
    const QList<QWidget *> rows = visibleRows(editor);
    ASSERT_EQ(rows.size(), 1);
    QLineEdit *number = rows[0]->findChild<QLineEdit *>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), QStringLiteral("2"));
    EXPECT_EQ(number->width(), 30);
    // The unit pop-up is the last one in the row, after those for key and operator.
    EXPECT_EQ(rows[0]->findChildren<QComboBox *>().last()->currentText(), QStringLiteral("weeks"));

    const QString broken = QStringLiteral("isFlagged = = YES");
    editor.setFormat(broken);
    QLineEdit *text = visibleRows(editor)[0]->findChild<QLineEdit *>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->text(), broken);
    EXPECT_EQ(editor.formatted(), broken);
}
