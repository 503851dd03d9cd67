// MIDI In and MIDI Out.
#include "components/io/drivers/MidiPorts.h"

#include "components/io/drivers/DeviceLists.h"
#include "components/io/drivers/MidiDevices.h"
#include "engine/ConnOut.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "platform/midi/midi.h"
#include "platform/win/msgsink.h"

namespace {

// The type codes go to the component factory at the end of the file. kTable is the bound for
// device numbers in the engine's per-port tables: 0 to 99.
const short kMidiInType = 144, kMidiOutType = 330;
const int kTable = CMidiDeviceManager::kMaxDevices;

// Fills the caller's string and hands the same pointer back, so a getter can do both in one
// return.
CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

// Lists the devices of a kind; a device whose description cannot be read is listed under the
// kit's error text and marked in failed.
template <class Device, class Caps, class Failure>
void ListDevices(CStringArray& items, CByteArray& failed) {
    // Each device adds one item and one flag, readable or not, so positions keep matching device
    // numbers. Items are appended to what the list holds already: behind "PC Keyboard", device 0
    // becomes item 1.
    const UINT count = Device::GetNumDevs();
    failed.RemoveAll();
    failed.SetSize(int(count));
    for (UINT k = 0; k < count; k++) {
        try {
            Caps caps;
            Device::GetDevCaps(k, caps);
            // The last byte is forced to zero so that Add stops inside the array even when a
            // driver's name fills it.
            caps.szPname[sizeof caps.szPname - 1] = 0;
            items.Add(caps.szPname);
            failed[int(k)] = 0;
        } catch (const Failure& e) {
            items.Add(e.what());
            failed[int(k)] = 1;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- shared

CInstMidiPortList::CInstMidiPortList(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSelectorBase(synth, parent, symbol, x, y) {
    // Several ports can be selected at once.
    m_bSingleSelect = 0;
}

CString* CInstMidiPortList::GetEmptyText(CString* result) { return Put(result, "<no devices>"); }

// Every selected item is selected again, which opens its port again.
void CInstMidiPortList::ReopenSelected() {
    // The flag is cleared first so that ToggleItem takes the item as unselected and activates it;
    // with the flag still set it would switch the item off. A port that does not open now stays
    // unselected, because ActivateItem returns before it reaches the base class.
    for (int n = 0; n < m_selFlags.GetSize(); n++) {
        if (m_selFlags[n] != 1) continue;
        m_selFlags[n] = 0;
        ToggleItem(n);
    }
}

// Out-of-range numbers answer false. That covers the empty m_failed of a list that was filled
// without an engine or in plug-in mode.
bool CInstMidiPortList::IsDescriptionMissing(int device) const {
    return device >= 0 && device < m_failed.GetSize() && m_failed[device] != 0;
}

// ---------------------------------------------------------------- MIDI In

CInstMIDIIn::CInstMIDIIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMidiPortList(synth, parent, symbol, x, y) {
    RefreshItems();
}

CInstMIDIIn::~CInstMIDIIn() {
    // The engine's tables hold plain pointers to this component, so they are cleared before it
    // goes. After OnRemove this finds nothing left to clear.
    if (m_pSynth) Unregister();
}

CString* CInstMIDIIn::GetName(CString* result) { return Put(result, "MIDI In"); }

CString* CInstMIDIIn::GetDescription(CString* result) {
    return Put(result,
               "Allows you to select and use input from an external MIDI device. You can also use the keyboard on "
               "your PC");
}

void CInstMIDIIn::RefreshItems() {
    m_items.RemoveAll();
    // The keyboard takes item 0 and shifts the ports by one: item 3 is device 2. The methods below
    // convert with n - 1.
    m_items.Add("PC Keyboard");
    if (m_pSynth && !g_bPluginMode)
        ListDevices<midi::CMIDIInDevice, midi::MIDIINCAPS, midi::CMIDIInException>(m_items, m_failed);
}

// Each early return skips the base call at the end, so a port that is refused or does not open is
// not selected. The port is opened before the engine lock is taken; the lock covers just the table
// entry.
void CInstMIDIIn::ActivateItem(int n) {
    if (m_pSynth && n >= 0) {
        if (n == 0) {
            SynthLock lock;
            m_pSynth->m_pMidiIn = this;
        } else if (RefuseUnknownDevice(this, "MIDI In", n)) {
            return;
        } else {
            if (!CMidiDeviceManager::OpenInput(m_pSynth, n - 1)) return;
            SynthLock lock;
            m_pSynth->m_midiInByDevice[n - 1] = this;
        }
    }
    CInstSelectorBase::ActivateItem(n);
}

// Clears an entry if it still points to this component, so another component's registration for
// the same port survives. The port itself stays open here; closing is up to CMidiDeviceManager.
void CInstMIDIIn::DeactivateItem(int n) {
    CInstSelectorBase::DeactivateItem(n);
    if (!m_pSynth) return;
    SynthLock lock;
    if (n == 0 && m_pSynth->m_pMidiIn == this) m_pSynth->m_pMidiIn = nullptr;
    if (n >= 1 && n - 1 < kTable && m_pSynth->m_midiInByDevice[n - 1] == this)
        m_pSynth->m_midiInByDevice[n - 1] = nullptr;
}

// A port counts as taken when any component holds its entry, this one included. Item 3, for
// example, looks at entry 2 and then at the flag for device 2.
bool CInstMIDIIn::IsItemUnavailable(int n) {
    if (!m_pSynth) return false;
    if (n == 0) return m_pSynth->m_pMidiIn != nullptr || m_pSynth->m_pXMidiIn != nullptr;
    const int device = n - 1;
    if (device >= 0 && device < kTable && m_pSynth->m_midiInByDevice[device]) return true;
    return IsDescriptionMissing(device);
}

// The engine's entries that point to this component: the PC keyboard and every selected port.
void CInstMIDIIn::Unregister() {
    // Needs an engine: both callers test m_pSynth first.
    SynthLock lock;
    if (m_pSynth->m_pMidiIn == this) m_pSynth->m_pMidiIn = nullptr;
    for (int d = 0; d < kTable; d++)
        if (m_pSynth->m_midiInByDevice[d] == this) m_pSynth->m_midiInByDevice[d] = nullptr;
}

void CInstMIDIIn::OnRemove() {
    // Unregister leaves m_selFlags alone; OnInsert goes by those flags when it registers the
    // component again.
    if (m_pSynth) Unregister();
    CInstSelectorBase::OnRemove();
}

void CInstMIDIIn::OnInsert() {
    CInstSelectorBase::OnInsert();
    ReopenSelected();
}

// Without an output pin the message is dropped.
void CInstMIDIIn::ReceiveMidi(int status, int channel, int data1, int data2) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_MidiEvent(NextId(), short(status), short(channel), short(data1), short(data2));
}

// ---------------------------------------------------------------- MIDI Out

CInstMIDIOut::CInstMIDIOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstMidiPortList(synth, parent, symbol, x, y) {
    RefreshItems();
}

CInstMIDIOut::~CInstMIDIOut() {
    if (m_pSynth) Unregister();
}

CString* CInstMIDIOut::GetName(CString* result) { return Put(result, "MIDI Out"); }

CString* CInstMIDIOut::GetDescription(CString* result) {
    return Put(result, "Allows you to send MIDI data to an external MIDI device");
}

void CInstMIDIOut::RefreshItems() {
    m_items.RemoveAll();
    if (m_pSynth && !g_bPluginMode)
        ListDevices<midi::CMIDIOutDevice, midi::MIDIOUTCAPS, midi::CMIDIOutException>(m_items, m_failed);
}

// The selection changes under the engine mutex: messages from an input thread read it.
void CInstMIDIOut::ActivateItem(int n) {
    if (m_pSynth && n >= 0) {
        if (RefuseUnknownDevice(this, "MIDI Out", n)) return;
        if (!CMidiDeviceManager::OpenOutput(m_pSynth, n)) return;
    }
    // The port is open by now. The table entry and the selection change under one lock, so an
    // input thread sees both or neither.
    SynthLock lock;
    if (m_pSynth && n >= 0) m_pSynth->m_midiOutByDevice[n] = this;
    CInstSelectorBase::ActivateItem(n);
}

void CInstMIDIOut::DeactivateItem(int n) {
    // The lock comes before the base call, unlike in MIDI In, because L2R_MidiEvent walks
    // m_selFlags while a message is handled.
    SynthLock lock;
    CInstSelectorBase::DeactivateItem(n);
    if (!m_pSynth) return;
    if (n >= 0 && n < kTable && m_pSynth->m_midiOutByDevice[n] == this) m_pSynth->m_midiOutByDevice[n] = nullptr;
}

// There is no keyboard item here, so item n is device n.
bool CInstMIDIOut::IsItemUnavailable(int n) {
    if (!m_pSynth) return false;
    if (n >= 0 && n < kTable && m_pSynth->m_midiOutByDevice[n]) return true;
    return IsDescriptionMissing(n);
}

void CInstMIDIOut::Unregister() {
    SynthLock lock;
    for (int d = 0; d < kTable; d++)
        if (m_pSynth->m_midiOutByDevice[d] == this) m_pSynth->m_midiOutByDevice[d] = nullptr;
}

void CInstMIDIOut::OnRemove() {
    if (m_pSynth) Unregister();
    CInstSelectorBase::OnRemove();
}

void CInstMIDIOut::OnInsert() {
    CInstSelectorBase::OnInsert();
    ReopenSelected();
}

// The mask keeps the channel within 0 to 15: 1 becomes 0, 16 becomes 15, and an out-of-range 17
// wraps to 0. The result of a send is ignored, so one port that fails does not keep the message
// from the others.
void CInstMIDIOut::L2R_MidiEvent(int, short status, short channel, short data1, short data2, int) {
    for (int n = 0; n < m_selFlags.GetSize() && n < kTable; n++)
        if (m_selFlags[n] == 1) CMidiDeviceManager::SendShortMessage(n, status, (channel - 1) & 0x0F, data1, data2);
}

// ---------------------------------------------------------------- registration

namespace {
// One factory function per class, all with the signature that RegisterComponentClass takes.
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}
// The constructor of the global object registers both classes during static initialisation, so no
// other code has to call it.
struct Registrar {
    Registrar() {
        RegisterComponentClass(kMidiInType, &Create<CInstMIDIIn>);
        RegisterComponentClass(kMidiOutType, &Create<CInstMIDIOut>);
    }
} g_registrar;
}  // namespace
