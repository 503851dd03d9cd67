// ASIO In: outputs that follow the driver's input channels, the rings, the generated code and
// the compile protocol.
#include "components/io/drivers/AsioIn.h"

#include <algorithm>
#include <cstring>
#include "catalogue/PinSymbol.h"
#include "codegen/AssCode.h"
#include "codegen/CodeSpace.h"
#include "codegen/CompiledCode.h"
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AudioOutputs.h"
#include "components/io/drivers/DeviceLists.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "platform/win/msgsink.h"

namespace {

const short kAsioInType = 158;
// LoadData throws on a stored count outside 0 to 32. This keeps the pin loop bounded and lets the
// output index fit in a BYTE.
const int kMaxSavedOutputs = 32;

CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

// The generated text carries addresses as 32-bit decimal numbers. The position and frame fields
// and the ring storage must therefore stay where they are for as long as the code is used.
int Address(const void* p) { return int(reinterpret_cast<intptr_t>(p)); }

// A variable counts as a pin by its name prefix alone, so a local variable of the code text must
// not begin with "in" or "out".
bool IsPinVar(const CString& name) { return name.Left(2) == "in" || name.Left(3) == "out"; }

// Has to give the same names as the "out%d" operands BuildCode writes, because R2L_AllocateOffsets
// binds storage by this name.
CString OutName(int k) {
    CString name;
    name.Format("out%d", k);
    return name;
}

}  // namespace

CInstASIOIn::CInstASIOIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSelectorBase(synth, parent, symbol, x, y),
      m_rings(size_t(kRings), std::vector<float>(size_t(kRingFrames), 0.0f)) {
    m_bLinkSelected = 0;
    m_colItemLight = 0xff8080ff;
    m_colItemDark = 0xff000080;
    // Without a synth the component keeps no code and claims nothing; the destructor skips Release
    // on the same condition.
    if (!m_pSynth) return;
    RefreshItems();
    BuildCode();
    // Comes last because claiming can select a driver, which rebuilds the outputs and the code.
    Claim();
}

CInstASIOIn::~CInstASIOIn() {
    // Runs before the rings are destroyed, since a processing pass may still be copying into them.
    if (m_pSynth) Release();
    delete m_pCode;
    for (CConnOut* out : m_spares) delete out;
}

CString* CInstASIOIn::GetName(CString* result) { return Put(result, "ASIO In"); }

CString* CInstASIOIn::GetDescription(CString* result) {
    return Put(result, "Allows you to use input data from any ASIO device connected to your PC");
}

CString* CInstASIOIn::GetEmptyText(CString* result) { return Put(result, "<no devices>"); }

void CInstASIOIn::Claim() {
    SynthLock lock;
    CInstBase* previous = m_pSynth->m_pAsioIn;
    // The driver is read before this component takes over the synth's slot. If it already holds
    // the slot, -1 leaves its selection alone.
    const int driver = previous != this ? m_pSynth->GetAsioDevice() : -1;
    m_pSynth->m_pAsioIn = this;
    // Runs with the lock held, and RebuildOutputsAndCode takes SynthLock again, so the lock has to
    // allow nesting on one thread.
    if (driver >= 0) SelectDriver(driver);
}

// The driver's callback no longer reaches this component once this returns.
void CInstASIOIn::Release() {
    bool fed;
    {
        SynthLock lock;
        fed = g_pAsioInInst == this;
        if (fed) g_pAsioInInst = nullptr;
        if (m_pSynth->m_pAsioIn == this) m_pSynth->m_pAsioIn = nullptr;
    }
    // The pointer is cleared first, so a later pass can't pick it up, and then the running pass is
    // waited out. The wait is outside the lock: a pass needing that lock could otherwise never
    // finish.
    if (fed) CAsioHost::WaitForProcessing();
}

void CInstASIOIn::RefreshItems() {
    m_items.RemoveAll();
    if (!g_bPluginMode) CAsioHost::GetDriverNames(m_items);
}

void CInstASIOIn::ActivateItem(int n) {
    if (!m_pSynth || n == -1 || RefuseUnknownDevice(this, "ASIO In", n)) return;
    CInstSelectorBase::ActivateItem(n);
    // The driver is started before the rebuild because the rebuild asks the host for its input
    // channels. Recompiling comes last, when the new outputs and code are in place.
    m_pSynth->StartAsio(true);
    RebuildOutputsAndCode();
    m_pSynth->Recompile(1);
}

// Follows a driver chosen elsewhere: unlike ActivateItem, it neither starts audio nor recompiles
// the synth.
void CInstASIOIn::SelectDriver(int driver) {
    SelectItem(driver);
    RebuildOutputsAndCode();
    if (IsModuleShown(this)) RedrawList();
}

void CInstASIOIn::DeactivateItem(int n) {
    if (m_pSynth && n == GetSelectedItem()) m_pSynth->StopAsio(true);
    CInstSelectorBase::DeactivateItem(n);
}

