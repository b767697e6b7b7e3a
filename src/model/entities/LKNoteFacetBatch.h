#pragma once

// Building a new note's facets together:
//
//     addNoteFacets(note, int(sides.size()), [&](LKNoteFacet *facet, int i) {
//         facet->setCanBePrompt(sides[i].isFront);
//         facet->scalableText()->setAllTextWithPlainText(sides[i].text);
//     });
//
// Each new facet is made as LKNote::addNoteFacet() would make it (a copy
// of the note's last facet without its content, or a new one), but the
// note's pairs are rebuilt once, after prepare has seen every new facet,
// rather than after each facet: an import of many notes spends most of its
// time there otherwise. Flags set in prepare therefore count for the pairs.
//
// Threads: the note's context's.

#include <QList>

#include <functional>

namespace lk {

class LKNote;
class LKNoteFacet;

using PrepareNoteFacet = std::function<void(LKNoteFacet *facet, int index)>;

// Count new facets at the end of the note, in order; prepare, when given,
// gets each with its position among the new ones. Empty when the note has
// no context or count is not positive.
QList<LKNoteFacet *> addNoteFacets(LKNote *note, int count, const PrepareNoteFacet &prepare = {});

} // namespace lk
