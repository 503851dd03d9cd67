// The VST plugin component: loading, pins, rings and their code, the block processing, MIDI both
// ways, automation to the companions, the box in the schematic, and the stored record.
#include "components/io/hosting/VstPlugin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "catalogue/DrawHelpers.h"
#include "catalogue/PinSymbol.h"
#include "components/io/hosting/HostingSupport.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/win/msgsink.h"

namespace {
const int kMonoCode = PinCode::Mono;
const int kMidiCode = PinCode::Midi;
const int kTemplateCode = PinCode::Template;

// Box of a component whose editor has been opened: this many grid units wide.
const float kEditorBoxWidth = 10.0f;

// Form of the state stored behind the file name, and how it holds the plug-in's settings.
const BYTE kStateForm = 1;
const BYTE kStateChunk = 1;
const BYTE kStateParameters = 2;

CString* Put(CString* result, const char* text)
{
    *result = text;
    return result;
}

int32_t Address(const void* p) { return int32_t(reinterpret_cast<uintptr_t>(p)); }

double EngineRate(CSynth* synth) { return synth ? synth->GetSampleRate() : 44100.0; }

// Takes the engine lock when no other thread holds it; the recursive lock lets the audio thread
// in again.
class TryEngineLock {
public:
    TryEngineLock() : m_held(g_synthMutex.TryLock()) {}
    ~TryEngineLock()
    {
        if (m_held) g_synthMutex.Unlock();
    }
    bool Held() const { return m_held; }

private:
    bool m_held;
};
}  // namespace

// ---- construction ----

CInstVSTPlugin::CInstVSTPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y)
{
    m_paramInfo.m_value = 1.1f;
    m_paramInfo.m_name = "Test";
    m_paramInfo.m_label = "Hz";
    m_paramInfo.m_display = "2.20";
}

CInstVSTPlugin::~CInstVSTPlugin()
{
    ReleasePlugin();
    // The block loop keeps its list until the next compile: this component leaves it now.
    if (m_pSynth) {
        SynthLock lock;
        auto& list = m_pSynth->m_blockStartInsts;
        list.erase(std::remove(list.begin(), list.end(), static_cast<CInstBase*>(this)), list.end());
    }
}

CString* CInstVSTPlugin::GetName(CString* result) { return Put(result, "VST plugin"); }

CString* CInstVSTPlugin::GetDescription(CString* result)
{
    return Put(result,
               "Hosts a VST plugin. Drag to a schematic then click to get a list of available plugins (plugin DLLs "
               "must be placed in a folder called VST inside your Korvalumen install folder");
}

// The editor window goes first (it closes the plug-in's editor), then the plug-in: suspended,
// closed and its library freed, after its callbacks in progress have ended.
void CInstVSTPlugin::ReleasePlugin()
{
    m_pEditorDlg.reset();
    m_bEditorCreated = 0;
    std::unique_ptr<CVstHostedPlugin> plugin;
    {
        SynthLock lock;
        plugin = std::move(m_pPlugin);
    }
    plugin.reset();
}

// ---- loading ----

