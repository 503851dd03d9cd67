// A heap whose freed memory can be poisoned, for the tests that replay a paint after its design
// was deleted. While a PoisonFreed lives, every block freed through operator delete or free (by
// the program's own code: the engine, the components, the drawing layer's C++ objects) is filled
// with a poison word and held instead of being given back, so that a read of it finds the poison
// (an address in a range reserved unreadable, a float that is not a number) instead of what was
// there or another block's data; a pointer read from it faults at once. The blocks are given back
// when the PoisonFreed goes. A fault while one lives is reported with the name of what was being
// done (Doing), and ends the process.
//
// Under AddressSanitizer the heap is the sanitizer's, whose quarantine catches the same reads and
// names the freed block: PoisonFreed then poisons nothing itself (Poisons() is false).
#pragma once
#include <cstddef>
#include <string>

namespace kvreplay {

class PoisonFreed {
public:
    PoisonFreed();
    ~PoisonFreed();
    PoisonFreed(const PoisonFreed&) = delete;
    PoisonFreed& operator=(const PoisonFreed&) = delete;
    // The blocks held so far.
    static size_t Held();
    // Whether this build's heap poisons what is freed (false under AddressSanitizer).
    static bool Poisons();
    // The word freed memory is filled with.
    static unsigned Poison();
};

// Names what the process is doing ("the replay of Text (236)") for the report of a fault; an
// empty text reports nothing of its own.
void Doing(const std::string& what);

}  // namespace kvreplay
