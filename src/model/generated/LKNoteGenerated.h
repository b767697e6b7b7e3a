// Written by scripts/generate-entities from the library's data model. Do not edit.
#pragma once

#include "model/entities/LKManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace lk {

class EntityDescription;
class LKFacetPermutation;
class LKNoteFacet;
class LKNoteOccurrence;
class LKTag;

namespace generated {

class LKNote : public lk::LKManagedObject
{
public:
    explicit LKNote(const EntityDescription *entity) : lk::LKManagedObject(entity) {}

    static const QString EntityName;
    static const QString CreationDateKey;
    static const QString LastModifiedDateKey;
    static const QString IsTrashKey;
    static const QString IsFlaggedKey;
    static const QString AppearsInSlideshowsKey;
    static const QString WasInLastImportKey;
    static const QString StudyResponseFacetsSeparatelyKey;
    static const QString NumberOfResponsesKey;
    static const QString NumberOfCorrectResponsesKey;
    static const QString NumberOfIncorrectResponsesKey;
    static const QString NumberOfConsecutiveCorrectResponsesKey;
    static const QString NumberOfConsecutiveIncorrectResponsesKey;
    static const QString NoteFacetsKey;
    static const QString NoteOccurrencesKey;
    static const QString TagsKey;
    static const QString FacetPermutationsKey;

    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &value);
    QDateTime lastModifiedDate() const;
    void setLastModifiedDate(const QDateTime &value);
    bool isTrash() const;
    void setIsTrash(bool value);
    bool isFlagged() const;
    void setIsFlagged(bool value);
    bool appearsInSlideshows() const;
    void setAppearsInSlideshows(bool value);
    bool wasInLastImport() const;
    void setWasInLastImport(bool value);
    bool studyResponseFacetsSeparately() const;
    void setStudyResponseFacetsSeparately(bool value);
    int numberOfResponses() const;
    void setNumberOfResponses(int value);
    int numberOfCorrectResponses() const;
    void setNumberOfCorrectResponses(int value);
    int numberOfIncorrectResponses() const;
    void setNumberOfIncorrectResponses(int value);
    int numberOfConsecutiveCorrectResponses() const;
    void setNumberOfConsecutiveCorrectResponses(int value);
    int numberOfConsecutiveIncorrectResponses() const;
    void setNumberOfConsecutiveIncorrectResponses(int value);

    // In no particular order.
    QList<lk::LKNoteFacet *> noteFacets() const;
    void setNoteFacets(const QList<lk::LKNoteFacet *> &value);
    void addNoteFacetsObject(lk::LKNoteFacet *value);
    void removeNoteFacetsObject(lk::LKNoteFacet *value);

    // In no particular order.
    QList<lk::LKNoteOccurrence *> noteOccurrences() const;
    void setNoteOccurrences(const QList<lk::LKNoteOccurrence *> &value);
    void addNoteOccurrencesObject(lk::LKNoteOccurrence *value);
    void removeNoteOccurrencesObject(lk::LKNoteOccurrence *value);

    // In no particular order.
    QList<lk::LKTag *> tags() const;
    void setTags(const QList<lk::LKTag *> &value);
    void addTagsObject(lk::LKTag *value);
    void removeTagsObject(lk::LKTag *value);

    // In no particular order.
    QList<lk::LKFacetPermutation *> facetPermutations() const;
    void setFacetPermutations(const QList<lk::LKFacetPermutation *> &value);
    void addFacetPermutationsObject(lk::LKFacetPermutation *value);
    void removeFacetPermutationsObject(lk::LKFacetPermutation *value);

    // Registers lk::LKNote with no class side or key dependencies of its own.
    static void registerEntityClass();
};

} // namespace generated
} // namespace lk