bool CInstVSTPlugin::LoadPlugin(const CString& fileName)
{
    CString path;
    if (!ResolvePluginFile(GetVstPluginFolder(), fileName, path)) return false;
    auto plugin = std::make_unique<CVstHostedPlugin>(this);
    CString error;
    if (plugin->Load(path, EngineRate(m_pSynth), kRingLength, &error) != kHostedLoaded) {
        AfxMessageBox(error, MB_OK);
        return false;
    }
    const bool midiIn = plugin->CanReceiveMidi() || plugin->m_bSynth;
    const bool midiOut = plugin->CanSendMidi();
    const int inputs = plugin->m_nInputs, outputs = plugin->m_nOutputs;

    ReleasePlugin();
    {
        SynthLock lock;
        // A routine compiled for an earlier plug-in still writes into its rings: compile again
        // once the new ones are in place.
        const bool compiledBefore = !m_sAsmCode.IsEmpty();
        m_pPlugin = std::move(plugin);
        m_inRings.clear();
        m_outRings.clear();
        for (int k = 0; k < inputs; k++) {
            m_inRings.emplace_back(new float[size_t(m_nRingLength)]);
            std::fill_n(m_inRings.back().get(), m_nRingLength, 0.0f);
        }
        for (int k = 0; k < outputs; k++) {
            m_outRings.emplace_back(new float[size_t(m_nRingLength)]);
            std::fill_n(m_outRings.back().get(), m_nRingLength, 0.0f);
        }
        m_inScratch.clear();
        m_outScratch.clear();
        for (int k = 0; k < inputs; k++) m_inScratch.emplace_back(new float[size_t(m_nRingLength)]);
        for (int k = 0; k < outputs; k++) m_outScratch.emplace_back(new float[size_t(m_nRingLength)]);
        m_inPtrs.assign(size_t(inputs), nullptr);
        m_outPtrs.assign(size_t(outputs), nullptr);
        m_nRingPos = m_nProcessedPos = 0;
        m_nDelay = m_nAnnouncedBlock = 0;
        m_nQueuedMidi = 0;
        MakePins(inputs, outputs, midiIn, midiOut);
        m_sAsmCode = BuildCodeText();
        CompileCode();
        m_sFileName = fileName;
        m_bLoadFailed = 0;
        m_savedState.clear();
        if (compiledBefore && m_pSynth) m_pSynth->Recompile(0);
    }
    OpenEditor();
    if (m_pSynth) m_pSynth->RequestRedraw(nullptr, 0, nullptr, 0);
    return true;
}

void CInstVSTPlugin::ClearPins()
{
    for (int k = 0; k < GetInputCount(); k++) delete GetInput(k);
    m_inputs.RemoveAll();
    for (int k = 0; k < GetOutputCount(); k++) delete GetOutput(k);
    m_outputs.RemoveAll();
    m_nAutomationOut = m_nMidiOut = -1;
}

// Pins stand one row apart from row 1 down: inputs on the left, outputs right of the box.
void CInstVSTPlugin::AddInput(int code)
{
    CConnIn* in = new CConnIn(this, 0, 2 * GetInputCount() + 1, code);
    in->m_pPin = g_inPinSymbols[code];
    in->m_index = BYTE(GetInputCount());
    m_inputs.Add(in);
}

int CInstVSTPlugin::AddOutput(int code)
{
    CConnOut* out = new CConnOut(this, int(m_fBoxWidth) + 2, 2 * GetOutputCount() + 1, code);
    out->m_pPin = g_outPinSymbols[code];
    out->m_index = BYTE(GetOutputCount());
    m_outputs.Add(out);
    return GetOutputCount() - 1;
}

void CInstVSTPlugin::MakePins(int inputs, int outputs, bool midiIn, bool midiOut)
{
    ClearPins();
    for (int k = 0; k < inputs; k++) AddInput(kMonoCode);
    if (midiIn) AddInput(kMidiCode);
    for (int k = 0; k < outputs; k++) AddOutput(kMonoCode);
    m_nMidiOut = midiOut ? AddOutput(kMidiCode) : -1;
    m_nAutomationOut = AddOutput(kTemplateCode);
}

// A plug-in named in a design that cannot be loaded: Template pins at the stored counts keep
// the stored links.
void CInstVSTPlugin::MakePlaceholders(int inputs, int outputs)
{
    ClearPins();
    for (int k = 0; k < inputs; k++) AddInput(kTemplateCode);
    for (int k = 0; k < outputs; k++) AddOutput(kTemplateCode);
}

// Outputs stand right of the box.
void CInstVSTPlugin::PlaceOutputs()
{
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->m_x = int(m_fBoxWidth) + 2;
}

