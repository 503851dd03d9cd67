// Host side of the VST 2.x interface: library checks and loading, the host callback, and the
// wrapped dispatcher, parameter, state, editor and process calls.
#include "platform/vst/vsthost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/vst/loadchain.h"
#include "platform/win/msgsink.h"

namespace kv {

namespace {

// Loads VST 2.x plug-ins as shared libraries, carries calls between them and the host object, and
// keeps a failing plug-in's C++ exceptions from spreading. Load checks the ELF headers, opens the
// library, runs its entry and checks the effect record before the host joins g_hosts. From then on
// Callback finds the host through that list, counts the call in m_calls and passes it to Answer.
// Calls the other way go through Dispatch, except for parameter and audio calls, which use the
// record's own function pointers. Unload undoes this in a fixed order: leave the list, wait for
// other threads' callbacks, close the effect, free the library.
typedef AEffect* (*PluginEntryProc)(audioMasterCallback host);

// Looked up in this order: Linux hosts' name first, then the older one.
const char* const kEntryNames[] = {"VSTPluginMain", "main"};

// What this host tells every plug-in about itself.
constexpr VstIntPtr kHostVersion = 7;
constexpr VstIntPtr kHostCurrentId = 0x616F6678;
constexpr VstIntPtr kHostTempoAt = 960000;  // 120 bpm, in 1/10000 bpm
constexpr VstIntPtr kHostParameterQuantization = 1001;
constexpr VstIntPtr kHostVendorVersion = 90;
constexpr char kHostVendor[] = "Korvalumen";
const char* const kHostCanDo[] = {"sendVstEvents", "sendVstMidiEvent"};

// Large enough that a plug-in writing past the length the interface gives it for a text still
// stays inside our buffer.
constexpr size_t kTextBuffer = 1024;
// effCanDo texts are handed over in a buffer of this size, cut to fit.
constexpr size_t kCanDoBuffer = 256;

// Message texts
// =============

enum HostMessage
{
    kMsgCannotRead,
    kMsgNotAFile,
    kMsgNotElf,
    kMsg64Bit,
    kMsgNot32Bit,
    kMsgOtherMachine,
    kMsgNotShared,
    kMsgCutShort,
    kMsgLoaderRefused,
    kMsgNoEntry,
    kMsgNoEffect,
    kMsgBadMagic,
    kMsgBadCounts,
    kMsgEntryFailed,
    kMsgCallFailed,
    kMsgCallbackFailed,
    // Sizes kMessages, which is indexed by these values. A new message goes above this line and
    // its text at the same position in the table; a value without a text would leave a null format
    // there.
    kMsgCount
};

// clang-format off
const char* const kMessages[kMsgCount] = {
    /* kMsgCannotRead     */ "cannot load %s: %s",
    /* kMsgNotAFile       */ "cannot load %s: it is not a file",
    /* kMsgNotElf         */ "%s is not a plug-in library (no ELF header)",
    /* kMsg64Bit          */ "%s is a 64-bit library; only 32-bit x86 plug-ins can be loaded",
    /* kMsgNot32Bit       */ "%s is not a 32-bit little-endian library",
    /* kMsgOtherMachine   */ "%s is built for another processor (ELF machine %s), not 32-bit x86",
    /* kMsgNotShared      */ "%s is not a shared library",
    /* kMsgCutShort       */ "cannot load %s: the file is cut short (%s)",
    /* kMsgLoaderRefused  */ "cannot load %s: %s",
    /* kMsgNoEntry        */ "%s exports neither VSTPluginMain nor main",
    /* kMsgNoEffect       */ "%s: %s returned no effect",
    /* kMsgBadMagic       */ "%s: the effect's record is not a VST 2.x effect (magic %s)",
    /* kMsgBadCounts      */ "%s: the effect declares implausible counts (%s)",
    /* kMsgEntryFailed    */ "%s: %s failed with an exception",
    /* kMsgCallFailed     */ "The plug-in %s failed in a call from the host (%s)",
    /* kMsgCallbackFailed */ "A host callback from a plug-in failed (opcode %s)",
};
// clang-format on

std::string Say(HostMessage message, const std::string& a, const std::string& b = std::string())
{
    // Formats take strings only, two at most, so numbers are turned into text by the caller. Where
    // a format has one %s, the second argument is passed but ignored.
    const char* format = kMessages[message];
    // The first pass only measures. The second needs one byte more than the text for the
    // terminator, which lands on the string's own closing zero.
    int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        std::snprintf(&text[0], text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

// Library checks
// ==============

// Hosts and callbacks
// ===================

// Every host with a loaded effect. A callback reaches a host only through this list, so a
// plug-in thread that calls after Unload gets the default answers, not a freed host.
std::mutex g_hostsLock;
// Holds plain pointers and owns nothing. Callback raises m_calls only for a host it finds here,
// under the same lock, so once Unload has removed a host its count can no longer rise.
std::vector<VstPluginHost*> g_hosts;

// The host whose plug-in entry runs on this thread: the effect has no user pointer yet.
thread_local VstPluginHost* t_loading = nullptr;

// Callbacks being answered on this thread, innermost first; Unload does not wait for these.
struct CallFrame
{
    // Frames live on the stack of Callback and link outwards, so one thread can be inside
    // callbacks of several hosts, or of one host several times.
    const VstPluginHost* host;
    CallFrame* outer;
};
thread_local CallFrame* t_calls = nullptr;

// effEditIdle can make the plug-in ask for idle again; that request is not passed on.
thread_local bool t_inIdle = false;

// Answers that need no host: plug-ins calling before load, after unload or with a record we
// do not know get these, and every host falls back on them.
VstIntPtr DefaultAnswer(VstInt32 opcode, void* ptr)
{
    switch (opcode) {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterCurrentId:
        return kHostCurrentId;
    case audioMasterTempoAt:
        return kHostTempoAt;
    case audioMasterGetParameterQuantization:
        return kHostParameterQuantization;
    case audioMasterProcessEvents:
    case audioMasterNeedIdle:
        return 1;
    // Answer handles this opcode itself with m_sampleRate, so this value goes out only when no
    // host is found. It equals the rate a new host starts with.
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr) {
            // strncpy fills the rest of the length with zeros but adds no terminator when the text
            // is too long, hence the explicit zero. The plug-in's buffer must hold
            // kVstMaxVendorStrLen bytes, for the product text too.
            std::strncpy(static_cast<char*>(ptr), kHostVendor, kVstMaxVendorStrLen - 1);
            static_cast<char*>(ptr)[kVstMaxVendorStrLen - 1] = 0;
        }
        return 0;
    case audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case audioMasterCanDo:
        if (ptr)
            for (const char* text : kHostCanDo)
                if (std::strcmp(static_cast<const char*>(ptr), text) == 0)
                    return 1;
        // Reached for a text not in kHostCanDo and for a null pointer: a clear no, not "don't
        // know".
        return -1;
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    default:
        return 0;
    }
}

}  // namespace

// Reads the ELF identification and program headers before the loader sees the file: a 64-bit
// or foreign library gets a clear message instead of the loader's, and nothing of it runs. A
// file shorter than the segments it declares would be mapped past its end, and the loader
// would die of SIGBUS touching them.
bool CheckLibraryFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = Say(kMsgCannotRead, path, std::strerror(errno));
        return false;
    }
    // Tested before opening, since fopen can open a directory for reading on Linux and would wait
    // on a FIFO that has no writer.
    if (!S_ISREG(st.st_mode)) {
        error = Say(kMsgNotAFile, path);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = Say(kMsgCannotRead, path, std::strerror(errno));
        return false;
    }
    // Closes the file on each of the returns below. It is declared after the null check because
    // fclose needs an open file.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    // The ELF32 header: e_ident (16 bytes), e_type (2), e_machine (2), ..., e_phoff at 28,
    // e_phentsize at 42, e_phnum at 44.
    unsigned char head[52] = {};
    size_t got = std::fread(head, 1, sizeof head, file);
    // Twenty bytes reach just past e_machine (16 + 2 + 2), enough to name a wrong class, machine
    // or type even in a truncated file. The whole header is demanded only further down.
    if (got < 20 || std::memcmp(head, "\x7f" "ELF", 4) != 0) {
        error = Say(kMsgNotElf, path);
        return false;
    }
    // Bytes 4 and 5 of e_ident: class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian. The
    // class must be settled first, because the offsets used below are those of the 32-bit header.
    const unsigned char elfClass = head[4], elfData = head[5];
    if (elfClass == 2) {
        error = Say(kMsg64Bit, path);
        return false;
    }
    if (elfClass != 1 || elfData != 1) {
        error = Say(kMsgNot32Bit, path);
        return false;
    }
    auto u16 = [](const unsigned char* p) { return unsigned(p[0] | p[1] << 8); };
    // The top byte is made unsigned before the shift, so a value of 0x80 or more does not run into
    // an int's sign bit. The 64-bit result keeps the sums below from wrapping at 4 GiB.
    auto u32 = [](const unsigned char* p) { return uint64_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
    const unsigned type = u16(head + 16), machine = u16(head + 18);
    constexpr unsigned kElfShared = 3, kElfMachine386 = 3;
    // A 32-bit ARM library, for instance, has machine 40 and is refused here with that number in
    // the message.
    if (machine != kElfMachine386) {
        error = Say(kMsgOtherMachine, path, std::to_string(machine));
        return false;
    }
    if (type != kElfShared) {
        error = Say(kMsgNotShared, path);
        return false;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (got < sizeof head) {
        error = Say(kMsgCutShort, path, "no whole ELF header");
        return false;
    }
    const uint64_t phoff = u32(head + 28);
    const unsigned phentsize = u16(head + 42), phnum = u16(head + 44);
    constexpr unsigned kPhdrSize = 32, kLoad = 1;
    // With phoff 52 and 7 headers the table ends at 52 + 7 * 32 = 276, so a file of 275 bytes is
    // refused and one of 276 passes. The entry size must be exactly 32, as the loop below steps by
    // it.
    if (phnum == 0 || phentsize != kPhdrSize || phoff + uint64_t(phnum) * kPhdrSize > size) {
        error = Say(kMsgCutShort, path, "its program headers lie outside the file");
        return false;
    }
    // phnum is a 16-bit field, so the table stays below 2 MiB whatever the file declares.
    std::vector<unsigned char> table(size_t(phnum) * kPhdrSize);
    if (fseeko64(file, off64_t(phoff), SEEK_SET) != 0 || std::fread(table.data(), 1, table.size(), file) != table.size()) {
        error = Say(kMsgCannotRead, path, "its program headers cannot be read");
        return false;
    }
    for (unsigned i = 0; i < phnum; ++i) {
        const unsigned char* ph = &table[size_t(i) * kPhdrSize];
        // Segments of other types are not measured; the loader maps only the PT_LOAD ones.
        if (u32(ph) != kLoad)
            continue;
        // A segment at offset 8192 with 1280 bytes in the file ends at 9472: a file of 9000 bytes
        // is refused, one of 9472 passes. p_memsz is not compared, because the part beyond
        // p_filesz is zero-filled memory and need not be in the file.
        const uint64_t end = u32(ph + 4) + u32(ph + 16);  // p_offset + p_filesz
        if (end > size) {
            error = Say(kMsgCutShort, path,
                        "a loadable segment ends at byte " + std::to_string(end) + " of " + std::to_string(size));
            return false;
        }
    }
    return true;
}

// Goes from the highest byte to the lowest, so 0x41420A5C becomes AB\x0A\x5C. Escaping the
// backslash as well keeps a real one from being read as the start of an escape.
std::string VstFourCharText(VstInt32 value)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = (unsigned char)((uint32_t)value >> shift);
        char part[8];
        if (c >= 0x20 && c < 0x7F && c != '\\')
            std::snprintf(part, sizeof part, "%c", c);
        else
            std::snprintf(part, sizeof part, "\\x%02X", c);
        text += part;
    }
    return text;
}

