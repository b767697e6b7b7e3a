#pragma once

#include "foundation/Operation.h"

#include <functional>

namespace lk {

// An operation made of a block. The block gets the operation so that it can
// check isCancelled() as it goes.
class BlockOperation : public Operation
{
public:
    using Block = std::function<void(Operation &)>;
    explicit BlockOperation(Block block) : m_block(std::move(block)) {}

protected:
    void main() override
    {
        if (m_block)
            m_block(*this);
    }

private:
    Block m_block;
};

// An operation that is finished only when its block (or whatever the block
// hands the operation to) calls finish(), from any thread.
class AsyncBlockOperation : public BlockOperation
{
public:
    using BlockOperation::BlockOperation;
    bool isAsynchronous() const override { return true; }
};

} // namespace lk
