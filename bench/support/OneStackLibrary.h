#pragma once

// A saved library of one stack holding a number of notes, each with one
// facet and its text, written once to a store file; the benchmarks that read
// a stack reopen it in the kind of context they measure.

#include "support/BenchEnvironment.h"

#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/generated/LibraryEntities.h"
#include "model/transformers/StandardValueTransformers.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QList>
#include <QString>

#include <memory>

namespace lk::bench {

// Writes the library to storePath and returns its model, for opening it again.
inline std::shared_ptr<const ManagedObjectModel> writeOneStackLibrary(const QString &storePath, int noteCount)
{
    registerLibraryEntityClasses();
    registerStandardValueTransformers();
    auto model = ManagedObjectModel::fromJsonFile(QStringLiteral(":/models/LarkspanDataModelv3.json"));
    auto writer = std::make_shared<PersistentStoreCoordinator>(model);
    writer->addSqliteStore(storePath);
    ManagedObjectContext building(writer, &environment());
    auto *stack = building.insert<LKManualCase>(LKManualCase::EntityName);
    QList<LKNote *> notes;
    for (int i = 0; i < noteCount; ++i) {
        auto *note = building.insert<LKNote>(LKNote::EntityName);
        ManagedObject *facet = building.insertNewObject(LKNoteFacet::EntityName);
        facet->setToOne(LKNoteFacet::NoteKey, note);
        facet->setToOne(LKNoteFacet::ScalableTextKey,
                        building.insertNewObject(QStringLiteral("LKScalableText")));
        notes << note;
    }
    stack->insertNotes(notes, 0);
    building.save();
    return model;
}

} // namespace lk::bench