// VstEventList
// ============

void VstEventList::Set(const VstMidiEvent* events, size_t count)
{
    // The events are copied first because the block below stores their addresses. Those addresses,
    // and the block itself, hold until the next Set.
    m_events.assign(events, events + count);
    // The record's size already includes two slots, so a list of 3 events gets room for 5
    // pointers. The unused ones stay null.
    m_block.assign(sizeof(VstEvents) + count * sizeof(VstEvent*), 0);
    VstEvents* header = reinterpret_cast<VstEvents*>(m_block.data());
    header->numEvents = (VstInt32)count;
    VstEvent** slots = header->events;  // the list runs on past the two slots its record declares
    for (size_t i = 0; i < count; ++i)
        slots[i] = reinterpret_cast<VstEvent*>(&m_events[i]);
}

VstEvents* VstEventList::Events()
{
    // Passing this null on to ProcessEvents returns 0 without calling the plug-in, so an empty
    // list needs no test by the caller.
    return m_events.empty() ? nullptr : reinterpret_cast<VstEvents*>(m_block.data());
}

// VstPluginHost - loading
// =======================

VstPluginHost::VstPluginHost()
{
    m_time.sampleRate = m_sampleRate;
    m_time.tempo = 120.0;
    m_time.timeSigNumerator = 4;
    m_time.timeSigDenominator = 4;
    m_time.smpteFrameRate = 1;
}

