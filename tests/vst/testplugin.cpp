// A tiny synth plug-in for the host tests: a sine per note, MIDI echo and automation back to the
// host, and the host's tempo shown as a parameter. Build variants (KV_TESTPLUGIN_*) give the
// older entry name, no entry, an entry giving nothing, a bad record, an entry that throws, an
// accumulating process only, and an editor that makes its window on an X connection of its own,
// as real plug-ins do.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include "platform/vst/audioeffectx.h"
#if defined(KV_TESTPLUGIN_EDITOR)
#include <X11/Xlib.h>
#endif

namespace {

constexpr VstInt32 kNumPrograms = 2;
constexpr VstInt32 kNumParams = 3;
enum { kGain, kVelocity, kTempo };

const char* const kProgramNames[kNumPrograms] = {"Soft", "Loud"};

// What the editor was asked, for the host tests; window: the editor's own X window, once made.
struct EditorCalls
{
    int opens, closes, idles, tops;
    void* parent;
    unsigned long window;
} g_editorCalls = {};

#if defined(KV_TESTPLUGIN_EDITOR)
// An editor of 320 x 200 pixels that counts the host's calls. As plug-ins do, it opens a display
// connection of its own and makes its window there, a child of the window the host hands it,
// with no error handler of its own: a parent that is not on the server yet is Xlib's default
// error, which ends the process. Its idle serves its connection and asks the host for idle once
// more, as editors do that want to be redrawn.
class CountingEditor : public AEffEditor
{
public:
    explicit CountingEditor(AudioEffect* effect) : AEffEditor(effect) {}
    ~CountingEditor() override { CloseWindow(); }
    bool getRect(ERect** rect) override
    {
        *rect = &m_rect;
        return true;
    }
    bool open(void* ptr) override
    {
        ++g_editorCalls.opens;
        g_editorCalls.parent = ptr;
        g_editorCalls.window = 0;
        m_display = XOpenDisplay(nullptr);
        if (m_display && ptr) {
            const Window parent = Window(reinterpret_cast<uintptr_t>(ptr));
            Colormap colours = XCreateColormap(m_display, parent, DefaultVisual(m_display, DefaultScreen(m_display)),
                                               AllocNone);
            XSetWindowAttributes a{};
            a.colormap = colours;
            a.background_pixel = 0x3366CC;
            m_window = XCreateWindow(m_display, parent, 0, 0, 320, 200, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWColormap | CWBackPixel, &a);
            XMapWindow(m_display, m_window);
            XSync(m_display, False);
            XWindowAttributes seen;
            if (XGetWindowAttributes(m_display, m_window, &seen))
                g_editorCalls.window = m_window;
        }
        AEffEditor::open(ptr);
        return true;
    }
    void close() override
    {
        ++g_editorCalls.closes;
        CloseWindow();
        AEffEditor::close();
    }
    void idle() override
    {
        ++g_editorCalls.idles;
        // As an editor whose dialog is up: the idle call does not come back while it is.
        if (std::getenv("KV_TESTPLUGIN_IDLE_HOLDS"))
            for (;;)
                pause();
        while (m_display && XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
        }
        effect->masterIdle();
    }
    void top() override { ++g_editorCalls.tops; }

private:
    void CloseWindow()
    {
        if (!m_display)
            return;
        if (m_window)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
        m_window = 0;
    }

    ERect m_rect = {0, 0, 200, 320};
    Display* m_display = nullptr;
    Window m_window = 0;
};
#endif
const float kProgramGain[kNumPrograms] = {0.25f, 0.5f};

class TestTone : public AudioEffectX
{
public:
    explicit TestTone(audioMasterCallback host) : AudioEffectX(host, kNumPrograms, kNumParams)
    {
        setUniqueID(VstFourCC('K', 'v', 'T', 't'));
        setNumInputs(0);
        setNumOutputs(2);
        isSynth();
#if defined(KV_TESTPLUGIN_EDITOR)
        setEditor(new CountingEditor(this));
#endif
#if !defined(KV_TESTPLUGIN_ACCUMULATE)
        canProcessReplacing();
#endif
        setProgram(0);
    }

    void setProgram(VstInt32 program) override
    {
        curProgram = program;
        m_gain = kProgramGain[program];
    }
    void getProgramName(char* name) override { std::strcpy(name, kProgramNames[curProgram]); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override
    {
        if (index < 0 || index >= kNumPrograms)
            return false;
        std::strcpy(text, kProgramNames[index]);
        return true;
    }

    void setParameter(VstInt32 index, float value) override
    {
        if (index == kGain)
            m_gain = value;
        else if (index == kVelocity)
            m_velocity = value;
    }
    float getParameter(VstInt32 index) override
    {
        return index == kGain ? m_gain : index == kVelocity ? m_velocity : m_tempo / 1000.f;
    }
    void getParameterName(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == kGain ? "Gain" : index == kVelocity ? "Velocity" : "Tempo");
    }
    void getParameterDisplay(VstInt32 index, char* text) override
    {
        // A value too long for the host's field is cut short there.
        if (std::snprintf(text, kVstMaxParamStrLen, "%g", index == kTempo ? m_tempo : getParameter(index)) < 0)
            text[0] = '\0';
    }
    void getParameterLabel(VstInt32 index, char* text) override
    {
        std::strcpy(text, index == kTempo ? "bpm" : "");
    }
    bool canParameterBeAutomated(VstInt32 index) override { return index != kTempo; }

