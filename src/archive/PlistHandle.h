#pragma once

#include <plist/plist.h>

#include <memory>

namespace lk {

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};

// Owns a libplist tree.
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

} // namespace lk
