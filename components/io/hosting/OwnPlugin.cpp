// The "Korvalumen plugin" component: loading a plug-in file of the environment's own kind, its
// pins, triggers and frames, the box in the schematic and the stored record.
#include "components/io/hosting/OwnPlugin.h"

#include <dlfcn.h>
#include <algorithm>

#include "catalogue/PinSymbol.h"
#include "components/io/hosting/HostingSupport.h"
#include "components/io/hosting/OwnPluginFile.h"
#include "components/io/hosting/VstDialogs.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/EditorWindow.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "platform/vst/vsthost.h"
#include "platform/win/msgsink.h"

namespace {
const int kTemplateCode = PinCode::Template;
// Form of the data stored behind the caption.
const BYTE kRecordForm = 1;

// A pin type code the catalogue has a symbol for; anything else stands as a Template pin.
int UsableCode(int code) { return code >= 1 && code <= PinCode::Count ? code : kTemplateCode; }

// Counts come from a plug-in object or a stored record, so they are held between 0 and kMaxPins
// before pins are made from them.
int Clamped(int count) { return std::min(std::max(count, 0), int(CInstKorvalumenPlugin::kMaxPins)); }

// Grid row of the n-th pin on a side.
int PinRow(int n) { return 2 * n + 3; }
}  // namespace

CInstKorvalumenPlugin::CInstKorvalumenPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFrameBase(synth, parent, symbol, x, y)
{
}

CInstKorvalumenPlugin::~CInstKorvalumenPlugin()
{
    {
        SynthLock lock;  // no frame callback runs into the object while it goes
        // The frame callbacks test these two members, so once the lock is released they leave the
        // object alone.
        m_pObject = nullptr;
        m_bLoaded = 0;
    }
    // The file object was built with a pointer to the host record, so it goes first and the record
    // after it.
    m_pOwnFile.reset();
    m_pHostRecord.reset();
}

CString* CInstKorvalumenPlugin::GetName(CString* result)
{
    *result = "Korvalumen plugin";
    return result;
}

// ---- loading ----

bool CInstKorvalumenPlugin::Fail(const char* format, const CString& argument)
{
    // The format may hold one %s at most; without one the argument is ignored. The answer is false
    // in each case, so LoadPlugin can report and leave in one statement.
    CString text;
    text.Format(format, argument.GetString());
    AfxMessageBox(text, MB_OK);
    return false;
}

// Everything is built in local variables and moved into the component at the end, so a load that
// fails leaves the component as it was. Two kinds of file end up as the same CKVPluginObject
// interface: the environment's own format, read by COwnPluginFile, and a shared library whose
// entry returns the object. A component that has a plug-in refuses a second one.
bool CInstKorvalumenPlugin::LoadPlugin(const CString& fileName)
{
    if (m_bLoaded) return false;
    CString path;
    if (!ResolvePluginFile(GetOwnPluginFolder(), fileName, path)) return false;

    // The object is given this record's address while it loads. The record lives on the heap, so
    // moving the unique_ptr into the member later does not change that address.
    auto record = std::make_unique<PluginHostRecord>();
    record->getOutputOffset = &CInstKorvalumenPlugin::HostGetOutputOffset;
    record->getInputAddress = &CInstKorvalumenPlugin::HostGetInputAddress;
    record->component = this;

    CKVPluginObject* object = nullptr;
    std::unique_ptr<COwnPluginFile> ownFile;
    void* library = nullptr;
    if (COwnPluginFile::IsOwnPluginFile(path)) {
        ownFile = std::make_unique<COwnPluginFile>(record.get());
        CString error;
        // Without an engine the file is loaded for 44100 Hz.
        if (!ownFile->Load(path, m_pSynth ? m_pSynth->GetSampleRate() : 44100.0, &error)) {
            AfxMessageBox(error, MB_OK);
            return Fail("error loading %s", path);
        }
        // For this kind the object is the file object itself: ownFile owns it and m_pObject just
        // points to it.
        object = ownFile.get();
    } else {
        std::string why;
        // The file is checked before dlopen, because dlopen already runs the library's
        // initialisers.
        if (!kv::CheckLibraryFile(path.GetString(), why)) return Fail("error loading %s", path + ": " + why.c_str());
        // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load and
        // not a later call. RTLD_LOCAL keeps its symbols, "main" among them, from serving
        // libraries loaded afterwards.
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library) return Fail("error loading %s", path);
        KVPluginEntry entry = reinterpret_cast<KVPluginEntry>(dlsym(library, "main"));
        if (!entry) {
            dlclose(library);
            return Fail("error trying to find plugin's main", CString());
        }
        // An entry that throws is handled like one that returns null: the library is closed and
        // the load fails.
        try {
            object = entry(record.get());
        } catch (...) {
            object = nullptr;
        }
        if (!object) {
            dlclose(library);
            return Fail("error loading %s", path);
        }
    }

    {
        // Under the lock no frame callback meets a half-built pin list. CreatePins reads
        // m_pObject, so the object is set before it, and m_bLoaded comes last.
        SynthLock lock;
        m_pHostRecord = std::move(record);
        m_pOwnFile = std::move(ownFile);
        m_pObject = object;
        m_hLibrary = library;
        m_sFileName = fileName;
        CreatePins();
        m_bLoaded = 1;
    }
    // CreatePins set the values to 0; pins kept from a stored design may have links, so their
    // values are fetched now.
    for (int i = 0; i < GetInputCount(); i++) ReadInputValue(i, NextId());
    if (m_pSynth) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
    return true;
}