CString CInstVSTPlugin::BuildCodeText() const
{
    const int32_t position = Address(&m_nRingPos);
    CString text;
    text.AppendFormat("mov eax,%d;\r\nmov eax,[eax];\r\nand eax,%d;\r\nshl eax,2;\r\n", position, m_nRingLength - 1);
    for (size_t k = 0; k < m_inRings.size(); k++)
        text.AppendFormat("push eax;\r\nadd eax,%d;\r\nfld in%d[0];\r\nfstp [eax];\r\npop eax;\r\n",
                          Address(m_inRings[k].get()), int(k));
    for (size_t k = 0; k < m_outRings.size(); k++)
        text.AppendFormat("push eax;\r\nadd eax,%d;\r\nfld [eax];\r\nfstp out%d[0];\r\npop eax;\r\n",
                          Address(m_outRings[k].get()), int(k));
    text.AppendFormat("mov eax,%d;\r\ninc [eax];\r\n", position);
    return text;
}

void CInstVSTPlugin::OpenEditor()
{
    if (!m_pPlugin) return;
    if (!m_pEditorDlg) m_pEditorDlg = std::make_unique<CDlgVstGui>(this);
    CEditorWindow* editor = m_pSynth ? m_pSynth->m_pEditorWnd : nullptr;
    if (!editor) {
        // No window shows the design (yet): the box takes the window's proportions, and the
        // picture, of the parameter list, is made when the box is first drawn.
        int width = 0, height = 0;
        if (m_pEditorDlg->m_nEditorWidth == 0 && CDlgVstGui::TemplateSize(width, height)) SizeBox(width, height);
        return;
    }
    if (!m_pEditorDlg->m_hWnd) {
        if (!m_pEditorDlg->Open(editor->GetWindow())) return;
        m_bEditorCreated = 1;
    }
    m_pEditorDlg->ShowWindow(SW_SHOW);
    m_pEditorDlg->CaptureToBitmap();
    if (CWnd* wnd = editor->GetWindow()) wnd->SetFocus();
    const float width = m_fBoxWidth, height = m_fBoxHeight;
    if (m_pEditorDlg->m_nEditorWidth > 0) SizeBox(m_pEditorDlg->m_nEditorWidth, m_pEditorDlg->m_nEditorHeight);
    // The box shows the new picture; a box of another size moves the outputs and their links too.
    if (m_pSynth) m_pSynth->RequestRedraw(width == m_fBoxWidth && height == m_fBoxHeight ? this : nullptr, 0, nullptr, 0);
}

void CInstVSTPlugin::OnPictureChanged()
{
    if (m_pSynth) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
}

void CInstVSTPlugin::SizeBox(int width, int height)
{
    m_fBoxWidth = kEditorBoxWidth;
    m_fBoxHeight = kEditorBoxWidth * float(height) / float(width);
    PlaceOutputs();
}

// ---- the schematic ----

void CInstVSTPlugin::OnMouse(CMouseEvent* event)
{
    if (!event) return;
    if (m_pEditorDlg && m_bMouseForwarding && m_pEditorDlg->m_hWnd) {
        const float height = m_fBoxHeight > 0 ? m_fBoxHeight : 1.0f;
        const int x = int(float(m_pEditorDlg->m_nEditorWidth) * (event->m_x - m_x - 1) * 0.1f);
        const int y = int((event->m_y - m_y - 1) / height * float(m_pEditorDlg->m_nEditorHeight));
        const LPARAM point = MAKELPARAM(WORD(x), WORD(y));
        switch (event->m_code) {
        case 0:
            m_pEditorDlg->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
            OpenEditor();
            m_pEditorDlg->ShowWindow(SW_HIDE);
            if (m_pSynth) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
            break;
        case 1:
            OpenEditor();
            m_pEditorDlg->SendMessage(WM_LBUTTONUP, 0, point);
            m_pEditorDlg->ShowWindow(SW_HIDE);
            if (m_pSynth) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
            break;
        case 3:
            m_pEditorDlg->SendMessage(WM_MOUSEMOVE, 0, point);
            break;
        default:
            break;
        }
        return;
    }
    if (event->m_code != 0) return;
    if (m_bLoadFailed) {
        if (m_pPlugin) {
            m_bLoadFailed = 0;
            return;
        }
        CString path = GetVstPluginFolder() + "/" + m_sFileName;
        CString text;
        text.Format("Failed to load the VST plugin:\n %s\n\nCopy %s to the VST folder and restart KV.",
                    path.GetString(), m_sFileName.GetString());
        AfxMessageBox(text, MB_OK);
        return;
    }
    if (m_pPlugin) {
        OpenEditor();
        return;
    }
    CEditorWindow* editor = m_pSynth ? m_pSynth->m_pEditorWnd : nullptr;
    CDlgVstSelect chooser(editor ? editor->GetWindow() : nullptr);
    CStringArray names;
    ListPluginFiles(GetVstPluginFolder(), names);
    chooser.SetItems(names);
    if (chooser.DoModal() == IDOK && !chooser.m_sSelected.IsEmpty()) LoadPlugin(chooser.m_sSelected);
}

