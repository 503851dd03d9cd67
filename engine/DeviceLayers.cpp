// The registered audio-device layers.
#include "engine/DeviceLayers.h"
#include <atomic>

namespace {
// Atomic pointers let one thread register a layer while another fetches it without a lock. A
// setter replaces the stored pointer and deletes nothing.
std::atomic<CAsioHostLayer*> g_asioHostLayer{nullptr};
std::atomic<CDirectSoundLayer*> g_directSoundLayer{nullptr};
}  // namespace

void SetAsioHostLayer(CAsioHostLayer* layer) { g_asioHostLayer = layer; }
CAsioHostLayer* GetAsioHostLayer() { return g_asioHostLayer; }
void SetDirectSoundLayer(CDirectSoundLayer* layer) { g_directSoundLayer = layer; }
CDirectSoundLayer* GetDirectSoundLayer() { return g_directSoundLayer; }
