/*
 * Checks how note templates are made from a list of defaults, looked up, applied to notes and
 * merged. The defaults are matched by unique id, which they take from their title, so running the
 * same list again updates templates in place instead of adding copies. The default lookup reads an
 * id from the user defaults, and merging leaves one template per shared id with the cases of both.
 * Small property lists built by the fixture stand in for the bundled resource where a test needs
 * to vary it.
 */
#include "CaseFixture.h"

#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteFacetRole.h"
#include "model/entities/LKNoteTemplate.h"

#include "foundation/Logging.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "foundation/VirtualClock.h"

namespace lk::modeltest {
namespace {

class LKNoteTemplateTest : public CaseFixture
{
protected:
    void SetUp() override
    {
        CaseFixture::SetUp();
        saved = LKManualCase::collaborators();
    }
    void TearDown() override
    {
        // Undoes a collaborator replaced by a test, whose lambda refers to locals that no longer
        // exist, before the base class takes its objects down.
        LKManualCase::collaborators() = saved;
        CaseFixture::TearDown();
    }
    QList<LKNoteTemplate *> templates()
    {
        return LKNoteTemplate::allNoteTemplatesInManagedObjectContext(context.get());
    }
    // Builds the property list of one facet with its role nested inside. Both levels carry their
    // own version number, and the role is identified by its lowercase title.
    static QVariantMap facetList(int index, const QString &role, bool prompt)
    {
        return {{"propertyListVersion", 1},
                {"orderIndex", index},
                {"canBePrompt", prompt},
                {"noteFacetRole", QVariantMap{{"propertyListVersion", 1}, {"lowercaseTitle", role}}}};
    }
    // One element of the defaults list. The title also serves as the unique id of the template
    // made from it, so changing it means another template, not a renamed one.
    static QVariantMap entry(const QString &title, const QVariantList &facets)
    {
        return {{"title", title},
                {"propertyList", QVariantMap{{"propertyListVersion", 1}, {"noteFacets", facets}}}};
    }

    LKManualCase::Collaborators saved;
};

TEST_F(LKNoteTemplateTest, TheBundledDefaultsIncludeQuestionAndAnswer)
{
    const QVariantList list = PropertyList::fromResource(LKNoteTemplate::DefaultTemplatesResource).toList();
    ASSERT_FALSE(list.isEmpty());
    LKNoteTemplate::makeDefaultTemplatesInManagedObjectContext(context.get());
    const QList<LKNoteTemplate *> made = templates();
    ASSERT_EQ(made.size(), list.size());
    for (int i = 0; i < made.size(); ++i) {
        // The position in the list becomes the order index, so reordering the resource is enough
        // to reorder the templates.
        EXPECT_EQ(made[i]->orderIndex(), i);
        EXPECT_FALSE(made[i]->userCreated());
        EXPECT_EQ(made[i]->uniqueId(), made[i]->title());
        EXPECT_EQ(made[i]->localizedTitle(), made[i]->title()); // the base table names them as they are
        EXPECT_FALSE(made[i]->propertyList().toMap().value("noteFacets").toList().isEmpty());
    }
    LKNoteTemplate *qa = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get());
    ASSERT_NE(qa, nullptr);
    EXPECT_EQ(qa->uniqueId(), QStringLiteral("Question and Answer"));
    EXPECT_EQ(LKNoteTemplate::countOfNoteTemplatesInManagedObjectContext(context.get()),
              quint64(list.size()));
}

TEST_F(LKNoteTemplateTest, DefaultsAreWrittenOnlyWhenTheResourceChangedThem)
{
    UndoManager undo(environment->notificationCenter(), &environment->scheduler());
    // With an undo manager attached, the writes below would be recorded like user edits unless the
    // method keeps them out of the history.
    context->setUndoManager(&undo);
    QVariantList list{
        entry("Question and Answer", {facetList(0, "question", true), facetList(1, "answer", false)}),
        entry("Front and Back", {facetList(0, "front", true), facetList(1, "back", true)})};
    LKNoteTemplate::makeDefaultTemplatesFromList(list, context.get());
    save();
    EXPECT_FALSE(undo.canUndo()); // not part of the user's history

    // A second start writes nothing.
    LKNoteTemplate::makeDefaultTemplatesFromList(list, context.get());
    // Values are only written when they differ; setting equal ones regardless could leave the
    // context with changes to save at each start.
    EXPECT_FALSE(context->hasChanges());

    // A newer resource: one template changed, the order swapped, one added.
    QVariantList newer{list[1], entry("Question and Answer", {facetList(0, "question", false)}),
                       entry("Term", {facetList(0, "term", true)})};
    LKNoteTemplate::makeDefaultTemplatesFromList(newer, context.get());
    const QList<LKNoteTemplate *> made = templates();
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0]->uniqueId(), QStringLiteral("Front and Back"));
    EXPECT_EQ(made[1]->uniqueId(), QStringLiteral("Question and Answer"));
    EXPECT_EQ(made[1]->propertyList(), newer[1].toMap().value("propertyList"));
    EXPECT_EQ(made[2]->uniqueId(), QStringLiteral("Term"));
    QStringList changed;
    // Gathers the changed keys of updated templates. Term was inserted, not updated, so it doesn't
    // appear, and Front and Back must show its index alone because its content is the same.
    for (ManagedObject *o : context->updatedObjects())
        for (const QString &key : o->changedKeys())
            changed << dynamic_cast<LKNoteTemplate *>(o)->uniqueId() + ":" + key;
    // Sorted because the order in which updated objects and their keys are visited isn't part of
    // what is checked.
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"Front and Back:orderIndex", "Question and Answer:orderIndex",
                                    "Question and Answer:propertyList"}));

    // A template the resource no longer lists, and user templates, stay.
    auto *user = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    user->setTitle(QStringLiteral("Mine"));
    LKNoteTemplate::makeDefaultTemplatesFromList({newer[2]}, context.get());
    // Three templates from the lists plus the user's own make four, though the last list names
    // only Term.
    EXPECT_EQ(templates().size(), 4);
    LKNoteTemplate::makeDefaultTemplatesFromList({}, nullptr);
    // The undo manager is a local of this test while the context belongs to the fixture, so the
    // context must let go of it before the body ends.
    context->setUndoManager(nullptr);
}

