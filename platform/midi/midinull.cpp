// The null MIDI back-end.
#include "platform/midi/midinull.h"

#include <map>
#include <mutex>
#include "platform/midi/midi_p.h"

namespace midi {
namespace detail {
namespace {

// Simulates MIDI devices with lists of names, a table of open inputs and a record of what was
// sent. Opening an input files its sink under the device's index, NullInject passes bytes to that
// sink, and destroying the port removes it again. Sent messages are kept per output index until
// they are cleared. One mutex guards all of this state.
std::mutex g_lock;
std::vector<std::string> g_inputs, g_outputs;
std::map<size_t, InputSink*> g_open;  // input index -> sink of the device that has it open
std::map<size_t, std::vector<std::vector<uint8_t>>> g_sent;

class NullInPort : public InPort {
public:
    explicit NullInPort(size_t index) : m_index(index) {}
    ~NullInPort() override {
        // NullInject holds the same lock while it delivers, so no delivery is running or can begin
        // once this destructor returns. InputState::Close relies on that.
        std::lock_guard<std::mutex> hold(g_lock);
        g_open.erase(m_index);
    }
    // Starting and stopping is left to the sink's own flag, so NullInject returns true for an open
    // device that is not recording, although the bytes are dropped.
    void Start() override {}
    void Stop() override {}

private:
    size_t m_index;
};

class NullOutPort : public OutPort {
public:
    explicit NullOutPort(size_t index) : m_index(index) {}
    bool Send(const uint8_t* bytes, uint32_t size, uint32_t) override {
        std::lock_guard<std::mutex> hold(g_lock);
        // Stores a copy of the bytes; the stamp is not kept.
        g_sent[m_index].emplace_back(bytes, bytes + size);
        return true;
    }

private:
    size_t m_index;
};

// The caller holds g_lock, which must not be taken a second time here.
bool Openable(const std::vector<std::string>& names, size_t index, std::string* error) {
    if (index >= names.size()) {
        *error = "the device is gone";
        return false;
    }
    if (!names[index].empty() && names[index][0] == '#') {
        *error = "the device is busy";
        return false;
    }
    return true;
}

class NullMidi : public Backend {
public:
    unsigned Kind() const override { return kBackendNull; }
    std::vector<std::string> Inputs() override {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_inputs;
    }
    std::vector<std::string> Outputs() override {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_outputs;
    }
    InPort* OpenInput(size_t index, InputSink* sink, std::string* error) override {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!Openable(g_inputs, index, error)) return nullptr;
        // An input has room for one sink, hence this check. Outputs lack it: several ports on one
        // output add to the same record.
        if (g_open.count(index)) {
            *error = "the device is already open";
            return nullptr;
        }
        g_open[index] = sink;
        return new NullInPort(index);
    }
    OutPort* OpenOutput(size_t index, std::string* error) override {
        std::lock_guard<std::mutex> hold(g_lock);
        return Openable(g_outputs, index, error) ? new NullOutPort(index) : nullptr;
    }
};

}  // namespace

Backend& NullBackend() {
    static NullMidi backend;  // no thread of its own: it goes with the library
    return backend;
}

}  // namespace detail

void SetNullDevices(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    std::lock_guard<std::mutex> hold(detail::g_lock);
    // Ports already open keep their index and sink, and recorded messages stay.
    detail::g_inputs = inputs;
    detail::g_outputs = outputs;
}

bool NullInject(size_t input, const std::vector<uint8_t>& bytes, uint32_t stamp) {
    std::lock_guard<std::mutex> hold(detail::g_lock);
    auto it = detail::g_open.find(input);
    if (it == detail::g_open.end()) return false;
    // Called under the lock, which works because InputState only queues here. A sink that ran its
    // receiver directly would deadlock when that receiver sent to a null output.
    it->second->Deliver(bytes.data(), uint32_t(bytes.size()), stamp);
    return true;
}

std::vector<std::vector<uint8_t>> NullSent(size_t output) {
    std::lock_guard<std::mutex> hold(detail::g_lock);
    // Returns a copy; an output nothing was sent to gives an empty list.
    return detail::g_sent[output];
}

void NullClearSent() {
    std::lock_guard<std::mutex> hold(detail::g_lock);
    detail::g_sent.clear();
}

}  // namespace midi
