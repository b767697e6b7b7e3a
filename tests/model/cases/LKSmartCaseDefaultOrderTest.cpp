#include "model/cases/LKSmartCaseFixture.h"

#include "model/entities/LKManualCase.h"

namespace lk::modeltest {

using LKSmartCaseDefaultOrderTest = LKSmartCaseFixture;

// Without an order of its own a smart case lists notes as the case tree
// does: by their primary case's place in the tree, then by their place in
// that case.
TEST_F(LKSmartCaseDefaultOrderTest, NotesFollowTheirPrimaryCaseThenTheirPlaceInIt)
{
    auto manualCase = [this](int orderIndex) {
        auto *c = dynamic_cast<LKManualCase *>(context->insertNewObject(LKManualCase::EntityName));
        c->setOrderIndex(orderIndex);
        return c;
    };
    LKManualCase *second = manualCase(1);
    LKManualCase *first = manualCase(0);
    LKNote *a = note(now());
    LKNote *b = note(now());
    LKNote *c = note(now());
    second->insertNotes({a}, 0);
    first->insertNotes({b, c}, 0);
    save();

    LKSmartCase *all = userCase(QStringLiteral("isFlagged = NO"));
    EXPECT_EQ(all->orderedNotes(), (QList<LKNote *>{b, c, a}));
}

} // namespace lk::modeltest
