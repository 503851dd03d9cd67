// The host side of the VST 2.x interface for kvhost: loading, the host callback, identity, playing.
#include "tools/vsthost/host.h"

#include <dlfcn.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kvhost {

namespace {

typedef AEffect* (*PluginEntryProc)(audioMasterCallback host);

// The host whose plug-in entry is running: the effect has no user pointer yet.
thread_local Host* t_loadingHost = nullptr;

const char* const kCanDoQueries[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                     "sendVstMidiEvent", "receiveVstTimeInfo"};

// What we answer to audioMasterCanDo; everything else is -1.
const char* const kHostCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                  "receiveVstEvents", "receiveVstMidiEvent", "supplyIdle"};

constexpr char kHostVendor[] = "Korvalumen";
constexpr char kHostProduct[] = "kvhost";
constexpr double kTempo = 120.0;

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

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

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == 0 && std::isfinite(value);
}

bool ParseInt(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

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
        if (!ParseDouble(Trim(f[0]), n.time) || n.time < 0 || n.time > 86400) {
            error = where + "time must be 0 to 86400 seconds";
            return false;
        }
        if (!ParseInt(Trim(f[1]), note) || note < 0 || note > 127) {
            error = where + "note must be 0 to 127";
            return false;
        }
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
    m_time.sampleRate = config.sampleRate;
    m_time.tempo = kTempo;
    m_time.timeSigNumerator = 4;
    m_time.timeSigDenominator = 4;
    m_time.flags = kVstTempoValid | kVstTimeSigValid;
}

Host::~Host()
{
    Unload();
}

void Host::Unload()
{
    if (m_effect) {
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effClose);
        m_effect = nullptr;
    }
    if (m_library) {
        dlclose(m_library);
        m_library = nullptr;
    }
}

bool Host::Load(const std::string& path, std::string& error)
{
    Unload();
    // A bare file name means the file here, not a search of the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    m_library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    PluginEntryProc entry = nullptr;
    for (const char* name : {"VSTPluginMain", "main"}) {
        entry = reinterpret_cast<PluginEntryProc>(dlsym(m_library, name));
        if (entry) {
            m_entryName = name;
            break;
        }
    }
    if (!entry) {
        error = path + " exports neither VSTPluginMain nor main";
        Unload();
        return false;
    }

    t_loadingHost = this;
    AEffect* effect = entry(&Host::Callback);
    t_loadingHost = nullptr;
    if (!effect) {
        error = std::string(m_entryName) + " returned no effect";
        Unload();
        return false;
    }
    if (effect->magic != kEffectMagic || !effect->dispatcher) {
        error = "the effect's record is not a VST 2.x effect (magic " +
                FourCharText(effect->magic) + ")";
        Unload();
        return false;
    }
    m_effect = effect;
    m_effect->user = this;
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels || effect->numPrograms < 0 ||
        effect->numPrograms > kMaxPrograms || effect->numParams < 0 ||
        effect->numParams > kMaxParams) {
        error = "the effect declares implausible counts (inputs " +
                std::to_string(effect->numInputs) + ", outputs " +
                std::to_string(effect->numOutputs) + ", programs " +
                std::to_string(effect->numPrograms) + ", parameters " +
                std::to_string(effect->numParams) + ")";
        Unload();
        return false;
    }

    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, (float)m_config.sampleRate);
    Dispatch(effSetBlockSize, 0, m_config.blockSize);
    Dispatch(effMainsChanged, 0, 1);
    return true;
}

