// A plug-in file this program exported (the library with its design appended), run as the
// plug-in object of a "Korvalumen plugin" component through the VST 2.x host side: each of its
// parameters is a Float input, each of its audio outputs a Frame output. Its audio inputs hear
// silence and it gets no MIDI: the component's pins carry values and frames only.
#pragma once
#include <string>
#include <vector>

#include "components/io/hosting/OwnPluginAbi.h"
#include "platform/mfc/afx.h"
#include "platform/vst/vsthost.h"

class COwnPluginFile : public CKVPluginObject {
public:
    // Whether the file carries a design appended by the exporter (read without loading it).
    static bool IsOwnPluginFile(const CString& path);

    explicit COwnPluginFile(PluginHostRecord* host);
    ~COwnPluginFile();
    COwnPluginFile(const COwnPluginFile&) = delete;
    COwnPluginFile& operator=(const COwnPluginFile&) = delete;

    // Loads and starts the plug-in at the engine's rate; false with the reason on failure.
    bool Load(const CString& path, double sampleRate, CString* error);
    kv::VstPluginHost& Host() { return m_plugin; }

    int32_t GetInputCount() override;
    int32_t GetOutputCount() override;
    const char* GetInputName(int32_t input) override;
    const char* GetOutputName(int32_t output) override;
    int32_t GetInputPinCode(int32_t input) override;
    int32_t GetOutputPinCode(int32_t output) override;
    // The parameter takes the input's value (0 to 1).
    void Trigger(int32_t requestId, int16_t input) override;
    // Lane 0 runs the plug-in for the frames, after the linked inputs' values were handed to
    // its parameters; the other lanes are silent (the plug-in plays one voice).
    void Process(uint8_t* data, int32_t frames, int32_t lane) override;
    void FramesAllocated(int32_t*) override {}
    void FramesInitialised(uint8_t*, int32_t) override {}

private:
    void ApplyInput(int input);
    float* LaneBuffer(uint8_t* data, int output, int lane);

    PluginHostRecord* m_pHost;
    kv::VstPluginHost m_plugin;
    std::vector<std::string> m_inputNames;
    std::vector<std::string> m_outputNames;
    std::vector<float> m_applied;  // the value each parameter last took from its input
    std::vector<float> m_silence;  // the audio inputs
    std::vector<float> m_scratch;  // outputs without a frame area
    std::vector<float*> m_inPtrs;
    std::vector<float*> m_outPtrs;
};
