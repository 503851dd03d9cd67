// Running a program as a user does: args[0] is its path, the arguments go as they are (no
// shell, no search of PATH).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtest {

// Starts the program; its standard output and error go to the file output (created or
// emptied). env is its environment (this process's by default). The process id, or -1 when it
// could not start.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& output, char* const* env = nullptr);

// This process's environment without the variable name.
std::vector<char*> EnvironmentWithout(const char* name);

// How many threads this process has now.
int ThreadCount();
// Writes the id, name and stack of every thread of this process to stderr, for a test that
// found threads left over (a debugger reads no stacks where the tests run under an emulator).
// Each thread writes its own stack from a signal handler; one that does not answer within two
// seconds (an emulator's own thread) is named as such.
void PrintThreadStacks();

// How many times the thread tid of this process has slept (its voluntary context switches, the
// count getrusage gives the thread itself); -1 when it cannot be read.
long ThreadSleeps(pid_t tid);

// This process's address space in kB (VmSize).
long AddressSpaceKb();
// Whether the address space tells what the code under test leaves mapped: not under
// AddressSanitizer, whose shadow of every library loaded stays mapped and whose quarantine keeps
// freed memory, so that the space grows with every load of a library.
constexpr bool kAddressSpaceMeasured =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// Runs the program to its end with its standard output thrown away (its errors show in the
// test's log); true when it exits 0.
bool RunProgram(const std::vector<std::string>& args);

}  // namespace kvtest
