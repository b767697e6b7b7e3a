#include "SourceListTestSupport.h"

#include "mainwindow/LKCasesSourceListModel.h"

#include <QMimeData>

#include <memory>

namespace lk {
namespace {

using namespace sourcelisttest;

// The source list's rules reached the way a view reaches them: through
// Qt's model interface, where the dragged rows, the drop row and Alt
// travel as indexes, row numbers and the drop action.
class SourceListModel : public SourceListFixture
{
protected:
    LKCasesSourceListNodePtr stackNode(int i) { return controller->casesGroup()->children().at(i); }
    QStringList stackTitles()
    {
        QStringList titles;
        for (const auto &node : controller->casesGroup()->children())
            titles.append(node->title());
        return titles;
    }
};

TEST_F(SourceListModel, RowsDragAndDropThroughTheItemModelInterface)
{
    folder(QStringLiteral("Box"), 0);
    stack(QStringLiteral("A"), 1);
    stack(QStringLiteral("B"), 2);
    save();
    makeList();
    LKCasesSourceListModel *model = controller->sourceListModel();
    ASSERT_TRUE(model);

    // A standard case starts no drag; the user's stacks do, in the order given.
    EXPECT_EQ(model->mimeData({indexOf(controller->looseNotesNode())}), nullptr);
    const auto a = stackNode(1);
    const auto b = stackNode(2);
    std::unique_ptr<QMimeData> mime(model->mimeData({indexOf(b), indexOf(a)}));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasFormat(LKCasesViewController::NodesPasteboardType));
    EXPECT_EQ(controller->draggedNodes(), (QList<LKCasesSourceListNodePtr>{b, a}));

    // The same data from another program (no source object) lands nowhere.
    const QModelIndex stacks = indexOf(controller->casesGroup());
    model->setDragSource(nullptr);
    EXPECT_FALSE(model->canDropMimeData(mime.get(), Qt::MoveAction, 0, 0, stacks));
    EXPECT_FALSE(model->dropMimeData(mime.get(), Qt::MoveAction, 0, 0, stacks));
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("Box"), QStringLiteral("A"), QStringLiteral("B")}));

    // From this outline: the row number is the child index.
    model->setDragSource(outline()->viewport());
    EXPECT_TRUE(model->canDropMimeData(mime.get(), Qt::MoveAction, 0, 0, stacks));
    EXPECT_EQ(model->dropOperation(mime.get(), false, stacks), unsigned(sourcelist::DragMove));
    EXPECT_TRUE(model->dropMimeData(mime.get(), Qt::MoveAction, 0, 0, stacks));
    EXPECT_EQ(stackTitles(), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Box")}));
    EXPECT_EQ(rowTitles(indexOf(controller->casesGroup())), stackTitles());
}

TEST_F(SourceListModel, ATitleEditedInTheViewRenamesOnlyAUsersCaseAndNeverToBlank)
{
    stack(QStringLiteral("A"), 0);
    save();
    makeList();
    LKCasesSourceListModel *model = controller->sourceListModel();
    const auto a = stackNode(0);
    const QModelIndex row = indexOf(a);
    EXPECT_TRUE(model->flags(row) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(indexOf(controller->looseNotesNode())) & Qt::ItemIsEditable);

    model->setData(row, QStringLiteral("   "), Qt::EditRole);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(a->representedCase()->title(), QStringLiteral("A"));
    model->setData(row, QStringLiteral("Verbs"), Qt::EditRole);
    EXPECT_EQ(a->representedCase()->title(), QStringLiteral("Verbs"));
    EXPECT_EQ(indexOf(a).data(Qt::DisplayRole).toString(), QStringLiteral("Verbs"));

    const QString allNotes = controller->looseNotesNode()->title();
    model->setData(indexOf(controller->looseNotesNode()), QStringLiteral("Mine"), Qt::EditRole);
    EXPECT_EQ(controller->looseNotesNode()->title(), allNotes);
}

} // namespace
} // namespace lk
