/*
 * Checks the free functions behind the editor: which commands are enabled and how they are titled,
 * the offsets of the slide and bounce animations, the text form of a card size, reorder drops, and
 * splitting and completing tags. The tests work on plain values, with no window, library or event
 * loop, and share no state. Most cases sit in tables whose loop feeds each row to the function
 * under test. The loop also streams the row's input into the failure message, which is how a
 * failing row is found.
 */
#include "editor/EditorCommandRules.h"
#include "editor/FacetReorder.h"
#include "editor/FacetViewSizeDefault.h"
#include "editor/NoteMoveAnimation.h"
#include "editor/TagTokens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lk {
namespace {

using editorcommands::EditorCommandState;

// --- Command validation ---------------------------------------------------------------------------

struct RuleRow
{
    // Also the label of a failed expectation. Several rows share a selector, so a failure names
    // the command and not the row.
    const char *selector;
    // Changes a default-constructed state, so a row spells out just the fields that matter to it.
    std::function<void(EditorCommandState &)> set;
    bool enabled;
    const char *title; // null: the title is left alone
};

// Rows for one command differ in a field or two, so a rule that ignores a field fails one of them.
// For example, selectNextNote: is enabled by canSelectNextNote and stays disabled when
// canSelectPreviousNote is set instead, which catches the two being swapped.
TEST(EditorRules, CommandsAreEnabledAndTitledByTheirRow)
{
    // The cut: row at the end fills the state by position, so reordering the fields of
    // EditorCommandState or inserting one changes what that row means.
    const std::vector<RuleRow> rows = {
        {"addNote:", [](auto &) {}, false, nullptr},
        {"addNote:", [](auto &s) { s.canAddNote = true; }, true, nullptr},
        {"addNoteFromTemplate:", [](auto &s) { s.canAddNote = true; }, true, nullptr},
        {"toggleConfiguration:", [](auto &) {}, true, "Show Note Info"},
        {"toggleConfiguration:", [](auto &s) { s.configurationIsVisible = true; }, true, "Hide Note Info"},
        {"getInfo:", [](auto &) {}, true, nullptr},
        {"addNoteFacet:", [](auto &) {}, true, nullptr},
        // The facet title shows even while disabled.
        {"flipNoteFacet:", [](auto &) {}, false, "Show Facet Info"},
        {"flipNoteFacet:", [](auto &s) { s.selectedFacetCount = 1; }, true, "Show Facet Info"},
        {"flipNoteFacet:",
         [](auto &s) {
             // Two fields are needed for the Hide title: the row after this one selects two facets
             // and expects the command disabled with the Show title.
             s.selectedFacetCount = 1;
             s.selectedFacetIsFlipped = true;
         },
         true, "Hide Facet Info"},
        {"flipNoteFacet:", [](auto &s) { s.selectedFacetCount = 2; }, false, "Show Facet Info"},
        {"beginScreenGrab:", [](auto &s) { s.selectedFacetCount = 1; }, true, nullptr},
        {"selectNextNote:", [](auto &s) { s.canSelectNextNote = true; }, true, nullptr},
        {"selectNextNote:", [](auto &s) { s.canSelectPreviousNote = true; }, false, nullptr},
        {"selectPreviousNote:", [](auto &s) { s.canSelectPreviousNote = true; }, true, nullptr},
        {"resetStudySchedule:", [](auto &) {}, false, nullptr},
        {"resetStudySchedule:", [](auto &s) { s.hasEditingNote = true; }, true, nullptr},
        {"changeFlagStatus:", [](auto &) {}, true, "Flag Note"},
        {"changeFlagStatus:", [](auto &s) { s.editingNoteIsFlagged = true; }, true, "Unflag Note"},
        {"applyNoteTemplateToNotesInStack:", [](auto &s) { s.notesInEditingCase = 1; }, false, nullptr},
        {"applyNoteTemplateToNotesInStack:", [](auto &s) { s.notesInEditingCase = 2; }, true, nullptr},
        // delete: focus in the facets, more than one facet and a selection.
        {"delete:",
         [](auto &s) {
             // All conditions hold here. The next two rows each take one away, first the focus and
             // then canDeleteNoteFacet, and expect delete: to be disabled.
             s.focusInFacets = s.canDeleteNoteFacet = true;
             s.selectedFacetCount = 1;
         },
         true, nullptr},
        {"delete:",
         [](auto &s) {
             s.canDeleteNoteFacet = true;
             s.selectedFacetCount = 1;
         },
         false, nullptr},
        {"delete:",
         [](auto &s) {
             s.focusInFacets = true;
             s.selectedFacetCount = 1;
         },
         false, nullptr},
        {"duplicate:",
         [](auto &s) {
             // canDeleteNoteFacet is not set, so duplicating must not depend on it. The next row
             // drops the selection and expects the command disabled.
             s.focusInFacets = s.canAddNote = true;
             s.selectedFacetCount = 1;
         },
         true, nullptr},
        {"duplicate:", [](auto &s) { s.focusInFacets = s.canAddNote = true; }, false, nullptr},
        // paste: a copied facet, focus in the facets and none selected.
        {"paste:", [](auto &s) { s.focusInFacets = s.pasteboardHasFacet = true; }, true, nullptr},
        {"paste:",
         [](auto &s) {
             s.focusInFacets = s.pasteboardHasFacet = true;
             s.selectedFacetCount = 1;
         },
         false, nullptr},
        {"cut:", [](auto &s) { s = {true, true, 1, true, true, true, true, true, 3, true, true, true}; },
         false, nullptr},
    };
    for (const RuleRow &row : rows) {
        // A fresh state per row keeps one row's changes out of the next.
        EditorCommandState state;
        row.set(state);
        const auto rule = editorcommands::validate(QString::fromLatin1(row.selector), state);
        EXPECT_EQ(rule.enabled, row.enabled) << row.selector;
        // The title is compared for disabled rows too. A row without one demands that the rule
        // holds no title at all, as an empty title would still replace the menu's text.
        if (row.title)
            EXPECT_EQ(rule.title.value_or(QString()), QString::fromLatin1(row.title)) << row.selector;
        else
            EXPECT_FALSE(rule.title.has_value()) << row.selector;
    }
}

// --- Moving between notes -------------------------------------------------------------------------

TEST(EditorRules, SlideGoesOutDropsJumpsAndComesBackInPlace)
{
    // Negative, so the way out has a negative x and the far side after the jump a positive one.
    const double d = -800;
    EXPECT_EQ(notemove::slideOffset(0, d), QPointF());
    EXPECT_EQ(notemove::slideOffset(notemove::SlideDuration, d), QPointF());
    EXPECT_EQ(notemove::slideOffset(5, d), QPointF());
    // The eased curve reaches 0.4 (fully out, not dropped yet) early.
    double t = 0;
    // Steps through time instead of inverting the curve. The time found may lie up to one step
    // past 0.4, hence the tolerances of 5 and 30 below.
    while (notemove::easeOut(t / notemove::SlideDuration) < 0.4)
        t += 0.001;
    const QPointF out = notemove::slideOffset(t, d);
    EXPECT_NEAR(out.x(), d, 5);
    EXPECT_NEAR(out.y(), 0, 30);
    // Mid-way: out of sight; after the jump it is on the other side.
    bool sawOtherSide = false;
    for (double s = 0.0; s < notemove::SlideDuration; s += 0.005) {
        const QPointF p = notemove::slideOffset(s, d);
        if (p.x() > 0)
            sawOtherSide = true;
        // The tolerance equals the expected value, so any y from zero to twice DropDistance passes
        // at the far side.
        if (std::abs(p.x() - (-d)) < 1e-6) {
            EXPECT_NEAR(p.y(), notemove::DropDistance, notemove::DropDistance) << s;
        }
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
    EXPECT_TRUE(sawOtherSide);
    // A NaN in the result would compare unequal to the zero offset, so a bad distance has to give
    // no movement even in mid-slide.
    EXPECT_EQ(notemove::slideOffset(0.3, std::nan("")), QPointF());
}

TEST(EditorRules, BounceGoesTowardsTheMissingNoteAndBack)
{
    EXPECT_NEAR(notemove::bounceOffset(notemove::BounceHalfDuration, -50).x(), -50, 1e-9);
    // 0.1 and 0.3 are equally far from 0.2, so this expects a bounce that turns there and returns
    // along the same curve.
    EXPECT_NEAR(notemove::bounceOffset(0.1, 50).x(), notemove::bounceOffset(0.3, 50).x(), 1e-9);
    // With the turn at 0.2, a steady motion would be a quarter of the way, 12.5 of 50, at 0.05.
    // Easing out has to be further by then.
    EXPECT_GT(notemove::bounceOffset(0.05, 50).x(), 50 * 0.25) << "eased out: quick at first";
    EXPECT_EQ(notemove::bounceOffset(notemove::BounceDuration, 50), QPointF());
    EXPECT_NEAR(notemove::easeOut(0.5), 0.7, 0.05);
    // Progress outside 0 to 1 is clamped, so a late tick cannot overshoot.
    EXPECT_EQ(notemove::easeOut(-1), 0);
    EXPECT_EQ(notemove::easeOut(2), 1);
}

// --- Card size ------------------------------------------------------------------------------------

TEST(EditorRules, StoredCardSizeIsReadInTheCLocaleAndClamped)
{
    // Widths are held to 360 to 1000 and heights to 450 to 1500, so {1e9, -5} becomes 1000 by 450.
    // Fractions are rounded: 500.4 gives 500 and 600.6 gives 601. A zero size or a number that is
    // not finite is rejected instead of clamped, and a decimal comma is rejected because it makes
    // three numbers.
    const struct
    {
        const char *text;
        std::optional<QSize> size;
    } rows[] = {
        {"{500, 600}", QSize(500, 600)},
        {"{500.4,600.6}", QSize(500, 601)},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"{0, 0}", std::nullopt},
        {"{nan, 3}", std::nullopt},
        {"{inf, 500}", std::nullopt},
        {"{500,5, 600}", std::nullopt},
        {"{1e9, -5}", QSize(1000, 450)},
        {"{10, 10}", QSize(360, 450)},
        {"{2000, 2000}", QSize(1000, 1500)},
    };
    for (const auto &row : rows)
        EXPECT_EQ(facetviewsize::parse(QString::fromLatin1(row.text)), row.size) << row.text;
    EXPECT_EQ(facetviewsize::format(QSize(420, 480)), QStringLiteral("{420, 480}"));
    // The round trip holds for a size within the limits; one outside them would come back clamped.
    EXPECT_EQ(facetviewsize::parse(facetviewsize::format(QSize(700, 900))), QSize(700, 900));
}

// --- Reordering ---------------------------------------------------------------------------------

TEST(EditorRules, ReorderDropsAreTakenOnlyFromThisGridAndInRange)
{
    const quint64 token = 77;
    EXPECT_EQ(facetreorder::decode(facetreorder::encode(token, 2), token), 2);
    // Each of these must decode to nothing: another token, a missing part or separator, a negative
    // or non-numeric index, a non-numeric token, an index of a hundred digits that no int can
    // hold, and no bytes at all.
    const struct
    {
        QByteArray payload;
    } foreign[] = {{facetreorder::encode(78, 2)},
                   {"77"},
                   {":2"},
                   {"77:"},
                   {"77:-1"},
                   {"77:x"},
                   {"x:1"},
                   {QByteArray("77:") + QByteArray(100, '1')},
                   {QByteArray()}};
    for (const auto &row : foreign)
        EXPECT_FALSE(facetreorder::decode(row.payload, token)) << row.payload.constData();

    using facetreorder::Move;
    // Gaps are counted with the source card still in place, so count cards have gaps 0 to count.
    // Dropping on gap source or source + 1 leaves the order as it is and gives no move. Source 1
    // with gap 3 turns ABCD into ACBD, and the move keeps gap 3, not yet adjusted for the card
    // being lifted out.
    const struct
    {
        int source, gap, count;
        std::optional<Move> move;
    } drops[] = {
        {0, 4, 4, Move{0, 4}},    // after the last card: to the end
        {3, 0, 4, Move{3, 0}},    // before the first
        {1, 3, 4, Move{1, 3}},    // ABCD: B between C and D
        {1, 1, 4, std::nullopt},  // just before itself
        {1, 2, 4, std::nullopt},  // just after itself
        {4, 0, 4, std::nullopt},  // no such facet
        {-1, 0, 4, std::nullopt}, // likewise
        {0, 5, 4, std::nullopt},  // no such gap
        {0, -1, 4, std::nullopt},
    };
    for (const auto &row : drops)
        EXPECT_EQ(facetreorder::moveForDrop(row.source, row.gap, row.count), row.move)
            << row.source << " " << row.gap;
}

// --- Tags -----------------------------------------------------------------------------------------

TEST(EditorRules, TagTextIsTrimmedSplitAndDeduplicated)
{
    EXPECT_EQ(tagtokens::splitLabels(QString()), QStringList());
    // Separators and blanks alone give an empty list, not a list of empty labels.
    EXPECT_EQ(tagtokens::splitLabels(QStringLiteral(" ,  , \n")), QStringList());
    // The inner run of spaces shrinks to one. "Verbs" differs from "verbs" in case alone, so it is
    // dropped and the first spelling stays.
    EXPECT_EQ(
        tagtokens::splitLabels(QStringLiteral("  verbs ,  irregular   past, Verbs,\nnouns")),
        (QStringList{QStringLiteral("verbs"), QStringLiteral("irregular past"), QStringLiteral("nouns")}));
    const QStringList long10k = tagtokens::splitLabels(QString(10000, QLatin1Char('a')));
    // An overlong label is cut, not dropped. This must stop the test on failure, since first()
    // needs a non-empty list.
    ASSERT_EQ(long10k.size(), 1);
    EXPECT_EQ(long10k.first().size(), tagtokens::MaximumLabelLength);
}

TEST(EditorRules, TagCompletionIgnoresCaseAndDiacritics)
{
    const QStringList labels = {QStringLiteral("Été"), QStringLiteral("etymology"), QStringLiteral("Verbs"),
                                QStringLiteral("Straße")};
    // "Verbs" and "Straße" contain an e as well but are not offered, so a match inside a word does
    // not count.
    EXPECT_EQ(tagtokens::completions(labels, QStringLiteral("e")),
              (QStringList{QStringLiteral("Été"), QStringLiteral("etymology")}));
    // The typed text is folded like the labels: an accented capital finds the plain "etymology".
    EXPECT_EQ(tagtokens::completions(labels, QStringLiteral("ÉT")),
              (QStringList{QStringLiteral("Été"), QStringLiteral("etymology")}));
    EXPECT_EQ(tagtokens::completions(labels, QStringLiteral("verb")), QStringList{QStringLiteral("Verbs")});
    // Blanks alone offer nothing, rather than every label.
    EXPECT_EQ(tagtokens::completions(labels, QStringLiteral("   ")), QStringList());
    EXPECT_EQ(tagtokens::completions(labels, QStringLiteral("x")), QStringList());
}

} // namespace
} // namespace lk
