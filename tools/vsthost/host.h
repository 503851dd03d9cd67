// A small VST 2.x host: loads one plug-in file, reads its identity and plays it block by block.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "platform/vst/aeffectx.h"

namespace kvhost {

struct HostConfig
{
    double sampleRate = 44100.0;
    int blockSize = 512;
};

// One note of the --midi list; times in seconds.
struct MidiNote
{
    double time;
    int note;
    int velocity;
    double length;
};

// Parses "t:note:vel:len,..." (blanks around fields allowed, empty text = no notes).
bool ParseMidiList(const std::string& text, std::vector<MidiNote>& notes, std::string& error);

// Note on and note off of every note as frame-stamped 3-byte messages, ordered by frame
// (at one frame, note offs first).
struct TimedMidi
{
    long long frame;
    unsigned char bytes[3];
};
std::vector<TimedMidi> ScheduleNotes(const std::vector<MidiNote>& notes, double sampleRate);

struct ParamInfo
{
    std::string name, display, label;
    float value;
    bool automatable;
};

struct Identity
{
    VstInt32 uniqueID = 0;
    bool synth = false;
    VstInt32 category = 0;
    std::string effectName, product, vendor;
    VstInt32 vendorVersion = 0;
    VstInt32 vstVersion = 0;
    VstInt32 numInputs = 0, numOutputs = 0;
    bool hasEditor = false;
    bool canReplacing = false;
    std::vector<std::string> programs;
    std::vector<ParamInfo> params;
    std::vector<std::pair<std::string, VstInt32>> canDo;
};

// What the plug-in told the host.
struct HostRecord
{
    std::vector<VstMidiEvent> midiOut;      // first kMaxKeptEvents MIDI events sent to the host
    long long midiOutCount = 0;
    std::vector<std::pair<VstInt32, float>> automation;
    long long timeRequests = 0;
    long long idleRequests = 0;
    long long displayUpdates = 0;
    static constexpr size_t kMaxKeptEvents = 4096;
};

// Receives each rendered block: numOutputs channels of `frames` samples.
using BlockSink = std::function<bool(float* const* outputs, int numOutputs, int frames)>;

class Host
{
public:
    explicit Host(const HostConfig& config);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Opens the library, calls its entry with our callback and opens the effect.
    bool Load(const std::string& path, std::string& error);
    AEffect* Effect() const { return m_effect; }
    const char* EntryName() const { return m_entryName; }

    Identity ReadIdentity();
    // Plays for `seconds`, feeding the notes; inputs are silent.
    bool Play(double seconds, const std::vector<MidiNote>& notes, const BlockSink& sink,
              std::string& error);

    const HostRecord& Record() const { return m_record; }
    const VstTimeInfo& TimeInfo() const { return m_time; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.f);

    static VstIntPtr VSTCALLBACK Callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);

    // Bounds on what a plug-in may declare before the host refuses it.
    static constexpr VstInt32 kMaxChannels = 256;
    static constexpr VstInt32 kMaxPrograms = 100000;
    static constexpr VstInt32 kMaxParams = 100000;

private:
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void Unload();
    std::string Text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     VstIntPtr* result = nullptr);

    HostConfig m_config;
    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
    const char* m_entryName = "";
    VstTimeInfo m_time{};
    bool m_processing = false;
    HostRecord m_record;
};

// Prints the identity as kvhost shows it.
void PrintIdentity(std::FILE* out, const Identity& id);
// The unique ID as four characters, non-printable ones as \xNN.
std::string FourCharText(VstInt32 id);

// Interleaved 32-bit float WAV written block by block; Close patches the sizes.
class WavWriter
{
public:
    ~WavWriter();
    bool Open(const std::string& path, int channels, int sampleRate, std::string& error);
    bool Write(float* const* channels, int frames, std::string& error);
    bool Close(std::string& error);

private:
    std::FILE* m_file = nullptr;
    int m_channels = 0;
    unsigned long long m_dataBytes = 0;
    std::vector<float> m_interleaved;
};

}  // namespace kvhost