VstPluginHost::~VstPluginHost()
{
    Unload();
}

// Starts by unloading, so a failed Load also ends the plug-in that was loaded before. `path` must
// be a string of the caller's own, not the reference Path() returns, because unloading clears
// m_path. The listener, sample rate and block size are kept, but the rate and size are not sent to
// the new plug-in here.
VstLoadResult VstPluginHost::Load(const std::string& path, std::string& error)
{
    Unload();
    if (!CheckLibraryFile(path, error))
        return kVstLoadNoLibrary;
    if (PluginLoadChain::InProgress(path)) {
        error = path + " is being loaded already: a plug-in whose design hosts its own file is not loaded "
                       "again inside itself";
        return kVstLoadNoLibrary;
    }

    // A bare file name means the file here, not a search of the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Drops an older loader error, so the text read after a failed dlopen belongs to this attempt.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later
    // call. RTLD_LOCAL keeps this library's symbols from serving libraries loaded later, which
    // matters when plug-ins export the same names.
    m_library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* why = dlerror();
        error = Say(kMsgLoaderRefused, path, why ? why : "unknown error");
        return kVstLoadNoLibrary;
    }
    m_path = path;

    PluginEntryProc entry = nullptr;
    for (const char* name : kEntryNames) {
        entry = reinterpret_cast<PluginEntryProc>(dlsym(m_library, name));
        if (entry) {
            // Points at a literal in kEntryNames, not into the library, so the name outlives
            // dlclose.
            m_entryName = name;
            break;
        }
    }
    if (!entry) {
        error = Say(kMsgNoEntry, path);
        Unload();
        return kVstLoadNoEntry;
    }

    AEffect* effect = nullptr;
    // Kept for nesting: an entry call may itself load another plug-in through a second host on
    // this thread, and the outer load must get its callbacks back afterwards.
    VstPluginHost* outerLoading = t_loading;
    t_loading = this;
    try {
        effect = entry(&VstPluginHost::Callback);
    } catch (...) {
        t_loading = outerLoading;
        // The message is built before Unload, which resets m_entryName. The other failures below
        // follow the same order, since the effect's record may be gone once Unload returns.
        error = Say(kMsgEntryFailed, path, m_entryName);
        Unload();
        return kVstLoadNoEffect;
    }
    t_loading = outerLoading;
    if (!effect) {
        error = Say(kMsgNoEffect, path, m_entryName);
        Unload();
        return kVstLoadNoEffect;
    }
    if (effect->magic != kEffectMagic || !effect->dispatcher) {
        // Not a record we can call into, not even to close it.
        error = Say(kMsgBadMagic, path, VstFourCharText(effect->magic));
        // m_effect is still null here, so Unload skips the closing calls and only frees the
        // library.
        Unload();
        return kVstLoadNoEffect;
    }

    // Set before the host joins the list, because Callback accepts a host only if its m_effect is
    // the calling record.
    m_effect = effect;
    {
        std::lock_guard<std::mutex> hold(g_hostsLock);
        g_hosts.push_back(this);
        // Written under the lock that Callback holds when it reads the field. From here on
        // callbacks with this record are matched and counted; until now they were answered through
        // t_loading.
        effect->user = this;
    }
    // The limits are inclusive: 256 channels pass, 257 do not. The effect is usable by now, so a
    // refusal lets Unload send it effClose, unlike the failures above.
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels || effect->numPrograms < 0 ||
        effect->numPrograms > kMaxPrograms || effect->numParams < 0 ||
        effect->numParams > kMaxParams) {
        error = Say(kMsgBadCounts, path,
                    "inputs " + std::to_string(effect->numInputs) + ", outputs " +
                        std::to_string(effect->numOutputs) + ", programs " +
                        std::to_string(effect->numPrograms) + ", parameters " +
                        std::to_string(effect->numParams));
        Unload();
        return kVstLoadNoEffect;
    }
    // Process clears outputs by these copies, so a plug-in that changes its record later does not
    // change how many channel pointers are read. Programs and parameters are read from the live
    // record instead.
    m_numInputs = effect->numInputs;
    m_numOutputs = effect->numOutputs;
    return kVstLoadOk;
}

