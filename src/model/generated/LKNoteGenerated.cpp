// Written by scripts/generate-entities from the library's data model. Do not edit.
#include "model/generated/LKNoteGenerated.h"

#include "study/scheduling/LKFacetPermutation.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"
#include "model/entities/LKTag.h"
#include "model/entities/LKManagedObjectClass.h"
#include "objectstore/EntityDescription.h"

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
    const QVariant value = attributeValue(entity()->attributeNamed(CreationDateKey));
    return value.toDateTime();
}

void LKNote::setCreationDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(CreationDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

QDateTime LKNote::lastModifiedDate() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(LastModifiedDateKey));
    return value.toDateTime();
}

void LKNote::setLastModifiedDate(const QDateTime &value)
{
    setAttributeValue(entity()->attributeNamed(LastModifiedDateKey), (value.isValid() ? QVariant(value) : QVariant()));
}

bool LKNote::isTrash() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsTrashKey));
    return value.toBool();
}

void LKNote::setIsTrash(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsTrashKey), QVariant(value));
}

bool LKNote::isFlagged() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(IsFlaggedKey));
    return value.toBool();
}

void LKNote::setIsFlagged(bool value)
{
    setAttributeValue(entity()->attributeNamed(IsFlaggedKey), QVariant(value));
}

bool LKNote::appearsInSlideshows() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(AppearsInSlideshowsKey));
    return value.toBool();
}

void LKNote::setAppearsInSlideshows(bool value)
{
    setAttributeValue(entity()->attributeNamed(AppearsInSlideshowsKey), QVariant(value));
}

bool LKNote::wasInLastImport() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(WasInLastImportKey));
    return value.toBool();
}

void LKNote::setWasInLastImport(bool value)
{
    setAttributeValue(entity()->attributeNamed(WasInLastImportKey), QVariant(value));
}

bool LKNote::studyResponseFacetsSeparately() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(StudyResponseFacetsSeparatelyKey));
    return value.toBool();
}

void LKNote::setStudyResponseFacetsSeparately(bool value)
{
    setAttributeValue(entity()->attributeNamed(StudyResponseFacetsSeparatelyKey), QVariant(value));
}

int LKNote::numberOfResponses() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfResponses(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfResponsesKey), QVariant(value));
}

int LKNote::numberOfCorrectResponses() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfCorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfCorrectResponses(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfCorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfIncorrectResponses() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfIncorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfIncorrectResponses(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfIncorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfConsecutiveCorrectResponses() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfConsecutiveCorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfConsecutiveCorrectResponses(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfConsecutiveCorrectResponsesKey), QVariant(value));
}

int LKNote::numberOfConsecutiveIncorrectResponses() const
{
    const QVariant value = attributeValue(entity()->attributeNamed(NumberOfConsecutiveIncorrectResponsesKey));
    return value.toInt();
}

void LKNote::setNumberOfConsecutiveIncorrectResponses(int value)
{
    setAttributeValue(entity()->attributeNamed(NumberOfConsecutiveIncorrectResponsesKey), QVariant(value));
}

QList<lk::LKNoteFacet *> LKNote::noteFacets() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(NoteFacetsKey));
    QList<lk::LKNoteFacet *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKNoteFacet *>(member))
            result.append(typed);
    return result;
}

void LKNote::setNoteFacets(const QList<lk::LKNoteFacet *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteFacet *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(NoteFacetsKey), members);
}

void LKNote::addNoteFacetsObject(lk::LKNoteFacet *value)
{
    addToMany(entity()->relationshipNamed(NoteFacetsKey), value);
}

void LKNote::removeNoteFacetsObject(lk::LKNoteFacet *value)
{
    removeFromToMany(entity()->relationshipNamed(NoteFacetsKey), value);
}

QList<lk::LKNoteOccurrence *> LKNote::noteOccurrences() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(NoteOccurrencesKey));
    QList<lk::LKNoteOccurrence *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKNoteOccurrence *>(member))
            result.append(typed);
    return result;
}

void LKNote::setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKNoteOccurrence *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(NoteOccurrencesKey), members);
}

void LKNote::addNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    addToMany(entity()->relationshipNamed(NoteOccurrencesKey), value);
}

void LKNote::removeNoteOccurrencesObject(lk::LKNoteOccurrence *value)
{
    removeFromToMany(entity()->relationshipNamed(NoteOccurrencesKey), value);
}

QList<lk::LKTag *> LKNote::tags() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(TagsKey));
    QList<lk::LKTag *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKTag *>(member))
            result.append(typed);
    return result;
}

void LKNote::setTags(const QList<lk::LKTag *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKTag *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(TagsKey), members);
}

void LKNote::addTagsObject(lk::LKTag *value)
{
    addToMany(entity()->relationshipNamed(TagsKey), value);
}

void LKNote::removeTagsObject(lk::LKTag *value)
{
    removeFromToMany(entity()->relationshipNamed(TagsKey), value);
}

QList<lk::LKFacetPermutation *> LKNote::facetPermutations() const
{
    const QSet<ManagedObject *> members = toMany(entity()->relationshipNamed(FacetPermutationsKey));
    QList<lk::LKFacetPermutation *> result;
    result.reserve(members.size());
    for (ManagedObject *member : members)
        if (auto *typed = dynamic_cast<lk::LKFacetPermutation *>(member))
            result.append(typed);
    return result;
}

void LKNote::setFacetPermutations(const QList<lk::LKFacetPermutation *> &value)
{
    QSet<ManagedObject *> members;
    members.reserve(value.size());
    for (lk::LKFacetPermutation *member : value)
        members.insert(member);
    setToMany(entity()->relationshipNamed(FacetPermutationsKey), members);
}

void LKNote::addFacetPermutationsObject(lk::LKFacetPermutation *value)
{
    addToMany(entity()->relationshipNamed(FacetPermutationsKey), value);
}

void LKNote::removeFacetPermutationsObject(lk::LKFacetPermutation *value)
{
    removeFromToMany(entity()->relationshipNamed(FacetPermutationsKey), value);
}

void LKNote::registerEntityClass()
{
    LKManagedObjectClass::registerEntityClass<lk::LKNote>(EntityName);
}

} // namespace lk::generated
