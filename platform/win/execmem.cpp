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
    __asm__ __volatile__("fnstcw %0\n\t"
                         "fnstsw %1\n\t"
                         "fldcw %3\n\t"
                         "stmxcsr %2\n\t"
                         "ldmxcsr %4\n\t"
                         : "=m"(m_control), "=m"(m_status), "=m"(m_mxcsr)
                         : "m"(control), "m"(mxcsr)
                         : "memory");
    t_codeFloat = true;
}

// The caller's x87 stack is empty, as every call finds it: emms empties it again whatever the
// code left there. Where the status word is then as the caller had it (no flag raised, the stack
// top where it was), loading the control words gives the caller its state; otherwise an
// environment of the caller's control and status words and an empty stack is loaded (its
// instruction and operand pointers, which only a debugger reads, left zero).
CodeFloatEnvironment::~CodeFloatEnvironment()
{
    if (!m_outer)
        return;
    uint16_t status;
    __asm__ __volatile__("emms\n\t"
                         "fnstsw %0\n\t"
                         : "=m"(status)
                         :
                         : "memory");
    if (status == m_status)
    {
        __asm__ __volatile__("fldcw %0\n\t"
                             "ldmxcsr %1\n\t"
                             :
                             : "m"(m_control), "m"(m_mxcsr)
                             : "memory");
    }
    else
    {
        const uint32_t environment[7] = {0xFFFF0000u | m_control, 0xFFFF0000u | m_status, 0xFFFFFFFFu, 0, 0, 0, 0};
        __asm__ __volatile__("fldenv %0\n\t"
                             "ldmxcsr %1\n\t"
                             :
                             : "m"(environment), "m"(m_mxcsr)
                             : "memory");
    }
    t_codeFloat = false;
}

void CallCompiledRoutine(const void* code, void* dataBlock, int32_t counter)
{
    CodeFloatEnvironment environment;
    CallCompiledRoutine(environment, code, dataBlock, counter);
}

} // namespace kv