TEST_F(LKNoteTemplateTest, DefaultTemplateFollowsTheUserDefaultOrFallsBack)
{
    EXPECT_EQ(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get()), nullptr);
    EXPECT_EQ(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(nullptr), nullptr);
    LKNoteTemplate::makeDefaultTemplatesFromList(
        {entry("Question and Answer", {}), entry("Front and Back", {})}, context.get());
    EXPECT_EQ(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get())->uniqueId(),
              QStringLiteral("Question and Answer"));

    UserDefaults &defaults = environment->userDefaults();
    defaults.setObject(QStringLiteral("Front and Back"),
                       LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);
    EXPECT_EQ(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get())->uniqueId(),
              QStringLiteral("Front and Back"));
    defaults.setObject(QStringLiteral("gone"), LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);
    // An id that matches no template gives null, not Question and Answer; that fallback applied
    // above only while no id was set.
    EXPECT_EQ(LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get()), nullptr);
    defaults.removeObjectForKey(LKNoteTemplate::DefaultNoteTemplateUniqueIdentifierKey);
}

TEST_F(LKNoteTemplateTest, ApplyingSetsTheFacetsInPlaceAndRebuildsThePairs)
{
    QList<LKNote *> rebuilt;
    LKManualCase::collaborators().updateFacetPermutations = [&](LKNote *n) { rebuilt << n; };
    LKNoteTemplate::makeDefaultTemplatesFromList(
        {entry("Question and Answer", {facetList(0, "question", true), facetList(1, "answer", false)})},
        context.get());
    LKNoteTemplate *qa = LKNoteTemplate::defaultNoteTemplateInManagedObjectContext(context.get());
    ASSERT_NE(qa, nullptr);

    // Passing false gives a note without facets, so the three made below are the only ones it has.
    LKNote *n = note(false);
    QList<LKNoteFacet *> facets;
    for (int i = 0; i < 3; ++i) {
        auto *f = context->insert<LKNoteFacet>(LKNoteFacet::EntityName);
        f->setNote(n);
        f->setOrderIndex(i);
        // Each facet starts as a possible prompt, so the false found later on the second one must
        // have come from the template.
        f->setCanBePrompt(true);
        facets << f;
    }
    qa->applyToNote(n);
    EXPECT_EQ(rebuilt, QList<LKNote *>{n});
    ASSERT_NE(facets[0]->noteFacetRole(), nullptr);
    EXPECT_EQ(facets[0]->noteFacetRole()->lowercaseTitle(), QStringLiteral("question"));
    EXPECT_EQ(facets[1]->noteFacetRole()->lowercaseTitle(), QStringLiteral("answer"));
    EXPECT_TRUE(facets[0]->canBePrompt());
    EXPECT_FALSE(facets[1]->canBePrompt());
    // The template lists two facets and the note has three. The third has no counterpart, so it
    // stays in the note without a role.
    EXPECT_EQ(facets[2]->noteFacetRole(), nullptr); // no facet is added or removed
    EXPECT_EQ(n->noteFacets().size(), 3);
}