// A loaded plug-in's box: the caption (the component's, else the plug-in's name) on the row
// above, and inside a frame the picture of the plug-in's window.
void CInstVSTPlugin::Draw(Gdiplus::Graphics* g, float zoom, void*, void*)
{
    using namespace Gdiplus;
    if (!g) return;
    if (!m_pPlugin) {
        DrawEmptyBox(g, this, m_fBoxWidth, m_fBoxHeight, zoom, m_sBoxText);
        DrawConnectors(g, zoom);
        return;
    }
    if (m_pEditorDlg && !m_pEditorDlg->m_pPicture && !m_pEditorDlg->m_hWnd) m_pEditorDlg->CaptureToBitmap();
    Bitmap* picture = m_pEditorDlg ? m_pEditorDlg->m_pPicture.get() : nullptr;
    const RectF box((m_x + 1) * zoom, (m_y + 1) * zoom, m_fBoxWidth * zoom, m_fBoxHeight * zoom);
    SolidBrush fill{Color(0xFFF0F0F0)};
    FillRoundRectBrush(g, &fill, box.X, box.Y, box.Width, box.Height, zoom * 0.5f);
    const float inset = std::max(1.0f, zoom * 0.25f);
    if (picture) g->DrawImage(picture, box.X + inset, box.Y + inset, box.Width - 2 * inset, box.Height - 2 * inset);
    Pen frame(Color(0xFF404040), std::max(1.0f, zoom / 8));
    g->DrawRectangle(&frame, box.X, box.Y, box.Width, box.Height);

    const CString& caption = m_caption.IsEmpty() ? m_pPlugin->m_sName : m_caption;
    FontFamily family(L"Arial");
    Font font(&family, zoom * 0.9f, FontStyleBold, UnitPixel);
    StringFormat format(0, LANG_NEUTRAL);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush ink{Color(0xFF000000)};
    const std::wstring wide = kv::AnsiToWide(caption.GetString(), caption.GetLength());
    g->DrawString(wide.c_str(), INT(wide.size()), &font, RectF(box.X, m_y * zoom, box.Width, zoom), &format, &ink);
    DrawConnectors(g, zoom);
}

bool CInstVSTPlugin::HitTestEditArea(float x, float y)
{
    return x >= 1 && x <= m_fBoxWidth + 1 && y >= 1 && y <= m_fBoxHeight + 1;
}

void CInstVSTPlugin::GetBounds(int* x, int* y, int* w, int* h, float zoom)
{
    GetBoxBounds(this, m_fBoxWidth, m_fBoxHeight, zoom, x, y, w, h);
}

// ---- audio and MIDI ----

void CInstVSTPlugin::R2L_GetProcessInsts(int id, CPtrArray* list, int outIndex)
{
    if (id == m_lastProcessInstsId) return;
    CInstDynBase2::R2L_GetProcessInsts(id, list, outIndex);
    if (list) list->Add(this);
}

// The host's block size as the engine was told it, within the rings; 0 when it was not told.
int CInstVSTPlugin::AnnouncedBlock() const
{
    const int block = m_pSynth ? m_pSynth->m_hostBlockSize : 0;
    return block > 0 ? std::min(block, m_nRingLength) : 0;
}

