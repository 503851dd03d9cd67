// The MIDI device kit: numbered input and output devices over the system's MIDI ports
// (JACK MIDI ports, the ALSA sequencer where the machine has one, and a null back-end for
// tests). An input device hands every message to its receiver on the device's own input
// thread; an output device sends short messages at once or at a time on its clock.
//
// Device numbers: the ports of the JACK server first, then the ALSA sequencer's, then the
// null back-end's, each in the order the system lists them. Input device n is the n-th
// port that sends MIDI (opening it connects a port of ours to it); output device n is the
// n-th port that takes MIDI. Time stamps are milliseconds: for input since recording
// started, for output on the device's clock since it was opened (0 = now).
#pragma once
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include "platform/base/wintypes.h"

namespace midi {

enum : unsigned { kMaxNameLength = 128 };

struct MIDIINCAPS {
    char szPname[kMaxNameLength];
};
struct MIDIOUTCAPS {
    char szPname[kMaxNameLength];
};

class CMIDIInException : public std::exception {
public:
    explicit CMIDIInException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class CMIDIOutException : public std::exception {
public:
    explicit CMIDIOutException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// What an input device calls on its input thread.
class CMIDIReceiver {
public:
    virtual ~CMIDIReceiver() {}
    // A complete system-exclusive message, F0 to F7.
    virtual void OnLongMessage(const BYTE* data, DWORD size, DWORD timeStamp) { (void)data, (void)size, (void)timeStamp; }
    // A channel or system message packed as status | data1 << 8 | data2 << 16.
    virtual void OnMessage(DWORD msg, DWORD timeStamp) = 0;
    // Bytes that make no message: a data byte without a status, a cut message.
    virtual void OnError(DWORD msg, DWORD timeStamp) { (void)msg, (void)timeStamp; }
    // A system-exclusive message that was cut or did not fit.
    virtual void OnLongError(const BYTE* data, DWORD size, DWORD timeStamp) { (void)data, (void)size, (void)timeStamp; }
};

// Back-ends the device numbers run over.
enum : unsigned { kBackendJack = 1, kBackendAlsa = 2, kBackendNull = 4 };
void SetBackends(unsigned mask);  // JACK and ALSA unless set
unsigned GetBackends();

namespace detail {
class InputState;
class OutPort;
}  // namespace detail

class CMIDIInDevice {
public:
    CMIDIInDevice();
    explicit CMIDIInDevice(CMIDIReceiver& receiver);
    CMIDIInDevice(UINT deviceId, CMIDIReceiver& receiver);  // opens; throws
    ~CMIDIInDevice();
    CMIDIInDevice(const CMIDIInDevice&) = delete;
    CMIDIInDevice& operator=(const CMIDIInDevice&) = delete;

    void SetReceiver(CMIDIReceiver& receiver);
    void Open(UINT deviceId);  // throws CMIDIInException
    void Close();
    void StartRecording();  // throws CMIDIInException when not open
    void StopRecording();
    bool IsOpen() const;
    bool IsRecording() const;

    static UINT GetNumDevs();
    static void GetDevCaps(UINT deviceId, MIDIINCAPS& caps);  // throws CMIDIInException

private:
    std::unique_ptr<detail::InputState> m_state;
};

class CMIDIOutDevice {
public:
    CMIDIOutDevice();
    explicit CMIDIOutDevice(UINT deviceId);  // opens; throws
    ~CMIDIOutDevice();
    CMIDIOutDevice(const CMIDIOutDevice&) = delete;
    CMIDIOutDevice& operator=(const CMIDIOutDevice&) = delete;

    void Open(UINT deviceId);  // throws CMIDIOutException
    void Close();
    bool IsOpen() const { return m_port != nullptr; }
    // Sends one short message (its length follows from the status); throws when not open.
    void SendMsg(DWORD msg, DWORD timeStamp = 0);

    static UINT GetNumDevs();
    static void GetDevCaps(UINT deviceId, MIDIOUTCAPS& caps);  // throws CMIDIOutException

private:
    detail::OutPort* m_port = nullptr;
};

// One short message: command (status without the channel), channel, two data bytes.
class CShortMsg {
public:
    explicit CShortMsg(DWORD msg = 0, DWORD timeStamp = 0) : m_msg(msg), m_timeStamp(timeStamp) {}
    CShortMsg(BYTE command, BYTE channel, BYTE data1, BYTE data2, DWORD timeStamp)
        : m_msg(DWORD((command & 0xF0) | (channel & 0x0F)) | DWORD(data1 & 0x7F) << 8 | DWORD(data2 & 0x7F) << 16),
          m_timeStamp(timeStamp) {}
    void SendMsg(CMIDIOutDevice& device) const { device.SendMsg(m_msg, m_timeStamp); }
    DWORD GetMsg() const { return m_msg; }
    DWORD GetTimeStamp() const { return m_timeStamp; }
    BYTE GetStatus() const { return BYTE(m_msg & 0xFF); }
    BYTE GetCommand() const { return BYTE(m_msg & 0xF0); }
    BYTE GetChannel() const { return BYTE(m_msg & 0x0F); }
    BYTE GetData1() const { return BYTE((m_msg >> 8) & 0xFF); }
    BYTE GetData2() const { return BYTE((m_msg >> 16) & 0xFF); }

private:
    DWORD m_msg;
    DWORD m_timeStamp;
};

// Bytes of a short message: 3, 2 for program change, channel pressure, MTC quarter frame
// and song select, 1 for other system messages, 0 for a byte that is no status.
int ShortMessageLength(BYTE status);

}  // namespace midi