void VstPluginHost::Unload()
{
    if (m_effect) {
        {
            std::lock_guard<std::mutex> hold(g_hostsLock);
            // Must come before the wait: while the host is listed, new callbacks could keep
            // raising m_calls. Callbacks made during the closing calls below no longer find this
            // host.
            g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
            m_effect->user = nullptr;
        }
        // Callbacks that other threads are answering for this host must finish before it goes.
        int own = 0;
        // Counts this host's callbacks further up this very stack. If Unload is reached from
        // inside two nested ones, own is 2 and the wait ends when m_calls falls to 2; waiting for
        // 0 would never end, as those two cannot return first.
        for (CallFrame* f = t_calls; f; f = f->outer)
            own += f->host == this;
        while (m_calls.load() > own)
            std::this_thread::yield();

        if (m_editorOpen)
            EditClose();
        if (m_resumed)
            Suspend();
        // The plug-in deletes itself; its threads and timers stop before the library goes.
        Dispatch(effClose);
        // The record no longer exists after effClose, so the pointer is dropped at once and later
        // calls take their no-effect path.
        m_effect = nullptr;
    }
    if (m_library) {
        // Comes after effClose because the plug-in's code lies in this library. dlclose drops one
        // reference, so the file stays mapped while another host has it open.
        dlclose(m_library);
        m_library = nullptr;
    }
    // Cleared after the closing calls, since Report names the plug-in by m_path if one of them
    // throws.
    m_path.clear();
    m_entryName = "";
    m_numInputs = m_numOutputs = 0;
    // Without resetting m_opened, Open would skip effOpen for the next plug-in loaded into this
    // host.
    m_opened = m_resumed = m_editorOpen = false;
    m_needIdle = false;
}

