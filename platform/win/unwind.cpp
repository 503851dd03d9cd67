/*
 * Keeps one flag per thread, so one thread's unwinding never shows in another.
 */
#include "platform/win/unwind.h"

namespace kv {
namespace {
thread_local bool t_unwinding = false;
}  // namespace

void BeginUnwind() { t_unwinding = true; }
bool Unwinding() { return t_unwinding; }
void Unwound() { t_unwinding = false; }

}  // namespace kv