int CInstVSTPlugin::GetMaxStretch()
{
    const int block = AnnouncedBlock();
    return block > 0 ? block : m_nRingLength;
}

// The delay the next stretches run with.
int CInstVSTPlugin::PlannedDelay() const
{
    if (!m_pPlugin) return 0;
    const int block = AnnouncedBlock();
    return block > 0 && block != m_nAnnouncedBlock ? block : m_nDelay;
}

int CInstVSTPlugin::GetBlockDelay()
{
    if (m_bInDelayWalk || !m_pPlugin) return 0;
    m_bInDelayWalk = true;
    // The hosted plug-ins this one hears, each with its own upstream.
    CPtrArray upstream;
    const int id = NextId();
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_GetProcessInsts(id, &upstream);
    int before = 0;
    for (int i = 0; i < upstream.GetSize(); i++) {
        CInstBase* comp = static_cast<CInstBase*>(upstream.GetAt(i));
        if (comp == this) continue;
        if (CStretchLimit* limit = RoleOf<CStretchLimit>(comp)) before = std::max(before, limit->GetBlockDelay());
    }
    m_bInDelayWalk = false;
    return before + PlannedDelay();
}

// The output rings hold, from the processed position on, the delay's worth of results not yet
// read. A longer delay puts silence before them, a shorter one drops the oldest.
void CInstVSTPlugin::SetDelay(int delay)
{
    delay = std::max(1, std::min(delay, m_nRingLength));
    if (delay == m_nDelay) return;
    const int mask = m_nRingLength - 1, p = m_nProcessedPos, old = m_nDelay;
    for (auto& ring : m_outRings) {
        float* r = ring.get();
        if (delay > old) {
            const int gap = delay - old;
            for (int i = old - 1; i >= 0; i--) r[(p + gap + i) & mask] = r[(p + i) & mask];
            for (int i = 0; i < gap; i++) r[(p + i) & mask] = 0.0f;
        } else {
            const int drop = old - delay;
            for (int i = 0; i < delay; i++) r[(p + i) & mask] = r[(p + drop + i) & mask];
        }
    }
    m_nDelay = delay;
}

// The plug-in processes `frames` input frames from ring index start; its results go the delay
// further on. A stretch that wraps round the rings' end goes through the contiguous copies.
void CInstVSTPlugin::RunPlugin(int start, int frames)
{
    const int mask = m_nRingLength - 1;
    const int out = (start + m_nDelay) & mask;
    const bool inWraps = start + frames > m_nRingLength, outWraps = out + frames > m_nRingLength;
    for (size_t k = 0; k < m_inRings.size(); k++) {
        const float* ring = m_inRings[k].get();
        if (!inWraps) {
            m_inPtrs[k] = m_inRings[k].get() + start;
            continue;
        }
        float* copy = m_inScratch[k].get();
        for (int i = 0; i < frames; i++) copy[i] = ring[(start + i) & mask];
        m_inPtrs[k] = copy;
    }
    for (size_t k = 0; k < m_outRings.size(); k++)
        m_outPtrs[k] = outWraps ? m_outScratch[k].get() : m_outRings[k].get() + out;
    m_pPlugin->Host().Process(m_inPtrs.data(), m_outPtrs.data(), frames);
    if (!outWraps) return;
    for (size_t k = 0; k < m_outRings.size(); k++) {
        float* ring = m_outRings[k].get();
        const float* copy = m_outScratch[k].get();
        for (int i = 0; i < frames; i++) ring[(out + i) & mask] = copy[i];
    }
}