// VstPluginHost - the host callback
// =================================

VstIntPtr VSTCALLBACK VstPluginHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                              VstIntPtr value, void* ptr, float opt)
{
    // The caller is the plug-in's own code, so an exception from a listener or from below is
    // stopped here and becomes a message and the answer 0.
    try {
        VstPluginHost* host = nullptr;
        if (effect) {
            std::lock_guard<std::mutex> hold(g_hostsLock);
            void* user = effect->user;
            // The user pointer is only compared, not followed, until it is found in the list, so a
            // stale or foreign value does no more than miss.
            auto found = std::find(g_hosts.begin(), g_hosts.end(), user);
            if (found != g_hosts.end() && (*found)->m_effect == effect) {
                host = *found;
                // Raised while the lock is held: Unload either sees this call in the count or has
                // already removed the host, in which case it was not found.
                ++host->m_calls;
            }
        }
        if (!host) {
            // During the entry call the loading thread is the only one that may be answered.
            if (t_loading && (!effect || !effect->user))
                return t_loading->Answer(opcode, index, value, ptr, opt);
            return DefaultAnswer(opcode, ptr);
        }
        struct Leave
        {
            VstPluginHost* host;
            CallFrame frame;
            ~Leave()
            {
                t_calls = frame.outer;
                // The count drops last. Once it does, an Unload waiting on another thread may go
                // on and the host may be destroyed, so nothing here touches the host afterwards.
                --host->m_calls;
            }
        } leave{host, {host, t_calls}};
        t_calls = &leave.frame;
        return host->Answer(opcode, index, value, ptr, opt);
    } catch (...) {
        // The Leave object has already been unwound at this point, so an open message does not
        // hold up an Unload on another thread.
        kv::MessageSink::Show(Say(kMsgCallbackFailed, std::to_string(opcode)).c_str(), nullptr,
                              MB_OK);
        return 0;
    }
}