// Pins that exist already (the placeholders of a stored design) are kept with their links and
// take the object's kind and label; surplus ones go.
void CInstKorvalumenPlugin::CreatePins()
{
    if (!m_pObject) return;
    int inputs = 0, outputs = 0;
    try {
        // If the object throws here, a count not yet read stays 0 and the loops below remove the
        // pins of that side.
        inputs = Clamped(m_pObject->GetInputCount());
        outputs = Clamped(m_pObject->GetOutputCount());
    } catch (...) {
    }
    // A null name from the object becomes an empty label.
    auto label = [](const char* text) { return CString(text ? text : ""); };
    for (int i = 0; i < inputs; i++) {
        int code = kTemplateCode;
        CString name;
        // Each pin has its own try, so one failing answer does not stop the others. If the code
        // throws, the pin is an unnamed Template pin; if just the name throws, it keeps its code.
        try {
            code = UsableCode(m_pObject->GetInputPinCode(i));
            name = label(m_pObject->GetInputName(i));
        } catch (...) {
        }
        CConnIn* in = i < GetInputCount() ? GetInput(i) : nullptr;
        if (!in) {
            in = new CConnIn(this, 0, PinRow(i), code);
            m_inputs.Add(in);
        }
        in->m_y = PinRow(i);
        in->m_code = code;
        in->m_pPin = g_inPinSymbols[code];
        in->m_sName = name;
        in->m_index = BYTE(i);
    }
    // Surplus pins go from the end, so the indexes of the others stay right: with 5 stored pins
    // and 3 wanted, pin 4 goes and then pin 3. The pin is deleted before its array entry, which is
    // how it is found.
    while (GetInputCount() > inputs) {
        delete GetInput(GetInputCount() - 1);
        m_inputs.RemoveAt(GetInputCount() - 1);
    }
    for (int k = 0; k < outputs; k++) {
        int code = kTemplateCode;
        CString name;
        try {
            code = UsableCode(m_pObject->GetOutputPinCode(k));
            name = label(m_pObject->GetOutputName(k));
        } catch (...) {
        }
        CConnOut* out = k < GetOutputCount() ? GetOutput(k) : nullptr;
        if (!out) {
            out = new CConnOut(this, int(m_fBoxWidth) + 2, PinRow(k), code);
            m_outputs.Add(out);
        }
        // A pin that was kept is moved as well: outputs stand two grid units past the box width,
        // cut to a whole number.
        out->m_x = int(m_fBoxWidth) + 2;
        out->m_y = PinRow(k);
        out->m_code = code;
        out->m_pPin = g_outPinSymbols[code];
        out->m_sName = name;
        out->m_index = BYTE(k);
    }
    while (GetOutputCount() > outputs) {
        delete GetOutput(GetOutputCount() - 1);
        m_outputs.RemoveAt(GetOutputCount() - 1);
    }
    // HostGetInputAddress hands out addresses inside this vector, so its size must not change
    // while the plug-in may hold one. It is set here and nowhere else, and LoadPlugin does not run
    // this again once a plug-in is loaded.
    m_inputValues.assign(size_t(inputs), 0.0f);
}

