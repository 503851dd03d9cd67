// A design in an engine, with the environment's devices behind it: null audio drivers with
// their clock off (the test pumps buffer switches), null MIDI ports, and a tap on the driver
// host's process callback that feeds the inputs and keeps the outputs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/SelectorBase.h"
#include "engine/InstBase.h"
#include "engine/Synth.h"
#include "platform/asio/nulldriver.h"

namespace devtest {

class Design {
public:
    Design();
    ~Design();
    // A component of the type, made by the factory, in the root module.
    CInstBase* Add(short typeId, int x = 2, int y = 2);
    template <class T>
    T* Add(short typeId, int x = 2, int y = 2) {
        T* t = dynamic_cast<T*>(Add(typeId, x, y));
        EXPECT_NE(t, nullptr) << "type " << typeId;
        return t;
    }
    // A component made by the test itself (a subclass), placed in the root module.
    void Place(CInstBase* comp);
    // A value component (Float, Int) holding the text as its value.
    CInstBase* Value(short typeId, const char* text);
    void Link(CInstBase* from, int out, CInstBase* to, int in);

    CSynth synth;
    CInstCustom* root;
};

// Float(pitch) -> Pitch to Freq -> Sine -> x gain -> inputs 0 and 1 of out: a sine at the
// pitch (a MIDI key; 81 is 880 Hz) whatever the engine's rate.
void SineInto(Design& d, CInstBase* out, const char* pitch, const char* gain);
// The index of the list's item of that text, or -1.
int ItemNamed(CInstSelectorBase* list, const std::string& text);

// Installs a null driver of the shape under the name; its index in the driver list.
int InstallNullDriver(const std::string& name, const NullAsioConfig& config);
NullAsioConfig PumpedDriver(long inputs = 2, long outputs = 2, double rate = 44100.0, long frames = 256);

// The driver host's process callback replaced by one that lets the test write the float
// inputs, then runs the engine's callback and keeps every output sample.
struct Tap {
    static void Install();  // after CAsioHost started
    static void Clear();
    static std::function<void(float** inputs, int channels, int frames, long long first)> feed;
    static std::vector<std::vector<float>> outputs;  // per channel, every frame since Clear
    static long long frames;                         // frames processed since Clear
    static int lastCounter;                          // the sample counter of the last pass
};

// Rising zero crossings of the samples, from..to.
int RisingCrossings(const std::vector<float>& samples, size_t from = 0, size_t to = size_t(-1));
float Peak(const std::vector<float>& samples, size_t from = 0);

// Whether the message sink recorded a text containing part.
bool Said(const std::string& part);

}  // namespace devtest
