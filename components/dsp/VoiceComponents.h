// Factory registration of the voice components: Poly to Mono (8) and MIDI to Poly (13).
#pragma once

void RegisterVoiceComponents();