// Adds Template pins up to the stored counts so that the design's links still find their ends.
// Pins that exist are left alone: with 2 present and 4 stored, pins 2 and 3 are added.
void CInstKorvalumenPlugin::MakePlaceholders(int inputs, int outputs)
{
    for (int i = GetInputCount(); i < Clamped(inputs); i++) {
        CConnIn* in = new CConnIn(this, 0, PinRow(i), kTemplateCode);
        in->m_pPin = g_inPinSymbols[kTemplateCode];
        in->m_index = BYTE(i);
        m_inputs.Add(in);
    }
    for (int k = GetOutputCount(); k < Clamped(outputs); k++) {
        CConnOut* out = new CConnOut(this, int(m_fBoxWidth) + 2, PinRow(k), kTemplateCode);
        out->m_pPin = g_outPinSymbols[kTemplateCode];
        out->m_index = BYTE(k);
        m_outputs.Add(out);
    }
}

// ---- the schematic ----

void CInstKorvalumenPlugin::OnMouse(CMouseEvent* event)
{
    // Once a plug-in is loaded, a click no longer opens the chooser.
    if (!event || event->m_code != 0 || m_bLoaded) return;
    CEditorWindow* editor = m_pSynth ? m_pSynth->m_pEditorWnd : nullptr;
    CDlgVstSelect chooser(editor ? editor->GetWindow() : nullptr);
    CStringArray names;
    // The folder is read at each opening, so files added since then show up.
    ListPluginFiles(GetOwnPluginFolder(), names);
    chooser.SetItems(names);
    // The result can be ignored because LoadPlugin has reported a failure itself.
    if (chooser.DoModal() == IDOK && !chooser.m_sSelected.IsEmpty()) LoadPlugin(chooser.m_sSelected);
}

bool CInstKorvalumenPlugin::HitTestEditArea(float x, float y)
{
    // The edit area is the empty box, edges included: with a width of 10, x runs from 1 to 11.
    // After loading there is none.
    if (m_bLoaded) return false;
    return x >= 1 && x <= m_fBoxWidth + 1 && y >= 1 && y <= m_fBoxHeight + 1;
}

void CInstKorvalumenPlugin::Draw(Gdiplus::Graphics* g, float zoom, void*, void*)
{
    if (!g) return;
    if (!m_bLoaded) DrawEmptyBox(g, this, m_fBoxWidth, m_fBoxHeight, zoom, "<browse>");
    DrawConnectors(g, zoom);
}

void CInstKorvalumenPlugin::GetBounds(int* x, int* y, int* w, int* h, float zoom)
{
    GetBoxBounds(this, m_fBoxWidth, m_fBoxHeight, zoom, x, y, w, h);
}

// ---- triggers and values ----

void CInstKorvalumenPlugin::ReadInputValue(int input, int id)
{
    // The value list gets its size in CreatePins, so placeholder pins of a plug-in that did not
    // load stop here.
    if (input < 0 || input >= GetInputCount() || input >= int(m_inputValues.size())) return;
    CConnIn* in = GetInput(input);
    // Stream pins have no stored value; HostGetInputAddress points into the frame data for them.
    if (in->IsStreamPin()) return;
    m_inputValues[size_t(input)] = in->GetLinkCount() > 0 ? in->R2L_GetFloat(id) : 0.0f;
}

void CInstKorvalumenPlugin::L2R_TriggerId(int id, int inIndex)
{
    // The new value is stored before the object hears of the trigger, so it reads the current one
    // through its input address. Exceptions end here and do not unwind into the component that
    // sent the trigger.
    const int input = ConnIndex(inIndex);
    ReadInputValue(input, id);
    if (!m_pObject) return;
    try {
        m_pObject->Trigger(id, int16_t(input));
    } catch (...) {
    }
}

// After the last link of a pin is gone, this sets its value back to 0.
void CInstKorvalumenPlugin::OnInLinksChanged(int inIndex) { ReadInputValue(ConnIndex(inIndex), NextId()); }

void CInstKorvalumenPlugin::AfterLoad()
{
    // A pin without a link reads as 0 while its record loads, so the inputs are read again here.
    for (int i = 0; i < GetInputCount(); i++) ReadInputValue(i, NextId());
}

// ---- frames ----

void CInstKorvalumenPlugin::OnFrameBlock()
{
    BYTE* data = g_pFrameData;
    if (!m_bLoaded || !m_pObject || !data) return;
    // The mask has one int32 for each of the four lanes. With {1, 0, 1, 0} the object processes
    // lanes 0 and 2.
    const int32_t* active = reinterpret_cast<const int32_t*>(data + kActiveMaskOffset);
    for (int lane = 0; lane < 4; lane++)
        if (active[lane] != 0) m_pObject->Process(data, kFrameLength, lane);
}

