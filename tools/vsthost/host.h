// A small VST 2.x host: loads one plug-in file, reads its identity and plays it block by block.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "platform/vst/vsthost.h"

namespace kvhost {

struct HostConfig
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    // Blocks are played at the pace of the sample rate (while an editor runs), not at once.
    bool realTime = false;
    // Asked before every block; false ends the play early.
    std::function<bool()> keepPlaying;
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
    long long displayUpdates = 0;
    static constexpr size_t kMaxKeptEvents = 4096;
};

// Receives each rendered block: numOutputs channels of `frames` samples.
using BlockSink = std::function<bool(float* const* outputs, int numOutputs, int frames)>;

// kvhost's use of the platform host side: it opens the effect at the configured rate and block
// size, plays it with a running transport and keeps what the plug-in tells the host.
class Host : private kv::VstHostListener
{
public:
    explicit Host(const HostConfig& config);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Opens the library, calls its entry with the host callback and opens the effect.
    bool Load(const std::string& path, std::string& error);
    AEffect* Effect() const { return m_plugin.Effect(); }
    const char* EntryName() const { return m_plugin.EntryName(); }

    Identity ReadIdentity();
    // Plays for `seconds`, feeding the notes; inputs are silent.
    bool Play(double seconds, const std::vector<MidiNote>& notes, const BlockSink& sink,
              std::string& error);

    const HostRecord& Record() const { return m_record; }
    void SetConfig(const HostConfig& config) { m_config = config; }
    const VstTimeInfo& TimeInfo() { return m_plugin.TimeInfo(); }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.f)
    {
        return m_plugin.Dispatch(opcode, index, value, ptr, opt);
    }

private:
    void OnAutomate(VstInt32 index, float value) override;
    void OnMidiOut(const VstMidiEvent& event) override;
    void OnGetTime(VstTimeInfo& time) override;
    void OnUpdateDisplay() override;

    HostConfig m_config;
    HostRecord m_record;
    // Declared last, so it unloads while the record it reports into still exists.
    kv::VstPluginHost m_plugin;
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