void CInstVSTPlugin::ProcessBlock(int frames)
{
    DeliverPendingReports();
    // The frames the generated code moved since the last call; a stretch longer than the rings
    // keeps its last ring's worth.
    const int mask = m_nRingLength - 1;
    const int written = std::max(0, std::min(m_nRingPos - m_nProcessedPos, m_nRingLength));
    const int end = m_nRingPos & mask;
    const int start = (end - written) & mask;
    m_nRingPos = m_nProcessedPos = end;
    if (!m_pPlugin || !m_pPlugin->m_bLoaded) return;
    SendQueuedMidi();
    auto run = [this](int from, int count) {
        if (m_pPlugin->m_nOutputs > 0) RunPlugin(from, count);
        m_pPlugin->TimeInfo().samplePos += count;
    };
    const bool first = m_nDelay == 0;
    if (written > 0 && !first) run(start, written);
    // The delay for the stretch about to run: the host's block size when it told one, and never
    // shorter than the stretch.
    const int block = AnnouncedBlock();
    int delay = m_nDelay;
    if (block > 0 && block != m_nAnnouncedBlock) {
        m_nAnnouncedBlock = block;
        delay = block;
    }
    SetDelay(std::max(delay, std::min(frames, m_nRingLength)));
    // Before the first stretch the plug-in runs once over the delay's worth of silence, so that
    // MIDI queued before it sounds in it.
    if (first) run((m_nProcessedPos - m_nDelay) & mask, m_nDelay);
}

void CInstVSTPlugin::L2R_MidiEvent(int, short status, short, short data1, short data2, int)
{
    QueueMidiEvent(status, data1, data2);
}

void CInstVSTPlugin::QueueMidiEvent(int status, int data1, int data2)
{
    SynthLock lock;
    if (m_nQueuedMidi >= kMaxQueuedMidi) return;
    VstMidiEvent& e = m_midiEvents[m_nQueuedMidi++];
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = 24;
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
}

void CInstVSTPlugin::SendQueuedMidi()
{
    if (m_nQueuedMidi == 0 || !m_pPlugin) return;
    m_eventList.Set(m_midiEvents, size_t(m_nQueuedMidi));
    m_pPlugin->Host().ProcessEvents(m_eventList.Events());
    m_nQueuedMidi = 0;
}

void CInstVSTPlugin::SampleRateChanged()
{
    if (m_pPlugin) m_pPlugin->SetSampleRate(EngineRate(m_pSynth));
}

// ---- what the plug-in reports ----

void CInstVSTPlugin::OnPluginAutomate(int index, float value)
{
    TakeReport({false, index, value, {0, 0, 0}});
}

// MIDI from the plug-in leaves through the MIDI output, as a link carries it: the status without
// its channel, and the channel from 1 to 16.
void CInstVSTPlugin::OnPluginMidiOut(BYTE byte0, BYTE byte1, BYTE byte2)
{
    TakeReport({true, 0, 0.0f, {byte0, byte1, byte2}});
}

void CInstVSTPlugin::TakeReport(const PluginReport& report)
{
    TryEngineLock lock;
    if (lock.Held()) {
        Deliver(report);
        return;
    }
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pendingReports.push_back(report);
}

void CInstVSTPlugin::Deliver(const PluginReport& report)
{
    if (!report.midi) {
        if (m_nAutomationOut >= 0 && m_nAutomationOut < GetOutputCount())
            GetOutput(m_nAutomationOut)->L2R_SetVstParameter(NextId(), report.index, report.value);
        return;
    }
    if (m_nMidiOut < 0 || m_nMidiOut >= GetOutputCount()) return;
    const BYTE status = report.bytes[0];
    GetOutput(m_nMidiOut)->L2R_MidiEvent(NextId(), short(status & 0xF0), short((status & 0x0F) + 1),
                                         short(report.bytes[1]), short(report.bytes[2]));
}

void CInstVSTPlugin::DeliverPendingReports()
{
    std::vector<PluginReport> pending;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        pending.swap(m_pendingReports);
    }
    for (const PluginReport& report : pending) Deliver(report);
}

// ---- what the companions ask ----

bool CInstVSTPlugin::R2L_GetVstCanDo(int, CString text, int) { return m_pPlugin && m_pPlugin->CanDo(text); }