// Runs without g_hostsLock, so a listener may call back into the host. During the entry call
// m_effect is still null, which is why cases that use it test it.
VstIntPtr VstPluginHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    (void)value;
    VstHostListener* listener = m_listener;
    switch (opcode) {
    case audioMasterAutomate:
        if (listener)
            listener->OnAutomate(index, opt);
        return 0;
    case audioMasterIdle:
        // Dispatch catches what the plug-in throws, so a failing idle call still reaches the line
        // that resets the flag.
        if (m_effect && !t_inIdle) {
            t_inIdle = true;
            Dispatch(effEditIdle);
            t_inIdle = false;
        }
        return 0;
    case audioMasterPinConnected:
        AfxMessageBox("audioMasterPinConnected");
        return 0;
    case audioMasterGetTime:
        if (listener)
            listener->OnGetTime(m_time);
        // The same record is handed out each time, and it lives as long as the host. The listener
        // runs first, so its changes are in place when the plug-in reads them.
        return reinterpret_cast<VstIntPtr>(&m_time);
    case audioMasterProcessEvents: {
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        // The list runs on past the two slots its record declares.
        const VstEvent* const* slots = events ? events->events : nullptr;
        if (slots && listener)
            for (VstInt32 i = 0; i < events->numEvents; ++i) {
                const VstEvent* e = slots[i];
                // Null slots and events of other types are skipped. The cast to the MIDI record is
                // valid only after the type test.
                if (e && e->type == kVstMidiType)
                    listener->OnMidiOut(*reinterpret_cast<const VstMidiEvent*>(e));
            }
        return 1;
    }
    case audioMasterNeedIdle:
        // Stays set until Unload. It is atomic because a plug-in may ask on one thread while the
        // owner polls NeedsIdle on another.
        m_needIdle = true;
        return 1;
    case audioMasterGetSampleRate:
        // The fraction is cut off, so a rate of 44100.5 is answered as 44100.
        return (VstIntPtr)m_sampleRate;
    case audioMasterGetBlockSize:
        return m_blockSize;
    case audioMasterWillReplaceOrAccumulate:
        AfxMessageBox("audioMasterWillReplaceOrAccumulate");
        return 0;
    case audioMasterUpdateDisplay:
        if (listener)
            listener->OnUpdateDisplay();
        return 1;
    case audioMasterIOChanged:
        if (listener)
            listener->OnIoChanged();
        return 1;
    default:
        return DefaultAnswer(opcode, ptr);
    }
}

// VstPluginHost - calls into the plug-in
// ======================================

VstIntPtr VstPluginHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    // Lets the wrappers below call without a loaded plug-in: they get 0, or an empty text, because
    // their buffers start out zeroed.
    if (!m_effect)
        return 0;
    try {
        // The dispatcher needs no null test, as Load refuses a record without one.
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    } catch (...) {
        Report(("opcode " + std::to_string(opcode)).c_str());
        return 0;
    }
}

void VstPluginHost::Report(const char* what)
{
    kv::MessageSink::Show(Say(kMsgCallFailed, m_path, what).c_str(), nullptr, MB_OK);
}

VstInt32 VstPluginHost::Flags() const
{
    return m_effect ? m_effect->flags : 0;
}

VstInt32 VstPluginHost::UniqueId() const
{
    return m_effect ? m_effect->uniqueID : 0;
}

VstInt32 VstPluginHost::NumPrograms() const
{
    // Load has checked this count, but the field belongs to the plug-in, which can change it
    // later. It is clamped on each read, as in NumParams.
    return m_effect ? std::clamp(m_effect->numPrograms, 0, kMaxPrograms) : 0;
}

VstInt32 VstPluginHost::NumParams() const
{
    return m_effect ? std::clamp(m_effect->numParams, 0, kMaxParams) : 0;
}

VstInt32 VstPluginHost::InitialDelay() const
{
    return m_effect ? std::max(m_effect->initialDelay, 0) : 0;
}

void VstPluginHost::Open()
{
    // Sends effOpen once per load, however often it is called; Unload makes it possible again.
    if (m_effect && !m_opened) {
        Dispatch(effOpen);
        m_opened = true;
    }
}

