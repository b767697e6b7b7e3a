#pragma once

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <type_traits>
#include <utility>

// Safe and block-based access to lists, used throughout the program.
//
// "Nil" for an element type is its default value: nullptr for pointers, an
// invalid QVariant, a null QString. The functions that may find no element
// answer that value instead of reading past the list.
namespace lk::ArrayExtensions {

// The block's result for each element, in order. The result always has the
// list's count: a block that has nothing to say answers its type's nil
// (an invalid QVariant, nullptr), which keeps its place.
template <typename T, typename Block> auto transformedArrayUsingBlock(const QList<T> &list, Block &&block)
{
    using Result = std::decay_t<std::invoke_result_t<Block &, const T &>>;
    QList<Result> result;
    result.reserve(list.size());
    for (const T &element : list)
        result.append(std::invoke(block, element));
    return result;
}

// The elements for which the block answers true, in the list's order.
template <typename T, typename Block> QList<T> filteredArrayUsingBlock(const QList<T> &list, Block &&block)
{
    QList<T> result;
    result.reserve(list.size());
    for (const T &element : list) {
        if (std::invoke(block, element))
            result.append(element);
    }
    return result;
}

// The same elements in shuffled order. Each draw takes the C library's rand()
// modulo the number of elements left; the program never seeds it, so a run
// shuffles the same way each time unless something else calls srand().
template <typename T> QList<T> randomizedArray(const QList<T> &list)
{
    QList<T> remaining = list;
    QList<T> result;
    result.reserve(list.size());
    while (!remaining.isEmpty()) {
        const qsizetype index = qsizetype(std::rand()) % remaining.size();
        result.append(remaining.takeAt(index));
    }
    return result;
}

// The element at the index, or nil when the index is negative or not below
// the count.
template <typename T> T objectOrNilAtIndex(const QList<T> &list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        return T{};
    return list.at(index);
}

// Element 0, or nil for an empty list.
template <typename T> T firstObject(const QList<T> &list)
{
    return objectOrNilAtIndex(list, 0);
}

// The first element that is a Class or derives from it, or nullptr.
template <typename Class, typename T> Class *firstObjectOfClass(const QList<T *> &list)
{
    static_assert(std::is_polymorphic_v<T>, "firstObjectOfClass needs a polymorphic element type");
    for (T *element : list) {
        if (auto *match = dynamic_cast<Class *>(element))
            return match;
    }
    return nullptr;
}

// Calls block(element, index, stop) for each element in order, in chunks of
// `every` elements; after each chunk that visited an element, `drain` runs
// so that the caller can release what the chunk built up (caches, faulted
// objects) before the next chunk. Setting `stop` ends the enumeration after
// the current element; the chunk is still drained. With every == 0 nothing is
// enumerated.
template <typename T, typename Block>
void enumerateObjectsDrainingEveryIterations(const QList<T> &list, qsizetype every, Block &&block,
                                             const std::function<void()> &drain = {})
{
    if (every <= 0)
        return;
    bool stop = false;
    for (qsizetype chunkStart = 0; chunkStart < list.size() && !stop; chunkStart += every) {
        const qsizetype chunkEnd = std::min(chunkStart + every, list.size());
        for (qsizetype index = chunkStart; index < chunkEnd; ++index) {
            std::invoke(block, list.at(index), index, stop);
            if (stop)
                break;
        }
        if (drain)
            drain();
    }
}

} // namespace lk::ArrayExtensions