TEST_F(LKNoteTemplateTest, MergingKeepsTheOlderTemplateWithTheCasesOfBoth)
{
    auto *older = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    // The clock is virtual and has to be moved by hand; the merge decides by creation date, so the
    // two templates need different ones.
    environment->virtualClock()->advance(10);
    auto *younger = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    ASSERT_LT(older->creationDate(), younger->creationDate());
    for (LKNoteTemplate *t : {older, younger}) {
        t->setUniqueId(QStringLiteral("Question and Answer"));
        t->setTitle(QStringLiteral("Question and Answer"));
    }
    // Has no id in common with the other two, so the merge has to leave it alone.
    auto *unrelated = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    LKManualCase *a = manual(QStringLiteral("a"));
    LKManualCase *b = manual(QStringLiteral("b"));
    LKManualCase *c = manual(QStringLiteral("c"));
    // Two cases use the template that will go and one uses the template that stays, so the check
    // at the end covers both moved and untouched cases.
    a->setNoteTemplate(younger);
    b->setNoteTemplate(younger);
    c->setNoteTemplate(older);
    save();

    // Met in either order, the older one survives.
    SystemLogCapture log;
    cls(LKNoteTemplate::EntityName).performPostMergeUpdateInManagedObjectContext(context.get());
    context->processPendingChanges();
    // Exactly one line means one merge took place for the pair, and none for the unrelated
    // template.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Merging template objects for Question and Answer")});
    // Depending on how far the deletion has been processed, the object is either marked deleted or
    // already without a context.
    EXPECT_TRUE(younger->isDeleted() || !younger->managedObjectContext());
    EXPECT_FALSE(older->isDeleted());
    EXPECT_FALSE(unrelated->isDeleted());
    for (LKManualCase *m : {a, b, c})
        EXPECT_EQ(m->storedNoteTemplate(), older);

    // Equal dates keep the first.
    auto *first = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    auto *second = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    // Forces a tie, so neither is older. mergeObject returns the survivor, and here that has to be
    // its first argument.
    second->setCreationDate(first->creationDate());
    EXPECT_EQ(cls(LKNoteTemplate::EntityName).mergeObject(first, second), first);
}

TEST_F(LKNoteTemplateTest, UserTemplatesKeepTheirOwnTitle)
{
    auto *user = context->insert<LKNoteTemplate>(LKNoteTemplate::EntityName);
    // A template inserted directly counts as the user's own, in contrast to those made from the
    // defaults list, which are marked as not user created.
    EXPECT_TRUE(user->userCreated());
    EXPECT_TRUE(user->creationDate().isValid());
    int announced = 0;
    // Observes the localized title, although setting it changes the stored title as well.
    user->addObserver(LKNoteTemplate::LocalizedTitleKey,
                      [&](ManagedObject *, const QString &) { ++announced; });
    user->setLocalizedTitle(QStringLiteral("Untitled Template"));
    EXPECT_EQ(user->title(), QStringLiteral("Untitled Template"));
    EXPECT_EQ(user->localizedTitle(), QStringLiteral("Untitled Template"));
    // At least one announcement is required, and more are allowed, since one set may notify an
    // observer more than once.
    EXPECT_GE(announced, 1);
}

} // namespace
} // namespace lk::modeltest
