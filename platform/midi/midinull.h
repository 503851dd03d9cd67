// The null MIDI back-end: devices that exist only in the process, for tests and for
// machines without MIDI. Enable it with midi::SetBackends(midi::kBackendNull).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace midi {

// The null devices from now on. A name starting with '!' stands for a device whose
// description cannot be read (the rest is the reason); one starting with '#' cannot be
// opened.
void SetNullDevices(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);
// Hands the bytes to null input n as one event, if it is open; false otherwise.
bool NullInject(size_t input, const std::vector<uint8_t>& bytes, uint32_t stamp);
// The messages sent to null output n, oldest first.
std::vector<std::vector<uint8_t>> NullSent(size_t output);
void NullClearSent();

}  // namespace midi
