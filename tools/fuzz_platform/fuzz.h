// Fuzz targets of the platform layers' untrusted inputs. Each target defines the libFuzzer entry
// and its seed inputs; driver.cpp is a deterministic mutation driver for builds without
// libFuzzer (the smoke runs in CTest).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kvfuzz {
typedef std::vector<uint8_t> Bytes;

// The target's seed inputs: small well-formed files.
std::vector<Bytes> Seeds();

// A folder of this process's own for files the target writes: on tmpfs (/dev/shm) where there
// is one, since an i386 process under user-mode emulation cannot list an ext4 folder.
const std::string& ScratchDir();

// Writes bytes to a file by a new name and a rename, so each input is a new file.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size);

// Stops the process where a target's own check fails, keeping the input.
[[noreturn]] void Fail(const char* what, const uint8_t* data, size_t size);
}  // namespace kvfuzz
