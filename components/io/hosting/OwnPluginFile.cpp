// An exported plug-in file run as a plug-in object of the "Korvalumen plugin" component.
#include "components/io/hosting/OwnPluginFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "catalogue/PinSymbol.h"
#include "engine/PluginApp.h"
#include "engine/stream/FrameCallback.h"

namespace {
// Where lane k's buffer starts in a frame area, and the area's size.
int LaneOffset(int lane) { return 16 + 4 * kFrameLength * lane; }

// Clamps to the 0 to 1 range of VST parameters: 1.7 gives 1, -0.2 gives 0. NaN becomes 0 because
// it never equals itself, so ApplyInput would otherwise send it again on each block.
float Normalised(float v) { return std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v)); }
}  // namespace

// Reads only the bundle table, so no plug-in code runs. One entry whose name ends in ".vst" is
// enough; the match is case-sensitive, and a table that cannot be read means false.
bool COwnPluginFile::IsOwnPluginFile(const CString& path)
{
    CPluginApp table;
    if (table.ReadTable(path) != kBundleSuccess) return false;
    for (int i = 0; i < table.GetCount(); i++) {
        const CString& name = table.GetEntry(i).m_name;
        if (name.GetLength() >= 4 && name.Right(4) == ".vst") return true;
    }
    return false;
}

COwnPluginFile::COwnPluginFile(PluginHostRecord* host) : m_pHost(host) {}

COwnPluginFile::~COwnPluginFile() { m_plugin.Unload(); }

bool COwnPluginFile::Load(const CString& path, double sampleRate, CString* error)
{
    std::string why;
    if (m_plugin.Load(path.str(), why) != kv::kVstLoadOk) {
        if (error) *error = why;
        return false;
    }
    // The rate and block size are set before Resume because a VST 2.x plug-in expects them while
    // it is suspended. The counts read below size the tables that Process relies on.
    m_plugin.Open();
    m_plugin.SetSampleRate(float(sampleRate));
    m_plugin.SetBlockSize(kFrameLength);
    m_plugin.Resume();

    m_inputNames.clear();
    for (int i = 0; i < m_plugin.NumParams(); i++) m_inputNames.push_back(m_plugin.GetParamName(i));
    m_outputNames.clear();
    for (int k = 0; k < m_plugin.NumOutputs(); k++) {
        VstPinProperties pin;
        // Zeroed first, so that fields the plug-in leaves unwritten read as empty.
        std::memset(&pin, 0, sizeof pin);
        std::string name;
        if (m_plugin.Dispatch(effGetOutputProperties, k, 0, &pin) != 0) {
            // A plug-in may fill the whole label without a terminator, so the last byte is forced
            // to zero before the label is read as a string.
            pin.label[sizeof pin.label - 1] = 0;
            name = pin.label;
        }
        // Unnamed outputs are numbered from 1: output 0 becomes "Out 1".
        m_outputNames.push_back(name.empty() ? "Out " + std::to_string(k + 1) : name);
    }
    // NaN compares unequal to everything, so the first value of each input reaches its parameter,
    // even when it is 0.
    m_applied.assign(size_t(m_plugin.NumParams()), NAN);
    // One silent block for each audio input: two inputs take 512 floats, with pointers at 0 and
    // 256. m_inPtrs points into this vector, so it must not be resized without rebuilding the
    // pointers.
    m_silence.assign(size_t(std::max(1, m_plugin.NumInputs())) * kFrameLength, 0.0f);
    m_scratch.assign(kFrameLength, 0.0f);
    m_inPtrs.clear();
    for (int k = 0; k < m_plugin.NumInputs(); k++) m_inPtrs.push_back(&m_silence[size_t(k) * kFrameLength]);
    m_outPtrs.assign(size_t(m_plugin.NumOutputs()), nullptr);
    return true;
}

int32_t COwnPluginFile::GetInputCount() { return int32_t(m_inputNames.size()); }
int32_t COwnPluginFile::GetOutputCount() { return int32_t(m_outputNames.size()); }

const char* COwnPluginFile::GetInputName(int32_t input)
{
    return input >= 0 && input < GetInputCount() ? m_inputNames[size_t(input)].c_str() : "";
}

const char* COwnPluginFile::GetOutputName(int32_t output)
{
    return output >= 0 && output < GetOutputCount() ? m_outputNames[size_t(output)].c_str() : "";
}

int32_t COwnPluginFile::GetInputPinCode(int32_t) { return PinCode::Float; }
int32_t COwnPluginFile::GetOutputPinCode(int32_t) { return PinCode::Frame; }

// An input without a value (unlinked) leaves its parameter where the design has it.
void COwnPluginFile::ApplyInput(int input)
{
    float* value = m_pHost && m_pHost->getInputAddress ? m_pHost->getInputAddress(m_pHost->component, input) : nullptr;
    if (!value || input < 0 || input >= int(m_applied.size())) return;
    const float v = Normalised(*value);
    // The comparison uses the clamped value, so an input going from 1.5 to 2 sends nothing new.
    // This keeps the polling in Process from setting unchanged parameters on each block.
    if (v == m_applied[size_t(input)]) return;
    m_applied[size_t(input)] = v;
    m_plugin.SetParameter(input, v);
}

void COwnPluginFile::Trigger(int32_t, int16_t input) { ApplyInput(input); }

// Offset 0 means no such output and gives null. Otherwise, for an area at 1000, lane 2 starts at
// 1000 + 16 + 2048 = 3064 bytes into the data block.
float* COwnPluginFile::LaneBuffer(uint8_t* data, int output, int lane)
{
    const int32_t area = m_pHost && m_pHost->getOutputOffset ? m_pHost->getOutputOffset(m_pHost->component, output) : 0;
    return area > 0 ? reinterpret_cast<float*>(data + area + LaneOffset(lane)) : nullptr;
}

void COwnPluginFile::Process(uint8_t* data, int32_t frames, int32_t lane)
{
    // A frame area holds four lane buffers, so another lane number would address memory outside
    // it.
    if (!data || lane < 0 || lane > 3 || !m_plugin.IsLoaded()) return;
    // The silence, scratch and lane buffers hold 256 frames each, so a larger request is cut to
    // that.
    frames = std::min(std::max(frames, 0), int32_t(kFrameLength));
    if (lane != 0) {
        // The lane is zeroed rather than skipped, since its buffer could still hold older frames.
        for (int k = 0; k < GetOutputCount(); k++)
            if (float* buffer = LaneBuffer(data, k, lane)) std::fill_n(buffer, frames, 0.0f);
        return;
    }
    // Inputs are polled here as well as in Trigger, so a value that changed without a trigger
    // still takes effect from this block on.
    for (int i = 0; i < GetInputCount(); i++) ApplyInput(i);
    for (int k = 0; k < GetOutputCount(); k++) {
        float* buffer = LaneBuffer(data, k, lane);
        // The plug-in needs a writable buffer for each output. Outputs without a frame area share
        // the scratch buffer, whose contents are never read.
        m_outPtrs[size_t(k)] = buffer ? buffer : m_scratch.data();
    }
    m_plugin.Process(m_inPtrs.empty() ? nullptr : m_inPtrs.data(), m_outPtrs.empty() ? nullptr : m_outPtrs.data(),
                     frames);
}
