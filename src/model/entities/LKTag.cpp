/*
 * Finds, creates and lists tags, and joins duplicates after a merge. Reads go through fetchTags,
 * which turns a missing context, an unknown entity and a failed fetch alike into an empty list.
 * Labels are matched ignoring case when a tag is asked for, but exactly when duplicates are
 * joined. Tags get a creation date on insertion, or on fetching if they lack one, because merging
 * decides by that date.
 */
#include "model/entities/LKTag.h"

#include "model/entities/LKDuplicateMerging.h"

#include "foundation/Clock.h"
#include "foundation/Environment.h"
#include "foundation/Logging.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

namespace lk {

namespace {

QList<ManagedObject *> fetchTags(ManagedObjectContext *context, const PredicatePtr &predicate,
                                 const QList<SortDescriptor> &sort = {})
{
    if (!context || !context->model().entityNamed(LKTag::EntityName))
        return {};
    Error error;
    const QList<ManagedObject *> objects =
        context->executeFetchRequest(FetchRequest(LKTag::EntityName, predicate, sort), &error);
    return error.isNull() ? objects : QList<ManagedObject *>();
}

} // namespace

void LKTag::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<LKTag, LKTagClass>(EntityName);
}

LKTag *LKTag::tagWithLabel(const QString &label, ManagedObjectContext *context)
{
    if (label.isEmpty() || !context || !context->model().entityNamed(EntityName))
        return nullptr;
    // Equality ignoring case, not a LIKE pattern: a label typed with "*" or
    // "?" would otherwise match, and relabel, some unrelated tag.
    const QList<ManagedObject *> matches =
        fetchTags(context, Predicate::withFormat(QStringLiteral("label ==[c] %@"), {label}));
    LKTag *tag = nullptr;
    // The first tag found is only a fallback while the search for the exact label goes on. With
    // "latin" and "Latin" stored, "Latin" finds its own tag whichever comes first, while "LATIN"
    // takes the first one fetched and relabels it.
    for (ManagedObject *object : matches) {
        auto *candidate = dynamic_cast<LKTag *>(object);
        if (!candidate)
            continue;
        if (!tag || candidate->label() == label)
            tag = candidate;
        if (candidate->label() == label)
            break;
    }
    if (!tag)
        tag = dynamic_cast<LKTag *>(context->insertNewObject(EntityName));
    // A new tag gets its label here. For a tag found, the test avoids a needless write, so asking
    // again for the same label does not change the object.
    if (tag && tag->label() != label)
        tag->setLabel(label);
    return tag;
}

QStringList LKTag::allTagLabelsInManagedObjectContext(ManagedObjectContext *context)
{
    QStringList labels;
    for (ManagedObject *object : fetchTags(context, nullptr, {SortDescriptor(LabelKey, true)})) {
        const QVariant label = object->valueForKey(LabelKey);
        // A tag without a label yields no string and is left out, so the list can be shorter than
        // the number of tags.
        if (label.typeId() == QMetaType::QString)
            labels.append(label.toString());
    }
    return labels;
}

QList<LKTag *> LKTag::unusedTagsInManagedObjectContext(ManagedObjectContext *context)
{
    QList<LKTag *> tags;
    for (ManagedObject *object :
         fetchTags(context, Predicate::withFormat(QStringLiteral("notes.@count = 0")))) {
        if (auto *tag = dynamic_cast<LKTag *>(object))
            tags.append(tag);
    }
    return tags;
}

void LKTag::awakeFromInsert()
{
    generated::LKTag::awakeFromInsert();
    setCreationDate(environment().clock().now());
}

// Repairs a stored tag that has no creation date. It then gets the time of this fetch, not that of
// its making; a valid date is left alone.
void LKTag::awakeFromFetch()
{
    generated::LKTag::awakeFromFetch();
    if (!creationDate().isValid())
        setCreationDate(environment().clock().now());
}

void LKTagClass::performPostMergeUpdateInManagedObjectContext(ManagedObjectContext *context) const
{
    // Exact comparison: "Latin" and "latin" stay two tags.
    enforceUniquenessOfKey(LKTag::LabelKey, context);
}

LKManagedObject *LKTagClass::mergeObject(LKManagedObject *first, LKManagedObject *second) const
{
    qCInfo(lcModel).noquote() << QStringLiteral("Merging tag objects for %1")
                                     .arg(first ? first->valueForKey(LKTag::LabelKey).toString() : QString());
    return mergeDuplicatesByCreationDate(first, second, LKTag::NotesKey);
}

} // namespace lk