int CInstASIOIn::GetHeightInGrid() {
    // Output k sits at row 2k + 3. With 8 outputs the last is at 17 and the height is at least 19.
    return std::max(2 * GetOutputCount() + 3, CInstSelectorBase::GetHeightInGrid() + 2);
}

void CInstASIOIn::OnRemove() {
    if (m_pSynth && m_pSynth->m_pAsioIn == this) {
        // Input and output share one driver, so audio stops only when ASIO Out has no driver
        // selected either.
        if (SelectedItemOf(m_pSynth->m_pAsioOut) < 0) m_pSynth->StopAsio(false);
        Release();
    }
    CInstSelectorBase::OnRemove();
}

void CInstASIOIn::OnInsert() {
    CInstSelectorBase::OnInsert();
    if (!m_pSynth) return;
    {
        SynthLock lock;
        m_pSynth->m_pAsioIn = this;
    }
    if (m_pSynth->HasAsioDevice()) m_pSynth->StartAsio(false);
}

void CInstASIOIn::AfterLoad() {
    if (GetSelectedItem() >= 0) RebuildOutputsAndCode();
}

void CInstASIOIn::OnOutLinksChanged(int out) {
    CInstSelectorBase::OnOutLinksChanged(out);
    if (GetSelectedItem() >= 0) RebuildOutputsAndCode();
}

// Outputs follow the driver's input channels (at most 16), as ASIO Out's inputs follow its
// output channels; then the code is built for the outputs there are.
void CInstASIOIn::RebuildOutputsAndCode() {
    // Held across both steps, so pins and code change together for other holders of the lock.
    SynthLock lock;
    const int channels = std::min(CAsioHost::GetInputChannelCount(), int(kRings));
    FollowChannels<CConnOut>(
        m_outputs, m_spares, channels,
        [this](int k) { return NewOutputPin(this, int(m_fListWidth), 2 * k + 3, PinCode::Mono); },
        [](int k) { return CAsioHost::GetInputChannelName(k); });
    BuildCode();
}

// Per sample: frame R of every ring into its output, then R advances and wraps to 0 at the
// block's frame count.
void CInstASIOIn::BuildCode() {
    if (!m_pSynth) return;
    // With no outputs yet, as in the constructor, the text is written for two channels.
    const int n = std::min(m_outputs.GetSize() > 0 ? GetOutputCount() : 2, int(kRings));
    const int readPos = Address(&m_nReadPos), frames = Address(&m_nFrames);
    CString text;
    text.AppendFormat("mov eax,%d;\r\n", readPos);
    text += "mov eax,[eax];\r\n";
    // Turns the frame number into a byte offset of 4 bytes per float: frame 3 becomes 12. Each
    // ring's turn saves and restores it around adding the ring's address.
    text += "shl eax,2;\r\n";
    for (int k = 0; k < n; k++) {
        text += "push eax;\r\n";
        text.AppendFormat("add eax,%d;\r\n", Address(m_rings[size_t(k)].data()));
        text += "fld [eax];\r\n";
        text.AppendFormat("fstp out%d[0];\r\n", k);
        text += "pop eax;\r\n";
    }
    text.AppendFormat("mov eax,%d;\r\n", readPos);
    text += "inc [eax];\r\n";
    text.AppendFormat("mov eax,%d;\r\n", frames);
    text += "push ebx;\r\n";
    text += "mov ebx,[eax];\r\n";
    text.AppendFormat("mov eax,%d;\r\n", readPos);
    text += "mov eax,[eax];\r\n";
    // The position is already incremented here. With 512 frames, 511 becomes 512, fails the "less
    // than" test and is set to 0; both paths reach "end" and restore ebx.
    text += "cmp eax,ebx;\r\n";
    text += "jl end;";
    text.AppendFormat("mov eax,%d;\r\n", readPos);
    text += "mov [eax],0;\r\n";
    text += "end:";
    text += "pop ebx;\r\n";
    m_sCode = text;
    delete m_pCode;
    m_pCode = nullptr;
    bool ok = false;
    m_pCode = CompileAssemblerText(m_sCode, this, 0, &ok);
    if (!ok) AfxMessageBox("CInstASIOIn::BuildCode> the input code could not be compiled");
    // Forgetting the ids makes the next compile calls handle the new code even if they carry an id
    // seen before.
    m_lastAllocId = -1;
    std::fill(std::begin(m_lastStageId), std::end(m_lastStageId), -1);
    m_lastInitId = -1;
}

void CInstASIOIn::ReceiveInput(float** inputs, int channels, int frames) {
    // A block of 5000 frames is cut to 4096. The same number becomes the wrap point, so reading
    // stays inside the rings.
    const int n = std::min(frames, int(kRingFrames));
    if (!inputs || n <= 0) return;
    m_nFrames = n;
    m_nReadPos = 0;
    const int count = std::min(channels, int(kRings));
    // A null channel leaves its ring with the previous block's samples, as do rings beyond the
    // channel count.
    for (int k = 0; k < count; k++)
        if (inputs[k]) std::memcpy(m_rings[size_t(k)].data(), inputs[k], sizeof(float) * size_t(n));
}

