/*
 * Pins down how index paths are built, read, extended and compared. The helpers name the parts of
 * a path by position, box first, then note, then facet, and IndexPath itself supplies the
 * ordering, hashing and text form that the last test checks.
 */
#include "foundation/ext/IndexPathExtensions.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QVariant>

using lk::IndexPath;

namespace lk {
// Readable failure messages (found by argument-dependent lookup).
static void PrintTo(const IndexPath &path, std::ostream *os)
{
    *os << path.toString().toStdString();
}
} // namespace lk
namespace Ext = lk::IndexPathExtensions;

TEST(IndexPathExtensions, ComponentsAreBoxNoteFacet)
{
    // The arguments run from the innermost part outward, the reverse of the stored order: (7, 5,
    // 2) becomes {2, 5, 7}.
    const IndexPath facetPath = Ext::indexPathForFacet(7, 5, 2);
    EXPECT_EQ(facetPath, IndexPath({2, 5, 7}));
    EXPECT_EQ(Ext::box(facetPath), 2u);
    EXPECT_EQ(Ext::note(facetPath), 5u);
    EXPECT_EQ(Ext::facet(facetPath), 7u);

    const IndexPath notePath = Ext::indexPathForNote(5, 2);
    EXPECT_EQ(notePath, IndexPath({2, 5}));
    // A part the path is too short to hold reads as NotFound, as does a negative position.
    EXPECT_EQ(Ext::facet(notePath), IndexPath::NotFound);
    EXPECT_EQ(Ext::box(IndexPath()), IndexPath::NotFound);
    EXPECT_EQ(notePath.indexAtPosition(-1), IndexPath::NotFound);
}

TEST(IndexPathExtensions, NoteSequenceRunsUpwardInTheSameBox)
{
    // A facet in the starting path is dropped before counting. A run that cannot be completed,
    // here five notes from one below NotFound, gives an empty list, not a shortened one.
    struct
    {
        const char *name;
        IndexPath from;
        quint64 count;
        QList<IndexPath> expected;
    } const cases[] = {
        {"three from (2, 5)", {2, 5}, 3, {{2, 5}, {2, 6}, {2, 7}}},
        {"none", {2, 5}, 0, {}},
        {"from a facet path", {1, 0, 4}, 2, {{1, 0}, {1, 1}}},
        {"a path without a note", {3}, 2, {}},
        {"a run that would wrap around", {0, IndexPath::NotFound - 1}, 5, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ext::noteIndexPathSequenceForNumberOfNotes(c.from, c.count), c.expected);
    }
}

TEST(IndexPath, OrdersLexicographicallyAndHashes)
{
    EXPECT_LT(IndexPath({1, 9}), IndexPath({2, 0}));
    // A path sorts before its own extensions.
    EXPECT_LT(IndexPath({2}), IndexPath({2, 0}));
    EXPECT_LT(IndexPath({2, 0, 1}), IndexPath({2, 1}));
    EXPECT_EQ(IndexPath({2, 1}).indexPathByAddingIndex(3), IndexPath({2, 1, 3}));
    // Equal paths must hash alike for the duplicate to collapse; swapped components stay distinct.
    const QSet<IndexPath> set{IndexPath({1, 2}), IndexPath({1, 2}), IndexPath({2, 1})};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(QVariant::fromValue(IndexPath({4, 2})).value<IndexPath>(), IndexPath({4, 2}));
    EXPECT_EQ(IndexPath({2, 5, 1}).toString(), QStringLiteral("(2, 5, 1)"));
}
