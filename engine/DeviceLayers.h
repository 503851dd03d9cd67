// What the engine asks of the audio-device layers that play a design outside a plug-in: the
// ASIO host layer and the DirectSound layer. Each is one process-wide object that registers
// itself when its library starts (Set...); until one is registered the engine starts no such
// device, and the device state keeps "none".
#pragma once
#include "engine/ValueTypes.h"

class CAsioHostLayer {
public:
    // Opens the driver, registers AsioBufferCallback and processes the first inputs and
    // outputs channels; nothing when ASIO is already started.
    virtual void Start(int driver, int inputs, int outputs, void* window) = 0;
    // Stops processing after the current buffer, stops the driver and frees its buffers.
    virtual void Stop() = 0;
    // When that engine drives ASIO: stops it and forgets the engine.
    virtual void ReleaseSynth(CSynth* synth) = 0;
    // The running driver's buffer sizes, in frames. The driver's sample rate is kept in
    // g_dAsioSampleRate.
    virtual int GetPreferredFrames() = 0;
    virtual int GetMinFrames() = 0;
    virtual int GetMaxFrames() = 0;
    virtual int GetFrameGranularity() = 0;

protected:
    ~CAsioHostLayer() = default;
};

class CDirectSoundLayer {
public:
    // Opens and starts the stream on that device; its callback asks the active engine for
    // samples (CSynth::FillDirectSoundBuffer).
    virtual void InitDirectSound(int device) = 0;
    virtual void StopDirectSound() = 0;
    // When that engine owns the output: stops the stream and forgets the engine.
    virtual void ReleaseSynth(CSynth* synth) = 0;

protected:
    ~CDirectSoundLayer() = default;
};

// The registered layers; null when none is. A layer registers once at start-up and stays.
void SetAsioHostLayer(CAsioHostLayer* layer);
CAsioHostLayer* GetAsioHostLayer();
void SetDirectSoundLayer(CDirectSoundLayer* layer);
CDirectSoundLayer* GetDirectSoundLayer();
