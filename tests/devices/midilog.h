// A MIDI receiver that writes what it gets as lines of text ("msg 643c90 @5"), for tests.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "platform/midi/midi.h"

namespace kvtest {

// Turns each callback into one line of text and keeps it with its time stamp in two parallel
// lists, so the line and the stamp at one index belong together. A mutex guards both lists,
// because a test polls Count while a device's thread may be adding. Lines and Stamps return
// copies, which stay valid while more arrives.
class MidiLog : public midi::CMIDIReceiver {
public:
    void OnMessage(DWORD msg, DWORD stamp) override { Add("msg", &msg, 0, stamp); }
    void OnLongMessage(const BYTE* data, DWORD size, DWORD stamp) override { Add("sysex", nullptr, data, stamp, size); }
    void OnError(DWORD msg, DWORD stamp) override { Add("error", &msg, 0, stamp); }
    void OnLongError(const BYTE* data, DWORD size, DWORD stamp) override { Add("cut", nullptr, data, stamp, size); }

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    std::vector<DWORD> Stamps() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stamps;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines.size();
    }

private:
    void Add(const char* kind, const DWORD* msg, const BYTE* data, DWORD stamp, DWORD size = 0) {
        std::string line = kind;
        char hex[16];
        if (msg) {
            // Unpadded hex: a message whose high bytes are zero gives a shorter line.
            snprintf(hex, sizeof hex, " %lx", (unsigned long)*msg);
            line += hex;
        }
        for (DWORD i = 0; data && i < size; i++) {
            snprintf(hex, sizeof hex, " %02x", data[i]);
            line += hex;
        }
        // One lock covers both appends, so the lists cannot be seen with different lengths under
        // it.
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
        m_stamps.push_back(stamp);
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::vector<DWORD> m_stamps;
};

}  // namespace kvtest