int CInstVSTPlugin::R2L_GetHostedParamInfo(CVstParamInfo* record, int parameter, int)
{
    if (!m_pPlugin || !m_pPlugin->m_bLoaded) return 0;
    kv::VstPluginHost& host = m_pPlugin->Host();
    if (parameter >= 0 && parameter < host.NumParams()) {
        m_paramInfo.m_name = host.GetParamName(parameter);
        m_paramInfo.m_display = host.GetParamDisplay(parameter);
        m_paramInfo.m_label = host.GetParamLabel(parameter);
        m_paramInfo.m_value = host.GetParameter(parameter);
    } else {
        m_paramInfo.m_name = m_paramInfo.m_display = m_paramInfo.m_label = "Out Of Range";
        m_paramInfo.m_value = 0.0f;
    }
    if (record) *record = m_paramInfo;
    return 1;
}

// ---- the stored record ----
// File name (with the plug-in's state behind it), u8 inputs, u8 outputs (the component's pins,
// so that placeholders keep every stored link).

std::vector<BYTE> CInstVSTPlugin::SaveState()
{
    if (!m_pPlugin || !m_pPlugin->m_bLoaded) return m_savedState;
    kv::VstPluginHost& host = m_pPlugin->Host();
    std::vector<unsigned char> chunk;
    const bool chunked = host.HasFlag(effFlagsProgramChunks) && host.GetChunk(false, chunk);
    return WriteRecordData([&](CArchive& ar) {
        ar << kStateForm << int(host.GetProgram());
        if (chunked) {
            ar << kStateChunk << DWORD(chunk.size());
            ar.Write(chunk.data(), unsigned(chunk.size()));
        } else {
            ar << kStateParameters << int(host.NumParams());
            for (int i = 0; i < host.NumParams(); i++) ar << host.GetParameter(i);
        }
    });
}

bool CInstVSTPlugin::RestoreState(const std::vector<BYTE>& state)
{
    if (!m_pPlugin || !m_pPlugin->m_bLoaded) return false;
    kv::VstPluginHost& host = m_pPlugin->Host();
    BYTE form = 0, kind = 0;
    int program = 0;
    std::vector<unsigned char> chunk;
    std::vector<float> values;
    const bool read = ReadRecordData(state, [&](CArchive& ar) {
        ar >> form >> program >> kind;
        if (form != kStateForm) AfxThrowArchiveException(CArchiveException::badSchema);
        if (kind == kStateChunk) {
            DWORD size = 0;
            ar >> size;
            if (size == 0 || size > ar.BytesLeft() || VstIntPtr(size) > kv::VstPluginHost::kMaxChunkBytes)
                AfxThrowArchiveException(CArchiveException::badIndex);
            chunk.resize(size);
            ar.ReadExact(chunk.data(), size);
        } else if (kind == kStateParameters) {
            int count = 0;
            ar >> count;
            if (count < 0 || ULONGLONG(count) * 4 > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::badIndex);
            values.resize(size_t(count));
            for (float& v : values) ar >> v;
        } else {
            AfxThrowArchiveException(CArchiveException::badSchema);
        }
    });
    if (!read) return false;
    if (kind == kStateChunk) {
        host.SetChunk(false, chunk);
        if (host.GetProgram() != program) host.SetProgram(program);
    } else {
        host.SetProgram(program);
        const int count = std::min(int(values.size()), host.NumParams());
        for (int i = 0; i < count; i++) host.SetParameter(i, values[size_t(i)]);
    }
    return true;
}

void CInstVSTPlugin::SaveData(CArchive& ar)
{
    const std::vector<BYTE> state = SaveState();
    const CString field = state.empty() ? m_sFileName : JoinRecordData(m_sFileName, state);
    ar << field << BYTE(std::min(GetInputCount(), 255)) << BYTE(std::min(GetOutputCount(), 255));
}

