// Inside the MIDI kit: the back-end interface and the lock-free queue between a back-end's
// thread and a device's thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "platform/midi/midi.h"

namespace midi {
namespace detail {

// One producer, one consumer; records are a time stamp, a length and the bytes. Neither
// side allocates or locks, so a real-time thread may push.
class EventQueue {
public:
    explicit EventQueue(size_t bytes = 65536) : m_data(bytes) {}
    bool Push(const uint8_t* bytes, uint32_t size, uint32_t stamp) {
        const size_t need = kHeader + size;
        const size_t head = m_head.load(std::memory_order_relaxed);
        const size_t tail = m_tail.load(std::memory_order_acquire);
        if (m_data.size() - (head - tail) < need) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        uint8_t header[kHeader];
        std::memcpy(header, &stamp, 4);
        std::memcpy(header + 4, &size, 4);
        Write(head, header, kHeader);
        Write(head + kHeader, bytes, size);
        m_head.store(head + need, std::memory_order_release);
        return true;
    }
    // Looks at the oldest record without taking it.
    bool Peek(uint32_t* stamp, uint32_t* size) const {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (m_head.load(std::memory_order_acquire) == tail) return false;
        uint8_t header[kHeader];
        Read(tail, header, kHeader);
        std::memcpy(stamp, header, 4);
        std::memcpy(size, header + 4, 4);
        return true;
    }
    // Takes the oldest record; bytes gets at most capacity of it.
    bool Pop(uint8_t* bytes, uint32_t capacity, uint32_t* size, uint32_t* stamp) {
        if (!Peek(stamp, size)) return false;
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        Read(tail + kHeader, bytes, std::min(*size, capacity));
        m_tail.store(tail + kHeader + *size, std::memory_order_release);
        return true;
    }
    long Dropped() const { return m_dropped.load(); }

private:
    static constexpr size_t kHeader = 8;
    void Write(size_t at, const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; i++) m_data[(at + i) % m_data.size()] = bytes[i];
    }
    void Read(size_t at, uint8_t* bytes, size_t n) const {
        for (size_t i = 0; i < n; i++) bytes[i] = m_data[(at + i) % m_data.size()];
    }
    std::vector<uint8_t> m_data;
    std::atomic<size_t> m_head{0}, m_tail{0};
    std::atomic<long> m_dropped{0};
};

// Where a back-end delivers the bytes of one input port: each record is one event as the
// system gave it, stamped in milliseconds since the port was started.
class InputSink {
public:
    virtual ~InputSink() {}
    virtual void Deliver(const uint8_t* bytes, uint32_t size, uint32_t stamp) = 0;  // real-time safe
};

class InPort {
public:
    virtual ~InPort() {}
    virtual void Start() = 0;  // deliveries begin; stamps count from here
    virtual void Stop() = 0;
};

class OutPort {
public:
    virtual ~OutPort() {}
    // One whole message; stamp 0 = now, else milliseconds on the port's clock since open.
    virtual bool Send(const uint8_t* bytes, uint32_t size, uint32_t stamp) = 0;
};

class Backend {
public:
    virtual ~Backend() {}
    virtual unsigned Kind() const = 0;
    virtual std::vector<std::string> Inputs() = 0;   // ports that send MIDI
    virtual std::vector<std::string> Outputs() = 0;  // ports that take MIDI
    // Opens port index of the lists above; null with a reason when it cannot.
    virtual InPort* OpenInput(size_t index, InputSink* sink, std::string* error) = 0;
    virtual OutPort* OpenOutput(size_t index, std::string* error) = 0;
};

Backend& JackBackend();
Backend& AlsaBackend();
Backend& NullBackend();

}  // namespace detail
}  // namespace midi
