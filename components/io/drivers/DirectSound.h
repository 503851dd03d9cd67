// The direct output path: one full-duplex 16-bit stereo PortAudio stream on the device chosen
// in the Direct Sound Out component, fed from the engine that owns the output (CDXLMain), and
// the texts of PortAudio's error codes (CDirectSound).
//
// The stream runs at the device's own rate (a JACK server runs at one rate only); the engine
// that owns the output is given that rate. PortAudio is called from one service thread of its
// own, and the window thread waits for it only for a bounded time: a stream whose server has
// gone can keep PortAudio busy for minutes, and the window thread must go on meanwhile. A watch
// thread notices a stream whose device went away; the output is then silent until it is opened
// again (a JACK stream's copy of PortAudio is then left as it is and a fresh copy is loaded).
#pragma once
#include "engine/ValueTypes.h"

class CDXLMain {
public:
    // Opens and starts the stream on output device `device` (an index of GetDeviceNames).
    static void InitDirectSound(int device);
    static void StopDirectSound();
    // Makes the engine the one whose output the stream plays (focus change); false when it
    // already was, else the result of the last start or stop.
    static bool SetActiveSynth(CSynth* synth);
    // The engine is going: when it owns the output, the stream stops.
    static void ReleaseSynth(CSynth* synth);
    static CSynth* GetActiveSynth();
    // Names of the devices with output channels, in PortAudio's order.
    static void GetDeviceNames(CStringArray& names);
    // The PortAudio callback: interleaved 16-bit stereo, frames frames each way.
    static int StreamCallback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                              unsigned long statusFlags, void* userData);

    static bool IsRunning();
    // The running stream's sampling rate (0 when none runs).
    static double GetStreamRate();
    // The running stream's output latency in seconds, as PortAudio reports it.
    static double GetOutputLatency();
    // True while a lost stream is still being let go (PortAudio is busy with it).
    static bool IsReleasing();
    // How long the window thread waits for one PortAudio call, in milliseconds.
    static void SetServiceTimeout(int milliseconds);
    // The library a fresh copy of PortAudio is loaded from after a lost JACK stream (null or
    // empty: PortAudio's own, "libportaudio.so.2").
    static void SetReloadLibrary(const char* library);

    static constexpr int kFramesPerBuffer = 256;
};

class CDirectSound {
public:
    // Shows "CDirectSound::Error> %s" with the prefix followed by the code's text. The code is
    // PortAudio's own (its current numbering); texts exist for the codes of the table.
    static void Error(const char* prefix, int code);
    // The text of a code of the table (PortAudio's earlier numbering, -10000 to -9986, and 0);
    // null for other codes.
    static const char* TableText(int tableCode);
    // PortAudio's current error number in the table's numbering (one lower); codes without a
    // counterpart give 1, which has no text.
    static int ToTableCode(int code);
};