void CInstKorvalumenPlugin::OnAllocateFrames(int* cursor)
{
    if (!m_bLoaded || !m_pObject || !cursor) return;
    try {
        // The object gets the engine's own cursor, not a copy, so a change it makes is seen by the
        // caller.
        m_pObject->FramesAllocated(reinterpret_cast<int32_t*>(cursor));
    } catch (...) {
    }
}

void CInstKorvalumenPlugin::OnInitFrames(BYTE* data, int lane)
{
    if (!m_bLoaded || !m_pObject) return;
    try {
        m_pObject->FramesInitialised(data, lane);
    } catch (...) {
    }
}

int32_t CInstKorvalumenPlugin::HostGetOutputOffset(void* component, int32_t output)
{
    // The pointer is the one LoadPlugin put into the record, taken from this same class, so the
    // cast gives back the component.
    auto* self = static_cast<CInstKorvalumenPlugin*>(component);
    if (!self || output < 0 || output >= self->m_outOffsets.GetSize()) return 0;
    return self->m_outOffsets.GetAt(output);
}

float* CInstKorvalumenPlugin::HostGetInputAddress(void* component, int32_t input)
{
    auto* self = static_cast<CInstKorvalumenPlugin*>(component);
    if (!self || input < 0 || input >= self->GetInputCount()) return nullptr;
    CConnIn* in = self->GetInput(input);
    // Null tells the object that nothing is connected, for value pins and stream pins alike.
    if (in->GetLinkCount() == 0) return nullptr;
    if (!in->IsStreamPin())
        return input < int(self->m_inputValues.size()) ? &self->m_inputValues[size_t(input)] : nullptr;
    // A stream input: its value in the data block being processed (the main one outside a frame).
    BYTE* data = g_pFrameData;
    if (!data && self->m_pSynth)
        if (CSoundProcess* process = self->m_pSynth->GetMainSoundProcess()) data = process->GetData();
    // The address belongs to the current data block, so it holds no longer than that block does. A
    // negative offset gives null.
    const int offset = in->R2L_GetOffset();
    return data && offset >= 0 ? reinterpret_cast<float*>(data + offset) : nullptr;
}

// ---- the stored record ----

void CInstKorvalumenPlugin::Save(CArchive& ar)
{
    // m_sFileName is also set for a plug-in that could not be loaded, so saving such a design
    // keeps its name and pin counts.
    if (m_sFileName.IsEmpty()) {
        CInstFrameBase::Save(ar);
        return;
    }
    const CString caption = m_caption;
    const BYTE inputs = BYTE(std::min(GetInputCount(), 255)), outputs = BYTE(std::min(GetOutputCount(), 255));
    // The base class writes m_caption, so the data rides behind it for the length of the call. The
    // real caption is put back on both ways out; otherwise the tag and data would stay in it after
    // a failed save.
    m_caption = JoinRecordData(caption, WriteRecordData([&](CArchive& data) {
                                   data << kRecordForm << m_sFileName << inputs << outputs;
                               }));
    try {
        CInstFrameBase::Save(ar);
    } catch (...) {
        m_caption = caption;
        throw;
    }
    m_caption = caption;
}

void CInstKorvalumenPlugin::LoadData(CArchive& ar, short version)
{
    // The base class fills m_caption, so it has to run before the caption is split.
    CInstFrameBase::LoadData(ar, version);
    std::vector<BYTE> data;
    // No tagged data means a component saved without a plug-in; it stays empty and nothing is
    // reported.
    if (!SplitRecordData(m_caption, data)) return;
    BYTE form = 0, inputs = 0, outputs = 0;
    CString name;
    const bool read = ReadRecordData(data, [&](CArchive& record) {
        record >> form >> name >> inputs >> outputs;
        // The exception makes ReadRecordData answer false, so an unknown form ends in the same
        // message as a record that stops early.
        if (form != kRecordForm) AfxThrowArchiveException(CArchiveException::badSchema);
    });
    if (!read) {
        AfxMessageBox("Korvalumen plugin: the stored plug-in name is damaged; the component is empty", MB_OK);
        return;
    }
    // A file that cannot be loaded keeps its name and pins, so the links and the name stay.
    if (!LoadPlugin(name)) {
        // LoadPlugin sets the name on success alone, so it is kept here for the next Save.
        m_sFileName = name;
        MakePlaceholders(inputs, outputs);
    }
}
