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

CodeFloatEnvironment::CodeFloatEnvironment()
{
    const uint16_t control = kX87ControlWord;
    const uint32_t mxcsr = kMxcsr;
    __asm__ __volatile__("fnstenv %0\n\t"
                         "fldcw %2\n\t"
                         "stmxcsr %1\n\t"
                         "ldmxcsr %3\n\t"
                         : "=m"(m_x87), "=m"(m_mxcsr)
                         : "m"(control), "m"(mxcsr)
                         : "memory");
}

CodeFloatEnvironment::~CodeFloatEnvironment()
{
    __asm__ __volatile__("fldenv %0\n\t"
                         "ldmxcsr %1\n\t"
                         :
                         : "m"(m_x87), "m"(m_mxcsr)
                         : "memory");
}

void CallCompiledRoutine(const void* code, void* dataBlock, int32_t counter)
{
    CodeFloatEnvironment environment;
    CallCompiledRoutine(environment, code, dataBlock, counter);
}

void CallCompiledRoutine(const CodeFloatEnvironment&, const void* code, void* dataBlock, int32_t counter)
{
#if !defined(__i386__)
    // Generated code is x86-32 code: a build for another processor (the x86-64 sanitizer build
    // of the code tools, which runs no generated code) cannot call it.
    (void)code;
    (void)dataBlock;
    (void)counter;
    std::abort();
#else
    // The operands live in eax, edx and ecx so that the pushes do not move them; everything the
    // routine may change is either pushed here or listed as clobbered.
    const void* target = code;
    void* block = dataBlock;
    int32_t count = counter;
    __asm__ __volatile__(
        "push %%ebp\n\t"
        "push %%esi\n\t"
        "push %%edi\n\t"
        "push %%ecx\n\t"
        "push %%ebx\n\t"
        "mov %%edx, %%edi\n\t"
        "call *%%eax\n\t"
        "pop %%ebx\n\t"
        "pop %%ecx\n\t"
        "pop %%edi\n\t"
        "pop %%esi\n\t"
        "pop %%ebp\n\t"
        : "+a"(target), "+d"(block), "+c"(count)
        :
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "st",
          "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
#endif
}

} // namespace kv