void VstPluginHost::SetSampleRate(float rate)
{
    // Both copies are stored before the call, so a plug-in that asks for the rate or the time
    // while handling it gets the new value. The rate travels in `opt`, the block size below in
    // `value`.
    m_sampleRate = rate;
    m_time.sampleRate = rate;
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void VstPluginHost::SetBlockSize(VstInt32 frames)
{
    m_blockSize = frames;
    Dispatch(effSetBlockSize, 0, frames);
}

void VstPluginHost::Resume()
{
    if (!m_effect)
        return;
    Dispatch(effMainsChanged, 0, 1);
    // Unload uses this flag to decide whether a Suspend is due. Unlike Open, a repeated Resume is
    // sent again.
    m_resumed = true;
}

void VstPluginHost::Suspend()
{
    if (!m_effect)
        return;
    Dispatch(effMainsChanged, 0, 0);
    m_resumed = false;
}

std::string VstPluginHost::Text(VstInt32 opcode, VstInt32 index, VstIntPtr* result)
{
    char buffer[kTextBuffer] = {};
    VstIntPtr answer = Dispatch(opcode, index, 0, buffer);
    // The last byte is forced to zero, so the conversion to a string ends inside the buffer even
    // if the plug-in filled all of it.
    buffer[sizeof buffer - 1] = 0;
    if (result)
        *result = answer;
    return buffer;
}

std::string VstPluginHost::EffectName()
{
    VstIntPtr answer = 0;
    std::string name = Text(effGetEffectName, 0, &answer);
    // The answer decides, not the text: a plug-in that writes a name but returns 0 gets its file
    // name instead. Without an effect the result is empty.
    if (answer != 0 || !m_effect)
        return name;
    size_t slash = m_path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    // Cuts at the first dot, so /plugs/Big.Verb.so gives Big. A name without a dot is kept whole.
    return file.substr(0, file.find('.'));
}

std::string VstPluginHost::VendorString()
{
    return Text(effGetVendorString);
}

std::string VstPluginHost::ProductString()
{
    return Text(effGetProductString);
}

VstInt32 VstPluginHost::VendorVersion()
{
    return (VstInt32)Dispatch(effGetVendorVersion);
}

VstInt32 VstPluginHost::VstVersion()
{
    return (VstInt32)Dispatch(effGetVstVersion);
}

VstInt32 VstPluginHost::PlugCategory()
{
    return (VstInt32)Dispatch(effGetPlugCategory);
}

VstInt32 VstPluginHost::CanDo(const std::string& text)
{
    char buffer[kCanDoBuffer] = {};
    // One byte less than the zeroed buffer is copied, which leaves a terminator after a cut text.
    // The plug-in gets this copy because the dispatcher takes a writable pointer.
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    return (VstInt32)Dispatch(effCanDo, 0, 0, buffer);
}

VstInt32 VstPluginHost::GetProgram()
{
    return (VstInt32)Dispatch(effGetProgram);
}

bool VstPluginHost::SetProgram(VstInt32 program)
{
    // NumPrograms is 0 without an effect, so the range test refuses that case as well.
    if (program < 0 || program >= NumPrograms())
        return false;
    Dispatch(effSetProgram, 0, program);
    return true;
}

std::string VstPluginHost::GetProgramName()
{
    return Text(effGetProgramName);
}

void VstPluginHost::SetProgramName(const std::string& name)
{
    // Plug-ins copy from the host's text without a bound; give them the interface's length.
    char buffer[kTextBuffer] = {};
    // The cut counts bytes, not characters; the zeroed buffer supplies the terminator.
    std::strncpy(buffer, name.c_str(), kVstMaxProgNameLen - 1);
    Dispatch(effSetProgramName, 0, 0, buffer);
}

bool VstPluginHost::GetProgramNameIndexed(VstInt32 program, std::string& name)
{
    name.clear();
    if (program < 0 || program >= NumPrograms())
        return false;
    char buffer[kTextBuffer] = {};
    VstIntPtr answer = Dispatch(effGetProgramNameIndexed, program, -1, buffer);
    buffer[sizeof buffer - 1] = 0;
    name = buffer;
    // `name` holds whatever the plug-in wrote even when this is false, so callers should go by the
    // return value.
    return answer != 0;
}

bool VstPluginHost::ParamInRange(VstInt32 index) const
{
    return index >= 0 && index < NumParams();
}

float VstPluginHost::GetParameter(VstInt32 index)
{
    // The range test must come first: it fails when no effect is loaded, and so guards the use of
    // m_effect after it.
    if (!ParamInRange(index) || !m_effect->getParameter)
        return 0.f;
    try {
        return m_effect->getParameter(m_effect, index);
    } catch (...) {
        Report("getParameter");
        return 0.f;
    }
}

void VstPluginHost::SetParameter(VstInt32 index, float value)
{
    if (!ParamInRange(index) || !m_effect->setParameter)
        return;
    try {
        // The value goes on as given, without clamping. This call does not pass through Dispatch,
        // hence its own try block.
        m_effect->setParameter(m_effect, index, value);
    } catch (...) {
        Report("setParameter");
    }
}

std::string VstPluginHost::GetParamName(VstInt32 index)
{
    return ParamInRange(index) ? Text(effGetParamName, index) : std::string();
}

std::string VstPluginHost::GetParamLabel(VstInt32 index)
{
    return ParamInRange(index) ? Text(effGetParamLabel, index) : std::string();
}

std::string VstPluginHost::GetParamDisplay(VstInt32 index)
{
    return ParamInRange(index) ? Text(effGetParamDisplay, index) : std::string();
}

bool VstPluginHost::CanBeAutomated(VstInt32 index)
{
    return ParamInRange(index) && Dispatch(effCanBeAutomated, index) != 0;
}

bool VstPluginHost::GetChunk(bool program, std::vector<unsigned char>& data)
{
    data.clear();
    void* chunk = nullptr;
    VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &chunk);
    // The limit is 64 MiB (67,108,864 bytes), inclusive. `data` is already empty, so a refused
    // chunk leaves nothing of an earlier one.
    if (size <= 0 || size > kMaxChunkBytes || !chunk)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(chunk);
    // The chunk's memory belongs to the plug-in, so its bytes are copied out before any further
    // call can change them.
    data.assign(bytes, bytes + size);
    return true;
}