VstIntPtr Host::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return m_effect ? m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr VSTCALLBACK Host::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                     VstIntPtr value, void* ptr, float opt)
{
    Host* host = effect && effect->user ? static_cast<Host*>(effect->user) : t_loadingHost;
    if (!host)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

VstIntPtr Host::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    (void)value;
    switch (opcode) {
    case audioMasterAutomate:
        if (m_record.automation.size() < HostRecord::kMaxKeptEvents)
            m_record.automation.emplace_back(index, opt);
        return 0;
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterIdle:
        ++m_record.idleRequests;
        return 1;
    case audioMasterWantMidi:
    case audioMasterNeedIdle:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        return 1;
    case audioMasterGetTime:
        ++m_record.timeRequests;
        return reinterpret_cast<VstIntPtr>(&m_time);
    case audioMasterProcessEvents: {
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        if (!events || events->numEvents < 0)
            return 0;
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = events->events[i];
            if (!e || e->type != kVstMidiType)
                continue;
            ++m_record.midiOutCount;
            if (m_record.midiOut.size() < HostRecord::kMaxKeptEvents)
                m_record.midiOut.push_back(*reinterpret_cast<const VstMidiEvent*>(e));
        }
        return 1;
    }
    case audioMasterGetSampleRate:
        return (VstIntPtr)m_config.sampleRate;
    case audioMasterGetBlockSize:
        return m_config.blockSize;
    case audioMasterGetCurrentProcessLevel:
        return m_processing ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetAutomationState:
        return kVstAutomationOff;
    case audioMasterGetVendorString:
    case audioMasterGetProductString: {
        if (!ptr)
            return 0;
        const char* text = opcode == audioMasterGetVendorString ? kHostVendor : kHostProduct;
        std::strncpy(static_cast<char*>(ptr), text, kVstMaxVendorStrLen - 1);
        static_cast<char*>(ptr)[kVstMaxVendorStrLen - 1] = 0;
        return 1;
    }
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterCanDo: {
        if (!ptr)
            return -1;
        for (const char* text : kHostCanDo)
            if (std::strcmp(static_cast<const char*>(ptr), text) == 0)
                return 1;
        return -1;
    }
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    case audioMasterUpdateDisplay:
        ++m_record.displayUpdates;
        return 1;
    default:
        return 0;
    }
}

std::string Host::Text(VstInt32 opcode, VstInt32 index, VstIntPtr value, VstIntPtr* result)
{
    // Far larger than any host buffer the interface names, so a plug-in that writes past its
    // limit still stays inside ours.
    char buffer[1024] = {};
    VstIntPtr r = Dispatch(opcode, index, value, buffer);
    buffer[sizeof buffer - 1] = 0;
    if (result)
        *result = r;
    return buffer;
}

Identity Host::ReadIdentity()
{
    Identity id;
    if (!m_effect)
        return id;
    AEffect* e = m_effect;
    id.uniqueID = e->uniqueID;
    id.synth = (e->flags & effFlagsIsSynth) != 0;
    id.category = (VstInt32)Dispatch(effGetPlugCategory);
    id.effectName = Text(effGetEffectName);
    id.product = Text(effGetProductString);
    id.vendor = Text(effGetVendorString);
    id.vendorVersion = (VstInt32)Dispatch(effGetVendorVersion);
    id.vstVersion = (VstInt32)Dispatch(effGetVstVersion);
    id.numInputs = e->numInputs;
    id.numOutputs = e->numOutputs;
    id.hasEditor = (e->flags & effFlagsHasEditor) != 0;
    id.canReplacing = (e->flags & effFlagsCanReplacing) != 0;

    // Plug-ins without indexed names are asked program by program; the current one is restored.
    VstIntPtr current = -1;
    for (VstInt32 i = 0; i < e->numPrograms; ++i) {
        VstIntPtr ok = 0;
        std::string name = Text(effGetProgramNameIndexed, i, 0, &ok);
        if (!ok) {
            if (current < 0)
                current = Dispatch(effGetProgram);
            Dispatch(effSetProgram, 0, i);
            name = Text(effGetProgramName);
        }
        id.programs.push_back(name);
    }
    if (current >= 0)
        Dispatch(effSetProgram, 0, current);

    for (VstInt32 i = 0; i < e->numParams; ++i) {
        ParamInfo p;
        p.name = Text(effGetParamName, i);
        p.display = Text(effGetParamDisplay, i);
        p.label = Text(effGetParamLabel, i);
        p.value = e->getParameter ? e->getParameter(e, i) : 0.f;
        p.automatable = Dispatch(effCanBeAutomated, i) != 0;
        id.params.push_back(p);
    }

    for (const char* query : kCanDoQueries) {
        char text[64];
        std::strncpy(text, query, sizeof text - 1);
        text[sizeof text - 1] = 0;
        id.canDo.emplace_back(query, (VstInt32)Dispatch(effCanDo, 0, 0, text));
    }
    return id;
}