void CInstVSTPlugin::LoadData(CArchive& ar, short)
{
    CString field;
    BYTE inputs = 0, outputs = 0;
    ar >> field >> inputs >> outputs;
    std::vector<BYTE> state;
    SplitRecordData(field, state);
    m_sFileName = field;
    if (m_sFileName.IsEmpty()) return;
    if (!LoadPlugin(m_sFileName)) {
        // The name, the links and the state stay for a later save; the first click tells.
        m_bLoadFailed = 1;
        m_savedState = state;
        MakePlaceholders(inputs, outputs);
        return;
    }
    if (!state.empty() && !RestoreState(state)) {
        CString text;
        text.Format("VST plugin %s: its stored settings are damaged; it starts with its own", m_sFileName.GetString());
        AfxMessageBox(text, MB_OK);
    }
}

// ---- VST CanDo ----

CInstVSTCanDo::CInstVSTCanDo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstVSTCanDo::GetName(CString* result) { return Put(result, "VST CanDo"); }

CString* CInstVSTCanDo::GetDescription(CString* result)
{
    return Put(result, "Allows you to investigate the capabilities of a VST plugin");
}

void CInstVSTCanDo::Ask(int id, bool fireAlways)
{
    if (GetInputCount() < 2 || GetOutputCount() < 2) return;
    CString text;
    GetInput(1)->R2L_GetString(&text, id, this);
    const BYTE answer = GetInput(0)->R2L_GetVstCanDo(id, text) ? 1 : 0;
    if (answer == m_bAnswer && !fireAlways) return;
    m_bAnswer = answer;
    GetOutput(1)->L2R_TriggerId(id);
}

void CInstVSTCanDo::L2R_TriggerId(int id, int) { Ask(id, false); }

void CInstVSTCanDo::AfterLoad() { Ask(NextId(), true); }

bool CInstVSTCanDo::R2L_GetBoolean(int, int) { return m_bAnswer != 0; }

// ---- VST Parameter (information) ----

CInstVSTParameterInfo::CInstVSTParameterInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstVSTParameterInfo::GetName(CString* result) { return Put(result, "VST Parameter"); }

CString* CInstVSTParameterInfo::GetDescription(CString* result)
{
    return Put(result, "Allows you to get information about a particular parameter used by a VST");
}

void CInstVSTParameterInfo::L2R_TriggerId(int id, int inIndex)
{
    if (ConnIndex(inIndex) != 1 || GetInputCount() < 2) return;
    CVstParamInfo record;
    if (!GetInput(0)->R2L_GetHostedParamInfo(&record, GetInput(1)->R2L_GetInt(id))) return;
    m_fValue = record.m_value;
    m_sName = record.m_name;
    m_sLabel = record.m_label;
    m_sDisplay = record.m_display;
    for (int k = 0; k < GetOutputCount() && k < 4; k++) GetOutput(k)->L2R_TriggerId(id);
}

void CInstVSTParameterInfo::L2R_SetVstParameter(int id, int index, float value, int)
{
    if (GetInputCount() < 2 || index != GetInput(1)->R2L_GetInt(id)) return;
    m_fValue = value;
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
}

float CInstVSTParameterInfo::R2L_GetFloat(int, int outIndex) { return ConnIndex(outIndex) == 0 ? m_fValue : 0.0f; }

CString* CInstVSTParameterInfo::R2L_GetString(CString* result, int, int outIndex, CInstBase*)
{
    switch (ConnIndex(outIndex)) {
    case 1: *result = m_sName; break;
    case 2: *result = m_sDisplay; break;
    case 3: *result = m_sLabel; break;
    default: result->Empty(); break;
    }
    return result;
}

// ---- VST Parameter Change ----

CInstVSTParameterChange::CInstVSTParameterChange(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstBase(synth, parent, symbol, x, y)
{
}

CString* CInstVSTParameterChange::GetName(CString* result) { return Put(result, "VST Parameter Change"); }

CString* CInstVSTParameterChange::GetDescription(CString* result)
{
    return Put(result, "Shows the index of the parameter that was just changed when interacting with a VST plugin");
}

void CInstVSTParameterChange::L2R_SetVstParameter(int id, int index, float, int)
{
    if (index == m_nLastIndex) return;
    m_nLastIndex = index;
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
}

int CInstVSTParameterChange::R2L_GetInt(int, int) { return m_nLastIndex; }
