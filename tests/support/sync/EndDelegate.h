#pragma once

#include "sync/QSXOperation.h"

namespace lk::test {

// The delegate of an operation run on its own in a test: counts how the
// operation ended.
class EndDelegate : public QSXOperationDelegate
{
public:
    void operationCompletedSuccessfully(QSXOperation *) override { ++completed; }
    void operationWasCancelled(QSXOperation *) override {}
    void operationFailedToComplete(QSXOperation *) override { ++failed; }
    int completed = 0;
    int failed = 0;
};

} // namespace lk::test
