// The shell's file copy, as the exporter uses it: one file, silently, overwriting.
#pragma once

namespace kv {
// Copies `from` to `to`, replacing an existing `to`. Returns 0 on success, else an
// errno value (the shell's operation answers non-zero on any failure).
int ShellCopyFile(const char* from, const char* to);
}  // namespace kv