VstIntPtr VstPluginHost::SetChunk(bool program, const std::vector<unsigned char>& data)
{
    if (data.empty() || (VstIntPtr)data.size() > kMaxChunkBytes)
        return 0;
    // The plug-in takes a writable pointer: it gets a copy of its own.
    std::vector<unsigned char> copy(data);
    // The copy lives only until this call returns.
    return Dispatch(effSetChunk, program ? 1 : 0, (VstIntPtr)copy.size(), copy.data());
}

bool VstPluginHost::EditOpen(void* window)
{
    if (!HasFlag(effFlagsHasEditor))
        return false;
    Dispatch(effEditOpen, 0, 0, window);
    // Set whatever the plug-in answers, so Unload sends the matching effEditClose.
    m_editorOpen = true;
    return true;
}

void VstPluginHost::EditClose()
{
    if (!m_editorOpen)
        return;
    Dispatch(effEditClose);
    m_editorOpen = false;
}

void VstPluginHost::EditIdle()
{
    Dispatch(effEditIdle);
}

void VstPluginHost::EditTop()
{
    Dispatch(effEditTop);
}

bool VstPluginHost::EditGetRect(ERect& rect)
{
    ERect* answer = nullptr;
    Dispatch(effEditGetRect, 0, 0, &answer);
    // The plug-in answers with a pointer to its own rectangle. One without area, such as left 0
    // and right 0, counts as no size, and `rect` is then left as it was.
    if (!answer || answer->right <= answer->left || answer->bottom <= answer->top)
        return false;
    rect = *answer;
    return true;
}

VstIntPtr VstPluginHost::ProcessEvents(VstEvents* events)
{
    return events ? Dispatch(effProcessEvents, 0, 0, events) : 0;
}

void VstPluginHost::Process(float** inputs, float** outputs, VstInt32 frames)
{
    if (!m_effect || frames <= 0)
        return;
    // A null array is refused only where the plug-in has channels of that kind; a synth with 0
    // inputs may be given null inputs.
    if ((!inputs && m_numInputs > 0) || (!outputs && m_numOutputs > 0))
        return;
    // Plug-ins without inputs or outputs still get channel arrays, never null.
    float* none[1] = {nullptr};
    if (!inputs)
        inputs = none;
    if (!outputs)
        outputs = none;
    // Chosen outside the try block so that the handler can name the call that failed. Both the
    // flag and the function pointer are required.
    const bool replacing = HasFlag(effFlagsCanReplacing) && m_effect->processReplacing;
    try {
        if (replacing) {
            m_effect->processReplacing(m_effect, inputs, outputs, frames);
            return;
        }
        // `process` adds to what the buffers hold, so without this the previous contents would be
        // mixed into the new block. If the plug-in has no `process` either, the result is silence.
        for (VstInt32 c = 0; c < m_numOutputs; ++c)
            if (outputs[c])
                std::fill(outputs[c], outputs[c] + frames, 0.f);
        if (m_effect->process)
            m_effect->process(m_effect, inputs, outputs, frames);
    } catch (...) {
        Report(replacing ? "processReplacing" : "process");
    }
}

}  // namespace kv
