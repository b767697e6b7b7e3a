/*
 * Checks the source list's decisions and drawing measurements as plain functions, with no window,
 * library or view. Most tests walk a table whose rows give the inputs and the expected answer, so
 * a new rule is best added as a new row. The first part covers drops, the parent of a new case,
 * selection and command validation; the second covers badge and title rectangles and badge
 * colours. A last test sends dragged note positions through their byte form and back.
 */
#include "mainwindow/sourcelist/SourceListRules.h"
#include "mainwindow/sourcelist/NoteDragData.h"
#include "mainwindow/sourcelist/SourceListCellGeometry.h"

#include <gtest/gtest.h>

namespace lk {
namespace {

using namespace sourcelist;

TEST(SourceListRules, DropValidationBySourceTargetPlaceAndAlt)
{
    using T = TargetKind;
    using S = DragSource;
    // underDragged says that the target is one of the dragged rows or lies below one. It matters
    // for case rows, where it turns a move into a refusal; otherwise a collection could end up
    // inside itself.
    struct Row
    {
        S source;
        T target;
        bool underDragged;
        bool alt;
        unsigned expected;
    };
    const Row rows[] = {
        // Case rows from this outline.
        {S::CaseRows, T::Trash, false, false, DragDelete},
        {S::CaseRows, T::Group, false, false, DragNone},
        {S::CaseRows, T::Stacks, false, false, DragMove},
        {S::CaseRows, T::Collection, false, false, DragMove},
        {S::CaseRows, T::Collection, true, false, DragNone}, // onto itself or below itself
        {S::CaseRows, T::Stacks, true, false, DragNone},
        {S::CaseRows, T::Manual, false, false, DragNone},
        {S::CaseRows, T::Smart, false, false, DragNone},
        {S::CaseRows, T::None, false, false, DragNone},
        {S::CaseRows, T::Collection, false, true, DragMove}, // Alt changes nothing for cases
        // Notes from our own grid.
        {S::NoteGrid, T::Trash, false, false, DragDelete},
        {S::NoteGrid, T::Trash, false, true, DragDelete},
        {S::NoteGrid, T::Group, false, false, DragNone},
        {S::NoteGrid, T::Stacks, false, false, DragNone},
        {S::NoteGrid, T::Collection, false, false, DragNone},
        {S::NoteGrid, T::Manual, false, false, DragMove},
        {S::NoteGrid, T::Manual, false, true, DragCopy},
        {S::NoteGrid, T::Smart, false, true, DragNone},
        {S::NoteGrid, T::None, false, false, DragNone},
        // Anything else, our own types from another program included.
        {S::Other, T::Trash, false, false, DragNone},
        {S::Other, T::Stacks, false, false, DragNone},
        {S::Other, T::Collection, false, false, DragNone},
        {S::Other, T::Manual, false, true, DragNone},
    };
    for (const Row &row : rows) {
        // The message prints the enum values as numbers, since a failing row in the loop could not
        // be told from its neighbours otherwise.
        EXPECT_EQ(validateDrop(row.source, DropTarget{row.target, row.underDragged}, row.alt), row.expected)
            << int(row.source) << " onto " << int(row.target) << " under " << row.underDragged << " alt "
            << row.alt;
    }
    // This second function answers what to do with notes once dropped. It has to agree with the
    // table above: the trash and manual stacks take notes, and the five other targets refuse them.
    EXPECT_EQ(noteDropAction(T::Trash), NoteDropAction::Trash);
    EXPECT_EQ(noteDropAction(T::Manual), NoteDropAction::Move);
    for (T refused : {T::Smart, T::Collection, T::Group, T::Stacks, T::None})
        EXPECT_EQ(noteDropAction(refused), NoteDropAction::Refuse);
}

TEST(SourceListRules, ParentForANewCase)
{
    // The flags are given by position, so their order matters. topStack and innerStack differ in
    // the last one alone, and that changes the answer from the STACKS group to the selected node's
    // parent. A collection takes the new case itself, wherever it lies.
    const SelectedNodeForAdding collection{true, true, true, false};
    const SelectedNodeForAdding standardSmart{true, false, false, false};
    const SelectedNodeForAdding topStack{true, true, false, false};
    const SelectedNodeForAdding innerStack{true, true, false, true};
    const SelectedNodeForAdding innerCollection{true, true, true, true};
    const SelectedNodeForAdding device{false, false, false, false};
    struct Row
    {
        QList<SelectedNodeForAdding> selected;
        AddingParent expected;
    };
    // With nothing selected, or with more than one node, the new case goes to the STACKS group,
    // even when one of the nodes is a collection.
    const Row rows[] = {
        {{}, AddingParent::Stacks},
        {{collection}, AddingParent::SelectedNode},
        {{innerCollection}, AddingParent::SelectedNode},
        {{innerStack}, AddingParent::SelectedNodeParent},
        {{topStack}, AddingParent::Stacks},
        {{standardSmart}, AddingParent::Stacks},
        {{device}, AddingParent::Stacks},
        {{collection, topStack}, AddingParent::Stacks},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parentForAddingCase(row.selected), row.expected);
}

// Cases win over everything else: if the proposal holds a case, devices and headings are dropped.
// A device is kept when it is the single row proposed, and two devices leave nothing selected. A
// heading is not kept even when it is alone.
TEST(SourceListRules, SelectionFilter)
{
    using K = RowKind;
    struct Row
    {
        QList<K> kinds;
        QList<int> kept;
    };
    const Row rows[] = {
        {{K::Case, K::Case, K::Device}, {0, 1}},
        {{K::Device}, {0}},
        {{K::Device, K::Case}, {1}},
        {{K::Device, K::Device}, {}},
        {{K::Group, K::Case}, {1}},
        {{K::Group}, {}},
        {{}, {}},
    };
    for (const Row &row : rows) {
        // The indexes run parallel to the kinds, and the filter returns the surviving indexes. For
        // Device, Case the input is 0, 1 and the result is 1.
        QList<int> indexes;
        for (int i = 0; i < row.kinds.size(); ++i)
            indexes.append(i);
        EXPECT_EQ(filterProposedSelection(indexes, row.kinds), row.kept);
    }
}

TEST(SourceListRules, CommandValidation)
{
    // A default state has no focus, no selection and no permissions. The variants below are copies
    // with one field changed, so each must be copied after focusedStacks has been filled in.
    CommandState none;
    CommandState focusedStacks;
    focusedStacks.outlineIsFirstResponder = true;
    focusedStacks.selectedNodeCount = 2;
    focusedStacks.canDeleteRootCases = true;
    focusedStacks.rootCasesAreConfigurable = true;
    focusedStacks.rootCaseCount = 2;
    focusedStacks.allRootCasesAreManual = true;
    CommandState unfocused = focusedStacks;
    unfocused.outlineIsFirstResponder = false;
    CommandState mixedRoots = focusedStacks;
    mixedRoots.allRootCasesAreManual = false;
    CommandState trash;
    trash.canDeleteTrashedNotes = true;
    CommandState pasting;
    pasting.outlineIsFirstResponder = true;
    pasting.canPaste = true;
    struct Row
    {
        QString selector;
        // Held by reference, so the states must be declared before the table and outlive it.
        const CommandState &state;
        bool enabled;
    };
    // The add commands work in any state, while delete and getInfo also need the outline to have
    // the focus. Updating the due status needs root cases that are all manual. The last four
    // selectors are refused even with stacks selected and focused.
    const Row rows[] = {
        {QStringLiteral("addManualCase:"), none, true},
        {QStringLiteral("addSmartCase:"), none, true},
        {QStringLiteral("addCollectionCase:"), none, true},
        {QStringLiteral("emptyTrash:"), none, false},
        {QStringLiteral("emptyTrash:"), trash, true},
        {QStringLiteral("updateDueStatusOfNotes:"), none, false},
        {QStringLiteral("updateDueStatusOfNotes:"), focusedStacks, true},
        {QStringLiteral("updateDueStatusOfNotes:"), mixedRoots, false},
        {QStringLiteral("delete:"), focusedStacks, true},
        {QStringLiteral("delete:"), unfocused, false},
        {QStringLiteral("delete:"), none, false},
        {QStringLiteral("paste:"), pasting, true},
        {QStringLiteral("paste:"), focusedStacks, false},
        {QStringLiteral("getInfo:"), focusedStacks, true},
        {QStringLiteral("getInfo:"), unfocused, false},
        {QStringLiteral("importSampleData:"), focusedStacks, false},
        {QStringLiteral("addQuickNote:"), focusedStacks, false},
        {QStringLiteral("addQuickScreenGrab:"), focusedStacks, false},
        {QStringLiteral("print:"), focusedStacks, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(validateCommand(row.selector, row.state), row.enabled) << row.selector.toStdString();
}

TEST(SourceListCell, BadgeRectangles)
{
    const QRectF cell(20, 40, 200, 22);
    struct Row
    {
        QSizeF countText;
        std::optional<QSizeF> dueText;
        QRectF count;
        std::optional<QRectF> due;
    };
    // Row one: the cell ends at 220, less 10 is 210; the badge is 7 + 12 = 19 wide and starts at
    // 191. Vertically 40 + (22 - 12) / 2 = 45. In row two the count starts at 184, so the due
    // badge ends at 183 and starts at 183 - 19 = 164.
    const Row rows[] = {
        // 10 from the right edge, text width + 12 wide, centred vertically.
        {QSizeF(7, 12), std::nullopt, QRectF(191, 45, 19, 12), std::nullopt},
        // The due badge one point left of the count badge.
        {QSizeF(14, 12), QSizeF(7, 12), QRectF(184, 45, 26, 12), QRectF(164, 45, 19, 12)},
        // Fractions are floored (in single precision) and made integral.
        {QSizeF(7.5, 11.5), QSizeF(6.25, 11.5), QRectF(190, 45, 20, 12), QRectF(170, 45, 19, 12)},
    };
    for (const Row &row : rows) {
        // The count badge comes first because the due badge is placed from its left edge.
        const QRectF count = countFrame(cell, row.countText);
        EXPECT_EQ(count, row.count);
        if (row.dueText) {
            const QRectF due = dueCountFrame(count, *row.dueText);
            EXPECT_EQ(due, *row.due);
            EXPECT_EQ(allCountsFrame(count, due), count.united(due));
        }
    }
}

// The heading has 22 - 15 = 7 spare points, of which half is taken as 3: the top moves to 43 and
// the height shrinks by 6 to 16.
TEST(SourceListCell, TitleEditorAndIconPlaces)
{
    const QRectF cell(20, 40, 200, 22);
    const QRectF badges(164, 45, 46, 12);
    // Past the icon slice (18 + 3), inset 5 and 2, 4 shorter, up to the badges.
    EXPECT_EQ(titleRect(cell, 18.0, badges), QRectF(46, 42, 118, 18));
    // With neither icon nor badges the title runs from 20 + 5 = 25 to the cell's right edge at
    // 220, which is 195 wide.
    EXPECT_EQ(titleRect(cell, std::nullopt, std::nullopt), QRectF(25, 42, 195, 18));
    // The editor always leaves the slice (3 without an icon) and, without
    // badges, 10 points at the right.
    EXPECT_EQ(editingRect(cell, 18.0, badges), QRectF(46, 42, 118, 18));
    // 20 + 3 + 5 = 28 at the left and 220 - 10 = 210 at the right leave 182, so the editor is
    // narrower than the title here.
    EXPECT_EQ(editingRect(cell, std::nullopt, std::nullopt), QRectF(28, 42, 182, 18));
    // The icon one point above the middle, rounding up: 40 - 1 + 20 - 18.
    EXPECT_EQ(iconOrigin(cell), QPointF(23, 41));
    // A heading: moved down by half the spare height and shortened by twice that.
    EXPECT_EQ(groupTitleRect(cell, 15), QRectF(20, 43, 200, 16));
}

TEST(SourceListCell, BadgeColours)
{
    const QColor blue = QColor::fromRgbF(0.525f, 0.592f, 0.733f);
    auto grey = [](double w) { return QColor::fromRgbF(float(w), float(w), float(w)); };
    // Keeps the hue and saturation of the blue and replaces the brightness, which is how the fills
    // of an active, unhighlighted row are derived.
    auto brightness = [&blue](double b) {
        return QColor::fromHsvF(blue.hsvHueF(), blue.hsvSaturationF(), float(b));
    };
    struct Row
    {
        bool active;
        bool highlighted;
        QColor text;
        QColor count;
        QColor due;
    };
    const Row rows[] = {
        {false, true, grey(0.604), Qt::white, Qt::white},
        {false, false, Qt::white, grey(0.7), grey(0.8)},
        {true, true, blue, grey(0.95), Qt::white},
        {true, false, Qt::white, brightness(0.7), brightness(0.8)},
    };
    for (const Row &row : rows) {
        const BadgeColors colors = badgeColors(row.active, row.highlighted);
        // Comparing rgba() packs both colours to eight bits per channel, so differences in colour
        // model or float rounding do not count.
        EXPECT_EQ(colors.text.rgba(), row.text.rgba()) << row.active << row.highlighted;
        EXPECT_EQ(colors.countFill.rgba(), row.count.rgba()) << row.active << row.highlighted;
        EXPECT_EQ(colors.dueFill.rgba(), row.due.rgba()) << row.active << row.highlighted;
    }
}

TEST(SourceListRules, NoteDragDataGoesRoundAndRefusesOtherData)
{
    // The paths differ in length, and 300 does not fit in one byte, so neither a fixed length nor
    // byte-sized indexes would pass.
    const QList<IndexPath> paths = {IndexPath{0, 3}, IndexPath{2, 300}, IndexPath{7}, IndexPath{1, 2, 3}};
    EXPECT_EQ(decodeNoteIndexPaths(encodeNoteIndexPaths(paths)), paths);
    // An empty list is a valid value and comes back as an empty list; data that cannot be read,
    // empty bytes included, gives no value at all.
    EXPECT_EQ(decodeNoteIndexPaths(encodeNoteIndexPaths({})), QList<IndexPath>{});
    EXPECT_FALSE(decodeNoteIndexPaths(QByteArray("not an archive")).has_value());
    EXPECT_FALSE(decodeNoteIndexPaths(QByteArray()).has_value());
}

} // namespace
} // namespace lk
