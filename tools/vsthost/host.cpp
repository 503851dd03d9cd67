// kvhost on the platform host side: identity, playing with a transport, notes, WAV output.
#include "tools/vsthost/host.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kvhost {

namespace {

const char* const kCanDoQueries[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                     "sendVstMidiEvent", "receiveVstTimeInfo"};

// Fixed for every play. At 120 quarter notes per minute one second is two quarter notes, which is
// the ratio Play uses to turn frames into musical positions.
constexpr double kTempo = 120.0;

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    // All-blank text has to leave here: the substr below would throw on a start of npos.
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Empty fields are kept, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b".
// ParseMidiList relies on this to reject a trailing comma, whose empty last item has one field
// instead of four.
std::vector<std::string> Split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The whole text must be a number: "1.5s" stops at the s and fails. Empty text is refused first
// because strtod would leave end at the terminator and it would pass as 0. The isfinite test is
// there because strtod also reads "inf" and "nan". value may be overwritten even when the answer
// is false.
bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == 0 && std::isfinite(value);
}

// Same contract as ParseDouble, for decimal integers: "010" is ten, "0x10" stops at the x and
// fails, and "64.5" fails at the point.
bool ParseInt(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

// Written byte by byte, low byte first, as RIFF wants it whatever the byte order of the machine: 3
// becomes 03 00.
void PutU16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void PutU32(unsigned char* p, unsigned long v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

// Notes
// =====

bool ParseMidiList(const std::string& text, std::vector<MidiNote>& notes, std::string& error)
{
    // Cleared up front, so after a failure the list holds just the notes before the bad item.
    notes.clear();
    if (Trim(text).empty())
        return true;
    std::vector<std::string> items = Split(text, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        std::string item = Trim(items[i]);
        std::string where = "MIDI note " + std::to_string(i + 1) + " (\"" + item + "\"): ";
        std::vector<std::string> f = Split(item, ':');
        if (f.size() != 4) {
            error = where + "expected time:note:velocity:length";
            return false;
        }
        MidiNote n;
        long note = 0, velocity = 0;
        // ParseDouble must come first in the condition, as it sets the value the range tests read.
        // With time and length both at their limit, a note ends at 172800 s, frame 7620480000 at
        // 44100 Hz, which is why frames are long long.
        if (!ParseDouble(Trim(f[0]), n.time) || n.time < 0 || n.time > 86400) {
            error = where + "time must be 0 to 86400 seconds";
            return false;
        }
        if (!ParseInt(Trim(f[1]), note) || note < 0 || note > 127) {
            error = where + "note must be 0 to 127";
            return false;
        }
        // Velocity 0 is refused because a MIDI note on with velocity 0 means note off.
        if (!ParseInt(Trim(f[2]), velocity) || velocity < 1 || velocity > 127) {
            error = where + "velocity must be 1 to 127";
            return false;
        }
        if (!ParseDouble(Trim(f[3]), n.length) || n.length <= 0 || n.length > 86400) {
            error = where + "length must be above 0 and at most 86400 seconds";
            return false;
        }
        n.note = (int)note;
        n.velocity = (int)velocity;
        notes.push_back(n);
    }
    return true;
}

// The note off is rounded from the end time, not from the rounded start plus a rounded length, so
// rounding errors do not add up. At 44100 Hz a note at 0.5 s lasting 0.25 s goes on at frame 22050
// and off at frame 33075.
std::vector<TimedMidi> ScheduleNotes(const std::vector<MidiNote>& notes, double sampleRate)
{
    std::vector<TimedMidi> events;
    for (const MidiNote& n : notes) {
        long long on = std::llround(n.time * sampleRate);
        // A note always lasts at least one frame, so its note off never overtakes its note on.
        long long off = std::max(on + 1, (long long)std::llround((n.time + n.length) * sampleRate));
        events.push_back({on, {0x90, (unsigned char)n.note, (unsigned char)n.velocity}});
        events.push_back({off, {0x80, (unsigned char)n.note, 0}});
    }
    // Offs go first at a shared frame, so a key struck again exactly where its previous note ends
    // is released and then restarted; the other way round the off would silence the new note. The
    // stable sort keeps the list's order for the remaining ties, such as the notes of a chord.
    std::stable_sort(events.begin(), events.end(), [](const TimedMidi& a, const TimedMidi& b) {
        if (a.frame != b.frame)
            return a.frame < b.frame;
        return (a.bytes[0] == 0x80) && (b.bytes[0] != 0x80);
    });
    return events;
}

// Host
// ====

Host::Host(const HostConfig& config) : m_config(config)
{
    // By now the members are constructed, so m_record is ready for anything the plug-in reports.
    m_plugin.SetListener(this);
}

// The record is emptied before the plug-in is loaded, so reports made during loading count for the
// new one. Sample rate and block size reach the plug-in here, ahead of Resume; a later SetConfig
// changes what Play uses but does not itself pass them on.
bool Host::Load(const std::string& path, std::string& error)
{
    m_record = HostRecord();
    if (m_plugin.Load(path, error) != kv::kVstLoadOk)
        return false;
    VstTimeInfo& time = m_plugin.TimeInfo();
    time.flags = kVstTempoValid | kVstTimeSigValid;
    m_plugin.Open();
    m_plugin.SetSampleRate((float)m_config.sampleRate);
    m_plugin.SetBlockSize(m_config.blockSize);
    m_plugin.Resume();
    return true;
}

// Keeps the first kMaxKeptEvents changes; later ones are dropped without being counted.
void Host::OnAutomate(VstInt32 index, float value)
{
    if (m_record.automation.size() < HostRecord::kMaxKeptEvents)
        m_record.automation.emplace_back(index, value);
}

void Host::OnMidiOut(const VstMidiEvent& event)
{
    // Counted before the limit is tested, so midiOutCount minus midiOut.size() is the number of
    // events not kept.
    ++m_record.midiOutCount;
    if (m_record.midiOut.size() < HostRecord::kMaxKeptEvents)
        m_record.midiOut.push_back(event);
}

// The time info is left alone here, since Play refreshes it before each block.
void Host::OnGetTime(VstTimeInfo&)
{
    ++m_record.timeRequests;
}

void Host::OnUpdateDisplay()
{
    ++m_record.displayUpdates;
}

// Without a loaded plug-in the answer is a default Identity. The order matters: program names may
// require switching programs, so the original program is selected again before the parameters are
// read.
Identity Host::ReadIdentity()
{
    Identity id;
    if (!m_plugin.IsLoaded())
        return id;
    kv::VstPluginHost& p = m_plugin;
    id.uniqueID = p.UniqueId();
    id.synth = p.IsSynth();
    id.category = p.PlugCategory();
    id.effectName = p.EffectName();
    id.product = p.ProductString();
    id.vendor = p.VendorString();
    id.vendorVersion = p.VendorVersion();
    id.vstVersion = p.VstVersion();
    id.numInputs = p.NumInputs();
    id.numOutputs = p.NumOutputs();
    id.hasEditor = p.HasFlag(effFlagsHasEditor);
    id.canReplacing = p.HasFlag(effFlagsCanReplacing);

    // Plug-ins without indexed names are asked program by program; the current one is restored.
    VstInt32 current = -1;
    for (VstInt32 i = 0; i < p.NumPrograms(); ++i) {
        std::string name;
        if (!p.GetProgramNameIndexed(i, name)) {
            // Saved at the first fallback only; a later save would record a program this loop
            // selected itself. -1 means that no switch was made.
            if (current < 0)
                current = p.GetProgram();
            p.SetProgram(i);
            name = p.GetProgramName();
        }
        id.programs.push_back(name);
    }
    // Must stay ahead of the parameter loop, or the values and displays would belong to the last
    // program visited.
    if (current >= 0)
        p.SetProgram(current);

    for (VstInt32 i = 0; i < p.NumParams(); ++i) {
        ParamInfo info;
        info.name = p.GetParamName(i);
        info.display = p.GetParamDisplay(i);
        info.label = p.GetParamLabel(i);
        info.value = p.GetParameter(i);
        info.automatable = p.CanBeAutomated(i);
        id.params.push_back(info);
    }

    // The answer is kept as a number because a VST 2 plug-in can say yes, no or don't know.
    for (const char* query : kCanDoQueries)
        id.canDo.emplace_back(query, p.CanDo(query));
    return id;
}

// Each call starts again at frame 0. An early stop through keepPlaying still returns true; false
// means that no plug-in is loaded or that the sink refused a block.
bool Host::Play(double seconds, const std::vector<MidiNote>& notes, const BlockSink& sink,
                std::string& error)
{
    if (!m_plugin.IsLoaded()) {
        error = "no plug-in loaded";
        return false;
    }
    const double rate = m_config.sampleRate;
    const int block = m_config.blockSize;
    const long long total = std::llround(seconds * rate);
    const int numIn = m_plugin.NumInputs(), numOut = m_plugin.NumOutputs();

    // One set of block-sized buffers serves the whole play, so a sink has to use or copy the
    // samples before it returns. The inputs are filled with silence once, here.
    std::vector<std::vector<float>> in(numIn, std::vector<float>(block, 0.f));
    std::vector<std::vector<float>> out(numOut, std::vector<float>(block, 0.f));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : in)
        inPtr.push_back(b.data());
    for (auto& b : out)
        outPtr.push_back(b.data());
    // The closing null keeps both arrays non-empty, so data() points at a real element even for a
    // synth without inputs.
    inPtr.push_back(nullptr);
    outPtr.push_back(nullptr);

    std::vector<TimedMidi> schedule = ScheduleNotes(notes, rate);
    size_t next = 0;
    std::vector<VstMidiEvent> blockEvents;
    kv::VstEventList eventList;
    VstTimeInfo& time = m_plugin.TimeInfo();

    m_plugin.Dispatch(effStartProcess);
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    // The loop is left by break or by ok, never by return, so effStopProcess below still follows
    // effStartProcess.
    for (long long pos = 0; pos < total && ok;) {
        if (m_config.keepPlaying && !m_config.keepPlaying())
            break;
        // The wait is measured from the start of the play, not from the previous block, so delays
        // do not accumulate and a late block is followed at once by the next. With 512 frames at
        // 44100 Hz the second block is due after 11609 microseconds.
        if (m_config.realTime)
            std::this_thread::sleep_until(start + std::chrono::microseconds((long long)(pos / rate * 1e6)));
        // The last block may be shorter: 44100 frames in blocks of 512 are 86 full blocks and one
        // of 68.
        const int n = (int)std::min<long long>(block, total - pos);

        time.samplePos = (double)pos;
        time.sampleRate = rate;
        time.tempo = kTempo;
        // Position in quarter notes: frame 22050 at 44100 Hz is 0.5 s, so 1.0.
        time.ppqPos = pos / rate * kTempo / 60.0;
        // Bars are taken as four quarter notes long: position 5.5 lies in the bar that starts at
        // 4.
        time.barStartPos = std::floor(time.ppqPos / 4.0) * 4.0;
        time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid |
                     kVstTimeSigValid | (pos == 0 ? kVstTransportChanged : 0);

        blockEvents.clear();
        // next only moves forward through the sorted schedule, so each event is sent at most once
        // and its offset lies within 0 to n - 1. Frame 700 falls into the block at 512 with offset
        // 188; a frame equal to pos + n waits for the next block.
        for (; next < schedule.size() && schedule[next].frame < pos + n; ++next) {
            VstMidiEvent m{};
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = (VstInt32)(schedule[next].frame - pos);
            for (int k = 0; k < 3; ++k)
                m.midiData[k] = (char)schedule[next].bytes[k];
            blockEvents.push_back(m);
        }
        // Events must be delivered before Process, as their offsets count from the start of the
        // block rendered next.
        if (!blockEvents.empty()) {
            eventList.Set(blockEvents.data(), blockEvents.size());
            m_plugin.ProcessEvents(eventList.Events());
        }

        m_plugin.Process(inPtr.data(), outPtr.data(), n);

        if (!sink(outPtr.data(), numOut, n)) {
            error = "the rendered audio could not be stored";
            ok = false;
        }
        pos += n;
    }
    m_plugin.Dispatch(effStopProcess);
    // The transport is reported as stopped: the playing flag and the position flags are gone, and
    // the change is flagged.
    time.flags = kVstTransportChanged | kVstTempoValid | kVstTimeSigValid;
    return ok;
}

// Printing
// ========

std::string FourCharText(VstInt32 id)
{
    return kv::VstFourCharText(id);
}

// Programs and parameters are numbered from 0, the same index the plug-in is asked with.
void PrintIdentity(std::FILE* out, const Identity& id)
{
    std::fprintf(out, "unique ID: '%s' %d\n", FourCharText(id.uniqueID).c_str(), (int)id.uniqueID);
    std::fprintf(out, "kind: %s\n", id.synth ? "synth" : "effect");
    std::fprintf(out, "category: %d\n", (int)id.category);
    std::fprintf(out, "effect name: %s\n", id.effectName.c_str());
    std::fprintf(out, "product: %s\n", id.product.c_str());
    std::fprintf(out, "vendor: %s\n", id.vendor.c_str());
    std::fprintf(out, "vendor version: %d\n", (int)id.vendorVersion);
    std::fprintf(out, "VST version: %d\n", (int)id.vstVersion);
    std::fprintf(out, "inputs: %d\n", (int)id.numInputs);
    std::fprintf(out, "outputs: %d\n", (int)id.numOutputs);
    std::fprintf(out, "editor: %s\n", id.hasEditor ? "yes" : "no");
    std::fprintf(out, "replacing: %s\n", id.canReplacing ? "yes" : "no");
    std::fprintf(out, "programs: %d\n", (int)id.programs.size());
    for (size_t i = 0; i < id.programs.size(); ++i)
        std::fprintf(out, "  %d: %s\n", (int)i, id.programs[i].c_str());
    std::fprintf(out, "parameters: %d\n", (int)id.params.size());
    for (size_t i = 0; i < id.params.size(); ++i) {
        const ParamInfo& p = id.params[i];
        std::fprintf(out, "  %d: %s = %g (display \"%s\", label \"%s\")%s\n", (int)i,
                     p.name.c_str(), p.value, p.display.c_str(), p.label.c_str(),
                     p.automatable ? " automatable" : "");
    }
    std::fprintf(out, "canDo:");
    for (const auto& c : id.canDo)
        std::fprintf(out, " %s=%d", c.first.c_str(), (int)c.second);
    std::fprintf(out, "\n");
}

// WAV
// ===

namespace {
// RIFF header 12, fmt chunk 8 + 18, fact chunk 8 + 4, data chunk header 8: 58 bytes in all.
constexpr unsigned kWavHeaderBytes = 58;
// RIFF sizes are 32-bit and count everything after the first 8 bytes.
constexpr unsigned long long kWavMaxData = 0xFFFFFFFFull - (kWavHeaderBytes - 8);
}  // namespace

// Closes the file without patching the header, so a finished WAV needs Close first.
WavWriter::~WavWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate, std::string& error)
{
    // The frame size, 4 bytes per channel, is stored in 16 bits: 16383 channels make 65532 bytes,
    // one more would not fit.
    if (channels < 1 || channels > 0xFFFF / 4) {
        error = "a WAV file needs 1 to 16383 channels, not " + std::to_string(channels);
        return false;
    }
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    m_channels = channels;
    m_dataBytes = 0;
    // IEEE float samples (format 3); a non-PCM format carries a fact chunk with the frame count.
    unsigned char h[kWavHeaderBytes] = {};
    std::memcpy(h + 0, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // 16 bytes of basic format plus the 2-byte extension size, which is written as 0 at offset 36.
    PutU32(h + 16, 18);
    PutU16(h + 20, 3);
    PutU16(h + 22, (unsigned)channels);
    PutU32(h + 24, (unsigned long)sampleRate);
    PutU32(h + 28, (unsigned long)sampleRate * 4ul * (unsigned long)channels);
    PutU16(h + 32, 4u * (unsigned)channels);
    PutU16(h + 34, 32);
    PutU16(h + 36, 0);
    std::memcpy(h + 38, "fact", 4);
    PutU32(h + 42, 4);
    std::memcpy(h + 50, "data", 4);
    // The size of a file without samples, 50. The frame count at 46 and the data size at 54 stay 0
    // until Close fills them in.
    PutU32(h + 4, kWavHeaderBytes - 8);
    if (std::fwrite(h, 1, sizeof h, m_file) != sizeof h) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WavWriter::Write(float* const* channels, int frames, std::string& error)
{
    if (!m_file) {
        error = "the WAV file is not open";
        return false;
    }
    // Widened before multiplying, so the product is computed in 64 bits.
    unsigned long long bytes = (unsigned long long)frames * (unsigned)m_channels * 4u;
    // Tested before anything is written, so a refused block leaves the file as it was and Close
    // can still finish it.
    if (m_dataBytes + bytes > kWavMaxData) {
        error = "the audio is longer than a WAV file can hold";
        return false;
    }
    // Frame by frame, channel by channel: stereo comes out as L0 R0 L1 R1.
    m_interleaved.resize((size_t)frames * (size_t)m_channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < m_channels; ++c)
            m_interleaved[(size_t)f * (size_t)m_channels + (size_t)c] = channels[c][f];
    static_assert(sizeof(float) == 4, "32-bit samples");
    if (std::fwrite(m_interleaved.data(), 4, m_interleaved.size(), m_file) !=
        m_interleaved.size()) {
        error = std::string("writing the WAV file failed: ") + std::strerror(errno);
        return false;
    }
    m_dataBytes += bytes;
    return true;
}

// Patches the three sizes Open could not know. 100 stereo frames give 800 data bytes, a RIFF size
// of 850 and a frame count of 100. The offsets 4, 46 and 54 must match the layout in Open.
bool WavWriter::Close(std::string& error)
{
    if (!m_file) {
        error = "the WAV file is not open";
        return false;
    }
    unsigned char riff[4], frames[4], data[4];
    PutU32(riff, (unsigned long)(m_dataBytes + kWavHeaderBytes - 8));
    PutU32(frames, (unsigned long)(m_dataBytes / (4u * (unsigned)m_channels)));
    PutU32(data, (unsigned long)m_dataBytes);
    bool ok = std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(riff, 1, 4, m_file) == 4 &&
              std::fseek(m_file, 46, SEEK_SET) == 0 && std::fwrite(frames, 1, 4, m_file) == 4 &&
              std::fseek(m_file, 54, SEEK_SET) == 0 && std::fwrite(data, 1, 4, m_file) == 4;
    // fclose stands first so that it runs even when patching failed, and its result counts because
    // buffered data may only be written then. The null afterwards keeps the destructor from
    // closing the file twice.
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    if (!ok)
        error = std::string("finishing the WAV file failed: ") + std::strerror(errno);
    return ok;
}

}  // namespace kvhost
