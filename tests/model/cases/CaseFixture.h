/*
 * Gives case tests short builders for collections, manual cases and notes, all inserted into the
 * model fixture's context and left unsaved. Parents are set through addCase(), so a child gets its
 * order index there, and a test wanting another index must set it afterwards.
 */
#pragma once

#include "../entities/LibraryModelFixture.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
#include "model/entities/LKNoteFacet.h"
#include "model/entities/LKNoteOccurrence.h"

namespace lk::modeltest {

// Cases built in code over the library model.
class CaseFixture : public LibraryModelFixture
{
protected:
    LKCollectionCase *collection(const QString &title, LKCollectionCase *parent = nullptr)
    {
        auto *c = context->insert<LKCollectionCase>(LKCollectionCase::EntityName);
        c->setTitle(title);
        if (parent)
            parent->addCase(c);
        return c;
    }
    LKManualCase *manual(const QString &title, LKCollectionCase *parent = nullptr)
    {
        auto *c = context->insert<LKManualCase>(LKManualCase::EntityName);
        c->setTitle(title);
        if (parent)
            parent->addCase(c);
        return c;
    }
    // A note with one facet (a note without facets cannot be saved).
    static LKNote *note(ManagedObjectContext *in, bool withFacet = true)
    {
        auto *n = in->insert<LKNote>(LKNote::EntityName);
        if (withFacet) {
            // The facet is linked to the note from its own side, and gets a scalable text of its
            // own.
            ManagedObject *facet = in->insertNewObject(LKNoteFacet::EntityName);
            facet->setToOne(LKNoteFacet::NoteKey, n);
            facet->setToOne(LKNoteFacet::ScalableTextKey,
                            in->insertNewObject(QStringLiteral("LKScalableText")));
        }
        return n;
    }
    // Uses the fixture's context; the static overload serves tests that insert into another one.
    LKNote *note(bool withFacet = true) { return note(context.get(), withFacet); }
    // Keeps the order of the list, so comparing titles also checks the sorting.
    static QStringList titles(const QList<LKCase *> &cases)
    {
        QStringList result;
        for (const LKCase *c : cases)
            result << c->title();
        return result;
    }
};

} // namespace lk::modeltest
