#pragma once

#include "../entities/LibraryModelFixture.h"

#include "model/entities/LKCase.h"
#include "model/entities/LKCollectionCase.h"
#include "model/entities/LKManualCase.h"
#include "model/entities/LKNote.h"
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
    LKNote *note()
    {
        return context->insert<LKNote>(LKNote::EntityName);
    }
    static QStringList titles(const QList<LKCase *> &cases)
    {
        QStringList result;
        for (const LKCase *c : cases)
            result << c->title();
        return result;
    }
};

} // namespace lk::modeltest