// ---- compile protocol ----

void CInstASIOIn::R2L_AllocateOffsets(int id, int* cursor, int) {
    // The call may come once per output with the same id; space is reserved only the first time.
    if (id == m_lastAllocId) return;
    m_lastAllocId = id;
    m_outOffsets.assign(size_t(GetOutputCount()), 0);
    // Each output takes 16 bytes, four float lanes. From cursor 64, two outputs get 64 and 80, and
    // the other variables start at 96.
    for (int k = 0; k < GetOutputCount(); k++) {
        if (m_pCode) m_pCode->BindVar(OutName(k), *cursor);
        m_outOffsets[size_t(k)] = *cursor;
        *cursor += 16;
    }
    if (!m_pCode) return;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        if (IsPinVar(var->GetName())) continue;
        m_pCode->BindVar(var->GetName(), *cursor);
        *cursor += var->GetDataSize();
    }
}

void CInstASIOIn::R2L_Compile(int id, void*, int stage, BYTE* code, int* position, int) {
    if (stage < 0 || stage > 3 || m_lastStageId[stage] == id) return;
    m_lastStageId[stage] = id;
    // Stage 0 emits nothing here; stages 1 to 3 append their compiled bytes when there are some.
    if (stage == 0 || !m_pCode || m_pCode->GetLength(stage) <= 0) return;
    EmitCode(code, position, m_pCode->GetBuffer(stage), m_pCode->GetLength(stage));
}

void CInstASIOIn::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // Lanes are initialised separately, so the same id passes again with another lane.
    if (id == m_lastInitId && lane == m_lastInitLane) return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    if (!m_pCode || !process || !process->GetData() || lane < 0 || lane > 3) return;
    for (int i = 0; i < m_pCode->GetVarCount(); i++) {
        CVar* var = m_pCode->GetVar(i);
        // Only "in" names are skipped, so output variables are initialised too, unlike in
        // R2L_AllocateOffsets.
        if (var->GetName().Left(2) == "in") continue;
        const long long at = var->GetStorage();
        // Skips variables without storage or whose storage would run past the end of the process
        // data.
        if (at < 0 || at + var->GetDataSize() > process->GetDataSize()) continue;
        // Lanes lie 4 bytes apart: lane 2 of a variable at 64 is written at 72.
        var->InitValue(process->GetData() + at + 4 * lane);
    }
}

int CInstASIOIn::R2L_GetOffset(int out) {
    return out >= 0 && size_t(out) < m_outOffsets.size() ? m_outOffsets[size_t(out)] : 0;
}

// ---- the control-panel button ----

bool CInstASIOIn::HitTestEditArea(float x, float y) {
    // Coordinates are relative to the component here, hence the origin 0, 0; OnMouse tests against
    // m_x and m_y instead.
    return CInstSelectorBase::HitTestEditArea(x, y) || DriverPanelButton(this, 0, 0, 1.0f).Contains(x, y);
}

void CInstASIOIn::OnMouse(CMouseEvent* event) {
    // Without a selected driver the button does nothing of its own and the event goes to the base
    // class.
    if (event && event->m_code == 0 && GetSelectedItem() >= 0 &&
        DriverPanelButton(this, m_x, m_y, 1.0f).Contains(event->m_x, event->m_y)) {
        CAsioHost::ShowControlPanel();
        return;
    }
    CInstSelectorBase::OnMouse(event);
}

void CInstASIOIn::DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) {
    CInstSelectorBase::DrawContents(g, px, py, zoom);
    if (g && zoom > 0) DrawDriverPanelButton(g, DriverPanelButton(this, px, py, zoom), zoom, GetSelectedItem() >= 0);
}

// ---- stored fields ----

void CInstASIOIn::LoadData(CArchive& ar, short version) {
    CInstSelectorBase::LoadData(ar, version);
    int outputs = 0;
    ar >> outputs;
    if (outputs < 0 || outputs > kMaxSavedOutputs) AfxThrowArchiveException(CArchiveException::badIndex);
    // Only adds what is missing, so outputs that already exist are kept and count towards the
    // stored number.
    while (GetOutputCount() < outputs) {
        const int k = GetOutputCount();
        auto* out = NewOutputPin(this, int(m_fListWidth), 2 * k + 3, PinCode::Mono);
        out->m_index = BYTE(k);
        m_outputs.Add(out);
    }
}

void CInstASIOIn::SaveData(CArchive& ar) {
    CInstSelectorBase::SaveData(ar);
    // Must stay an int written after the base data, the order in which LoadData reads it.
    ar << GetOutputCount();
}

namespace {
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new CInstASIOIn(synth, parent, symbol, x, y);
}
// The constructor of the static object registers the class during static initialisation, before
// any explicit call.
struct Registrar {
    Registrar() { RegisterComponentClass(kAsioInType, &Create); }
} g_registrar;
}  // namespace
