#pragma once

// For a child case under an address-space cap: takes every block malloc can still give, so
// that the next allocation of any size fails, until it is released. The blocks are chained
// through their own first bytes: holding them needs no memory of its own.
class HeapExhaustion {
  public:
    HeapExhaustion();
    // Gives every block back.
    ~HeapExhaustion();
    HeapExhaustion(const HeapExhaustion&) = delete;
    HeapExhaustion& operator=(const HeapExhaustion&) = delete;

    // Bytes taken.
    unsigned long taken() const { return bytes; }

  private:
    void takeAll(unsigned long size);

    void* blocks = nullptr;
    unsigned long bytes = 0;
};
