#include "heap_exhaustion.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// malloc retries a failed request in the other threads' arenas, one arena per call; this many
// failures in a row have tried them all (GL drivers start a few dozen threads at most).
constexpr int failuresInARow = 256;
// The largest request glibc serves from its per-thread cache, which no other size drains.
constexpr unsigned long cachedUpTo = 1032;

} // namespace

HeapExhaustion::HeapExhaustion() {
    // Large blocks first, so that the loops of small ones are short; then every cached size
    // class, smallest first, so that each loop also empties the cache of its own class.
    for (unsigned long size : {1ul << 20, 1ul << 16, 1ul << 12}) {
        takeAll(size);
    }
    for (unsigned long size = sizeof(void*); size <= cachedUpTo; size += sizeof(void*)) {
        takeAll(size);
    }
}

HeapExhaustion::~HeapExhaustion() {
    while (blocks != nullptr) {
        void* next = *static_cast<void**>(blocks);
        std::free(blocks);
        blocks = next;
    }
}

void HeapExhaustion::takeAll(unsigned long size) {
    for (int failures = 0; failures < failuresInARow;) {
        void* block = std::malloc(size);
        if (block == nullptr) {
            ++failures;
            continue;
        }
        failures = 0;
        *static_cast<void**>(block) = blocks;
        blocks = block;
        bytes += size;
    }
}