    bool getEffectName(char* name) override { return std::strcpy(name, "Test Tone"), true; }
    bool getProductString(char* text) override { return std::strcpy(text, "KV Test Tone"), true; }
    bool getVendorString(char* text) override { return std::strcpy(text, "Korvalumen"), true; }
    VstInt32 getVendorVersion() override { return 1001; }
    VstPlugCategory getPlugCategory() override { return kPlugCategSynth; }
    VstInt32 canDo(char* text) override
    {
        if (!text)
            return -1;
        for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                "sendVstMidiEvent", "receiveVstTimeInfo"})
            if (std::strcmp(text, yes) == 0)
                return 1;
        return -1;
    }

    // Starts or stops the tone at the event's frame; each note on is echoed an octave up and its
    // velocity reported as an automated parameter.
    VstInt32 processEvents(VstEvents* events) override
    {
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            if (events->events[i]->type != kVstMidiType || m_pending >= kMaxPending)
                continue;
            m_queue[m_pending++] = *reinterpret_cast<VstMidiEvent*>(events->events[i]);
        }
        return 1;
    }

    void processReplacing(float**, float** outputs, VstInt32 frames) override
    {
        Render(outputs, frames, false);
    }
    // The older form adds to what the outputs hold.
    void process(float**, float** outputs, VstInt32 frames) override
    {
        Render(outputs, frames, true);
    }

private:
    void Render(float** outputs, VstInt32 frames, bool add)
    {
        if (VstTimeInfo* time = getTimeInfo(kVstTempoValid))
            if (time->flags & kVstTempoValid)
                m_tempo = (float)time->tempo;
        VstInt32 next = 0;
        for (VstInt32 f = 0; f < frames; ++f) {
            while (next < m_pending && m_queue[next].deltaFrames <= f)
                Apply(m_queue[next++]);
            float s = 0.f;
            if (m_note >= 0) {
                s = m_gain * m_level * std::sin(m_phase);
                m_phase += 2.f * 3.14159265f * m_frequency / getSampleRate();
                if (m_phase > 2.f * 3.14159265f)
                    m_phase -= 2.f * 3.14159265f;
            }
            outputs[0][f] = add ? outputs[0][f] + s : s;
            outputs[1][f] = add ? outputs[1][f] + s : s;
        }
        while (next < m_pending)
            Apply(m_queue[next++]);
        m_pending = 0;
    }

    void Apply(const VstMidiEvent& e)
    {
        int status = e.midiData[0] & 0xF0, note = e.midiData[1] & 0x7F, vel = e.midiData[2] & 0x7F;
        if (status == 0x90 && vel > 0) {
            m_note = note;
            m_level = vel / 127.f;
            m_frequency = 440.f * std::pow(2.f, (note - 69) / 12.f);
            m_phase = 0.f;
            VstMidiEvent echo = e;
            echo.midiData[1] = (char)(note + 12 <= 127 ? note + 12 : note);
            VstEvents block{};
            block.numEvents = 1;
            block.events[0] = reinterpret_cast<VstEvent*>(&echo);
            sendVstEventsToHost(&block);
            setParameterAutomated(kVelocity, m_level);
        } else if ((status == 0x80 || status == 0x90) && note == m_note) {
            m_note = -1;
        }
    }

    static constexpr VstInt32 kMaxPending = 256;
    VstMidiEvent m_queue[kMaxPending];
    VstInt32 m_pending = 0;
    float m_gain = 0.25f, m_velocity = 0.f, m_tempo = 0.f;
    int m_note = -1;
    float m_level = 0.f, m_frequency = 0.f, m_phase = 0.f;
};

// The host's sample rate as the entry's own thread and another thread were told it.
VstIntPtr g_entryRateOwnThread = -1, g_entryRateOtherThread = -1;

#if !defined(KV_TESTPLUGIN_BAD_MAGIC)
AEffect* CreateEffect(audioMasterCallback host)
{
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0)
        return nullptr;
    g_entryRateOwnThread = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.f);
    std::thread other([host] {
        g_entryRateOtherThread = host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0.f);
    });
    other.join();
#if defined(KV_TESTPLUGIN_NO_EFFECT)
    return nullptr;
#elif defined(KV_TESTPLUGIN_THROWS)
    throw std::runtime_error("no effect today");
#else
    return (new TestTone(host))->getAeffect();
#endif
}
#else
// A record that is not a VST 2.x effect; it is never called.
AEffect g_notAnEffect = {};

AEffect* CreateEffect(audioMasterCallback)
{
    g_notAnEffect.magic = VstFourCC('V', 's', 't', 'Q');
    return &g_notAnEffect;
}
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) void TestPluginEditorCalls(int* calls,
                                                                             void** parent)
{
    calls[4] = int(g_editorCalls.window);
    calls[0] = g_editorCalls.opens;
    calls[1] = g_editorCalls.closes;
    calls[2] = g_editorCalls.idles;
    calls[3] = g_editorCalls.tops;
    *parent = g_editorCalls.parent;
}

extern "C" __attribute__((visibility("default"))) void TestPluginEntryRates(VstIntPtr* own,
                                                                            VstIntPtr* other)
{
    *own = g_entryRateOwnThread;
    *other = g_entryRateOtherThread;
}

#if defined(KV_TESTPLUGIN_NO_ENTRY)
// Exports no entry at all; CreateEffect is kept so the build sees it used.
extern "C" __attribute__((visibility("default"))) void* TestPluginNotAnEntry()
{
    return reinterpret_cast<void*>(&CreateEffect);
}
#elif defined(KV_TESTPLUGIN_ENTRY_MAIN)
// The name older hosts look for; g++ refuses a function called main that does not return int.
extern "C" __attribute__((visibility("default"))) AEffect* TestPluginMain(audioMasterCallback host)
    __asm__("main");
extern "C" AEffect* TestPluginMain(audioMasterCallback host)
{
    return CreateEffect(host);
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    return CreateEffect(host);
}
#endif
