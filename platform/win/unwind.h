// Leaving everything a thread's call went through, up to where the call started, without touching
// any of it: the objects those frames belong to have gone meanwhile (a design closed while one of
// its chains waited on this thread). The frames' guards that write back into their objects ask
// Unwinding() and leave them alone; a catch-all guard of a layer ends the unwinding there
// (Unwound()) and goes on with its own work, without a message: nothing failed.
#pragma once

namespace kv {

// The base of what such an unwinding throws.
struct ThreadUnwind {};

// Marks the calling thread as unwinding; the thrower throws at once after.
void BeginUnwind();
// Whether the calling thread is unwinding.
bool Unwinding();
// Where the unwinding is caught: the thread is out of what went.
void Unwound();

}  // namespace kv
