// Executable buffers, the bounded code writer and the routine call.
#include "platform/win/execmem.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace kv
{

ExecBuffer::ExecBuffer(int size)
{
    if (size <= 0)
        return;
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    m_data = static_cast<uint8_t*>(p);
    m_size = size;
    PlaceReturn();
}

ExecBuffer::~ExecBuffer()
{
    if (m_data)
        munmap(m_data, static_cast<size_t>(m_size));
}

void ExecBuffer::PlaceReturn()
{
    if (m_data)
        m_data[0] = kRetOpcode;
}

CodeWriter::CodeWriter(uint8_t* buffer, int capacity, int* position)
    : m_buffer(buffer), m_capacity(buffer ? capacity : 0), m_position(position)
{
}

bool CodeWriter::Fits(int count) const
{
    int pos = *m_position;
    return !m_overflowed && count >= 0 && pos >= 0 && pos <= m_capacity &&
           count <= m_capacity - pos;
}

bool CodeWriter::Write(const uint8_t* bytes, int count)
{
    if (!Fits(count))
    {
        m_overflowed = true;
        return false;
    }
    std::memcpy(m_buffer + *m_position, bytes, static_cast<size_t>(count));
    *m_position += count;
    return true;
}

namespace
{
// Whether a CodeFloatEnvironment is alive on this thread.
thread_local bool t_codeFloat = false;
} // namespace

CodeFloatEnvironment::CodeFloatEnvironment() : m_outer(!t_codeFloat)
{
    const uint16_t control = kX87ControlWord;
    const uint32_t mxcsr = kMxcsr;
    if (!m_outer)
    {
        __asm__ __volatile__("fldcw %0\n\t"
                             "ldmxcsr %1\n\t"
                             :
                             : "m"(control), "m"(mxcsr)
                             : "memory");
        return;
    }
    // The caller's x87 stack is empty, as it is at every call: its control and status words and
    // MXCSR are all of its state that the code may change.
    __asm__ __volatile__("fnstcw %0\n\t"
                         "fnstsw %1\n\t"
                         "stmxcsr %2\n\t"
                         "fldcw %3\n\t"
                         "ldmxcsr %4\n\t"
                         : "=m"(m_control), "=m"(m_status), "=m"(m_mxcsr)
                         : "m"(control), "m"(mxcsr)
                         : "memory");
    t_codeFloat = true;
}

CodeFloatEnvironment::~CodeFloatEnvironment()
{
    if (!m_outer)
        return;
    // Where the code left the x87 status word as the caller had it (flags, stack top) and every
    // register empty, the control words go back; else the whole environment is written: the
    // caller's control and status words, every register empty. (fxsave reads the status and the
    // registers' tags at a third of what fnstenv and fldenv cost.)
    struct alignas(16) Area
    {
        uint8_t bytes[512];
    } area;
    __asm__ __volatile__("fxsave %0" : "=m"(area) : : "memory");
    uint16_t status;
    std::memcpy(&status, area.bytes + 2, sizeof status);
    if (status != m_status || area.bytes[4] != 0) // byte 4: a bit for each register in use
    {
        uint32_t environment[7];
        __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
        environment[0] = (environment[0] & 0xFFFF0000u) | m_control;
        environment[1] = (environment[1] & 0xFFFF0000u) | m_status;
        environment[2] = environment[2] | 0xFFFFu; // every register empty
        __asm__ __volatile__("fldenv %0" : : "m"(environment) : "memory");
    }
    __asm__ __volatile__("fldcw %0\n\t"
                         "ldmxcsr %1\n\t"
                         :
                         : "m"(m_control), "m"(m_mxcsr)
                         : "memory");
    t_codeFloat = false;
}

void CallCompiledRoutine(const void* code, void* dataBlock, int32_t counter)
{
    CodeFloatEnvironment environment;
    CallCompiledRoutine(environment, code, dataBlock, counter);
}

} // namespace kv
