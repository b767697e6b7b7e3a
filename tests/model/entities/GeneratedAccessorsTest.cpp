/*
 * Checks that the typed entity classes and the generic key-based objects beneath them tell the
 * same story. Objects are inserted by entity name and cast to their C++ class, values written
 * through typed setters are read back after a save, and a relationship changed from one end is
 * read from the other. The static_casts in the later tests rely on insertion giving the entity's
 * own class, which the first test checks with dynamic_cast for a few entities.
 */
#include "LibraryModelFixture.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKScalableText.h"
#include "study/scheduling/LKCyclicStudyScheduler.h"
#include "study/scheduling/LKStudyScheduler.h"


namespace lk::modeltest {

using GeneratedAccessorsTest = LibraryModelFixture;

TEST_F(GeneratedAccessorsTest, InsertedObjectsHaveTheirEntitysClass)
{
    EXPECT_NE(dynamic_cast<LKNote *>(insert(QStringLiteral("LKNote"))), nullptr);
    EXPECT_NE(dynamic_cast<LKManualCase *>(insert(QStringLiteral("LKManualCase"))), nullptr);
    // A sub-entity's object is also its parent class's.
    EXPECT_NE(dynamic_cast<LKStudyScheduler *>(insert(QStringLiteral("LKCyclicStudyScheduler"))), nullptr);
}

TEST_F(GeneratedAccessorsTest, TypedValuesSurviveASaveAndReadNilAsZero)
{
    auto *note = static_cast<LKNote *>(insert(LKNote::EntityName));
    EXPECT_EQ(note->numberOfResponses(), 0);
    EXPECT_TRUE(note->creationDate().isValid()); // notes are dated at insertion

    // A whole number of seconds, so the equality after the save does not depend on how finely
    // fractions are stored.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    note->setCreationDate(when);
    note->setNumberOfResponses(7);
    note->setIsFlagged(true);
    auto *facet = static_cast<LKNoteFacet *>(insert(LKNoteFacet::EntityName)); // a note needs a facet,
    facet->setNote(note);
    facet->setScalableText(static_cast<LKScalableText *>(insert(LKScalableText::EntityName))); // and it a text
    save();

    EXPECT_EQ(note->creationDate(), when);
    EXPECT_EQ(note->numberOfResponses(), 7);
    EXPECT_TRUE(note->isFlagged());

    note->setCreationDate(QDateTime());
    // An invalid date must clear the attribute. A variant that merely wrapped the invalid
    // QDateTime would itself be valid and fail here.
    EXPECT_FALSE(note->valueForKey(LKNote::CreationDateKey).isValid());
}

TEST_F(GeneratedAccessorsTest, RelationshipSettersKeepBothSidesInStep)
{
    auto *note = static_cast<LKNote *>(insert(LKNote::EntityName));
    auto *facet = static_cast<LKNoteFacet *>(insert(LKNoteFacet::EntityName));
    auto *text = static_cast<LKScalableText *>(insert(LKScalableText::EntityName));
    auto *manualCase = static_cast<LKManualCase *>(insert(LKManualCase::EntityName));
    auto *occurrence = static_cast<LKNoteOccurrence *>(insert(LKNoteOccurrence::EntityName));

    facet->setNote(note);
    EXPECT_EQ(note->noteFacets(), QList<LKNoteFacet *>{facet});
    // Removal on the to-many side must clear the facet's to-one as well, not just shrink the
    // note's list.
    note->removeNoteFacetsObject(facet);
    EXPECT_EQ(facet->note(), nullptr);

    facet->setScalableText(text);
    EXPECT_EQ(text->noteFacet(), facet);

    manualCase->addNoteOccurrencesObject(occurrence);
    occurrence->setNote(note);
    EXPECT_EQ(occurrence->manualCase(), manualCase);
    EXPECT_EQ(note->noteOccurrences(), QList<LKNoteOccurrence *>{occurrence});
    // Replacing the whole set with an empty one must also reset the members that drop out.
    manualCase->setNoteOccurrences({});
    EXPECT_EQ(occurrence->manualCase(), nullptr);
}

} // namespace lk::modeltest
