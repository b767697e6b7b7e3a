// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/PropertyLookup.h"

namespace lk::generated {

const QString LKNote::EntityName = QStringLiteral("LKNote");
const QString LKNote::CreationDateKey = QStringLiteral("creationDate");
const QString LKNote::LastModifiedDateKey = QStringLiteral("lastModifiedDate");
const QString LKNote::IsTrashKey = QStringLiteral("isTrash");
const QString LKNote::IsFlaggedKey = QStringLiteral("isFlagged");
const QString LKNote::AppearsInSlideshowsKey = QStringLiteral("appearsInSlideshows");
const QString LKNote::WasInLastImportKey = QStringLiteral("wasInLastImport");
const QString LKNote::StudyResponseFacetsSeparatelyKey = QStringLiteral("studyResponseFacetsSeparately");
const QString LKNote::NumberOfResponsesKey = QStringLiteral("numberOfResponses");
const QString LKNote::NumberOfCorrectResponsesKey = QStringLiteral("numberOfCorrectResponses");
const QString LKNote::NumberOfIncorrectResponsesKey = QStringLiteral("numberOfIncorrectResponses");
const QString LKNote::NumberOfConsecutiveCorrectResponsesKey = QStringLiteral("numberOfConsecutiveCorrectResponses");
const QString LKNote::NumberOfConsecutiveIncorrectResponsesKey = QStringLiteral("numberOfConsecutiveIncorrectResponses");
const QString LKNote::NoteFacetsKey = QStringLiteral("noteFacets");
const QString LKNote::NoteOccurrencesKey = QStringLiteral("noteOccurrences");
const QString LKNote::TagsKey = QStringLiteral("tags");
const QString LKNote::FacetPermutationsKey = QStringLiteral("facetPermutations");

QDateTime LKNote::creationDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), CreationDateKey));
    return value.toDateTime();
}

void LKNote::setCreationDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKNote::lastModifiedDate() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), LastModifiedDateKey));
    return value.toDateTime();
}

void LKNote::setLastModifiedDate(const QDateTime &value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), LastModifiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

bool LKNote::isTrash() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsTrashKey));
    return value.toBool();
}

void LKNote::setIsTrash(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsTrashKey), QVariant(value));
}

bool LKNote::isFlagged() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), IsFlaggedKey));
    return value.toBool();
}

void LKNote::setIsFlagged(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), IsFlaggedKey), QVariant(value));
}

bool LKNote::appearsInSlideshows() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), AppearsInSlideshowsKey));
    return value.toBool();
}

void LKNote::setAppearsInSlideshows(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), AppearsInSlideshowsKey), QVariant(value));
}

bool LKNote::wasInLastImport() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), WasInLastImportKey));
    return value.toBool();
}

void LKNote::setWasInLastImport(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), WasInLastImportKey), QVariant(value));
}

bool LKNote::studyResponseFacetsSeparately() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), StudyResponseFacetsSeparatelyKey));
    return value.toBool();
}

void LKNote::setStudyResponseFacetsSeparately(bool value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), StudyResponseFacetsSeparatelyKey), QVariant(value));
}

int LKNote::numberOfResponses() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfResponses(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfResponsesKey), QVariant(value));
}

int LKNote::numberOfCorrectResponses() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfCorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfCorrectResponses(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfCorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfIncorrectResponses() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfIncorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfIncorrectResponses(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfIncorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfConsecutiveCorrectResponses() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfConsecutiveCorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfConsecutiveCorrectResponses(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfConsecutiveCorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfConsecutiveIncorrectResponses() const
{
    thread_local PropertyLookup property;
    const QVariant value = attributeValue(property.attribute(entity(), NumberOfConsecutiveIncorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfConsecutiveIncorrectResponses(int value)
{
    thread_local PropertyLookup property;
    setAttributeValue(property.attribute(entity(), NumberOfConsecutiveIncorrectResponsesKey), QVariant(value));
}

QList<lk::LKNoteFacet *> LKNote::noteFacets() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), NoteFacetsKey));
    QList<lk::LKNoteFacet *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKNoteFacet>(member))
            result.append(typed);
    return result;
}

void LKNote::setNoteFacets(const QList<lk::LKNoteFacet *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteFacet *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), NoteFacetsKey), members);
}

void LKNote::addNoteFacetsObject(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), NoteFacetsKey), value);
}

void LKNote::removeNoteFacetsObject(lk::LKNoteFacet *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), NoteFacetsKey), value);
}

QList<lk::LKNoteOccurrence *> LKNote::noteOccurrences() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), NoteOccurrencesKey));
    QList<lk::LKNoteOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKNoteOccurrence>(member))
            result.append(typed);
    return result;
}

void LKNote::setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteOccurrence *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), NoteOccurrencesKey), members);
}

void LKNote::addNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), NoteOccurrencesKey), value);
}

void LKNote::removeNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), NoteOccurrencesKey), value);
}

QList<lk::LKTag *> LKNote::tags() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), TagsKey));
    QList<lk::LKTag *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKTag>(member))
            result.append(typed);
    return result;
}

void LKNote::setTags(const QList<lk::LKTag *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKTag *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), TagsKey), members);
}

void LKNote::addTagsObject(lk::LKTag *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), TagsKey), value);
}

void LKNote::removeTagsObject(lk::LKTag *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), TagsKey), value);
}

QList<lk::LKFacetPermutation *> LKNote::facetPermutations() const
{
    thread_local PropertyLookup property;
    const QSet<ManagedObject *> members = toMany(property.relationship(entity(), FacetPermutationsKey));
    QList<lk::LKFacetPermutation *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = managedObjectCast<lk::LKFacetPermutation>(member))
            result.append(typed);
    return result;
}

void LKNote::setFacetPermutations(const QList<lk::LKFacetPermutation *> &value)
{
    thread_local PropertyLookup property;
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKFacetPermutation *member : value)
        members.insert(member);
    setToMany(property.relationship(entity(), FacetPermutationsKey), members);
}

void LKNote::addFacetPermutationsObject(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    addToMany(property.relationship(entity(), FacetPermutationsKey), value);
}

void LKNote::removeFacetPermutationsObject(lk::LKFacetPermutation *value)
{
    thread_local PropertyLookup property;
    removeFromToMany(property.relationship(entity(), FacetPermutationsKey), value);
}

void LKNote::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNote>(EntityName);
}

} // namespace lk::generated
