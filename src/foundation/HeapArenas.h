#pragma once

namespace lk {

// Makes every thread of the process allocate from one heap arena. The C
// library otherwise gives a worker thread that allocates while another
// thread holds the heap's lock an arena of its own, and what a worker frees
// there (a background context's rows after each batch) stays in that arena
// for no one else to reuse: a daily update of a large library peaked about
// a fifth higher that way, and ran no faster. Small allocations still come
// from each thread's own cache without the lock. Call once, first thing in
// main(), before any thread starts.
void useOneHeapArena();

} // namespace lk