bool Host::Play(double seconds, const std::vector<MidiNote>& notes, const BlockSink& sink,
                std::string& error)
{
    if (!m_effect) {
        error = "no plug-in loaded";
        return false;
    }
    AEffect* e = m_effect;
    const double rate = m_config.sampleRate;
    const int block = m_config.blockSize;
    const long long total = std::llround(seconds * rate);
    const int numIn = e->numInputs, numOut = e->numOutputs;
    if (numIn < 0 || numIn > kMaxChannels || numOut < 0 || numOut > kMaxChannels) {
        error = "the effect changed to implausible channel counts";
        return false;
    }
    const bool replacing = (e->flags & effFlagsCanReplacing) && e->processReplacing;
    if (!replacing && !e->process) {
        error = "the effect has no process entry";
        return false;
    }

    std::vector<std::vector<float>> in(numIn, std::vector<float>(block, 0.f));
    std::vector<std::vector<float>> out(numOut, std::vector<float>(block, 0.f));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : in)
        inPtr.push_back(b.data());
    for (auto& b : out)
        outPtr.push_back(b.data());
    // Hosts must not pass null channel arrays, even for plug-ins without inputs or outputs.
    inPtr.push_back(nullptr);
    outPtr.push_back(nullptr);

    std::vector<TimedMidi> schedule = ScheduleNotes(notes, rate);
    size_t next = 0;
    std::vector<VstMidiEvent> blockEvents;
    std::vector<unsigned char> eventBlock;

    m_processing = true;
    Dispatch(effStartProcess);
    bool ok = true;
    for (long long pos = 0; pos < total && ok;) {
        const int n = (int)std::min<long long>(block, total - pos);

        m_time.samplePos = (double)pos;
        m_time.sampleRate = rate;
        m_time.tempo = kTempo;
        m_time.ppqPos = pos / rate * kTempo / 60.0;
        m_time.barStartPos = std::floor(m_time.ppqPos / 4.0) * 4.0;
        m_time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid |
                       kVstTimeSigValid | (pos == 0 ? kVstTransportChanged : 0);

        blockEvents.clear();
        for (; next < schedule.size() && schedule[next].frame < pos + n; ++next) {
            VstMidiEvent m{};
            m.type = kVstMidiType;
            m.byteSize = sizeof(VstMidiEvent);
            m.deltaFrames = (VstInt32)(schedule[next].frame - pos);
            for (int k = 0; k < 3; ++k)
                m.midiData[k] = (char)schedule[next].bytes[k];
            blockEvents.push_back(m);
        }
        if (!blockEvents.empty()) {
            // The header is followed by as many event pointers as there are events.
            eventBlock.assign(sizeof(VstEvents) + blockEvents.size() * sizeof(VstEvent*), 0);
            VstEvents* events = reinterpret_cast<VstEvents*>(eventBlock.data());
            events->numEvents = (VstInt32)blockEvents.size();
            for (size_t k = 0; k < blockEvents.size(); ++k)
                events->events[k] = reinterpret_cast<VstEvent*>(&blockEvents[k]);
            Dispatch(effProcessEvents, 0, 0, events);
        }

        for (auto& b : out)
            std::fill(b.begin(), b.begin() + n, 0.f);
        if (replacing)
            e->processReplacing(e, inPtr.data(), outPtr.data(), n);
        else
            e->process(e, inPtr.data(), outPtr.data(), n);

        if (!sink(outPtr.data(), numOut, n)) {
            error = "the rendered audio could not be stored";
            ok = false;
        }
        pos += n;
    }
    Dispatch(effStopProcess);
    m_processing = false;
    m_time.flags = kVstTransportChanged | kVstTempoValid | kVstTimeSigValid;
    return ok;
}

// Printing
// ========

std::string FourCharText(VstInt32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = (unsigned char)((uint32_t)id >> shift);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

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
constexpr unsigned kWavHeaderBytes = 58;
// RIFF sizes are 32-bit and count everything after the first 8 bytes.
constexpr unsigned long long kWavMaxData = 0xFFFFFFFFull - (kWavHeaderBytes - 8);
}  // namespace

WavWriter::~WavWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate, std::string& error)
{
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
    unsigned long long bytes = (unsigned long long)frames * (unsigned)m_channels * 4u;
    if (m_dataBytes + bytes > kWavMaxData) {
        error = "the audio is longer than a WAV file can hold";
        return false;
    }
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
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    if (!ok)
        error = std::string("finishing the WAV file failed: ") + std::strerror(errno);
    return ok;
}

}  // namespace kvhost
