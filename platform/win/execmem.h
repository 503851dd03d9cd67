#pragma once
// Executable memory for compiled routines, the one bounded writer of code bytes, and the call into a
// compiled routine.
//
// Routines run with the data block in edi (copied to ebp by the routine's frame) and the sample
// counter in ecx. They may clobber every general register, so the call saves ebp, esi, edi, ecx and
// also ebx (the PIC register of this build).
//
// The buffers are mapped read-write-execute; kernels that refuse W+X mappings (SELinux execmem,
// PaX MPROTECT) make IsValid() false and the callers keep their routines empty.

#include <cstdint>
#include <cstdlib>

namespace kv
{

// Sizes of the routine buffers: whole-graph routines, and the section routines of Poly to Mono
// and the Signal Analyser.
constexpr int kRoutineBufferSize = 50000;
constexpr int kSectionBufferSize = 60000;

constexpr uint8_t kRetOpcode = 0xC3;

// One mapping of executable memory. A new buffer holds a single "ret", so calling it does nothing
// until code is written.
class ExecBuffer
{
public:
    explicit ExecBuffer(int size);
    ~ExecBuffer();
    ExecBuffer(const ExecBuffer&) = delete;
    ExecBuffer& operator=(const ExecBuffer&) = delete;

    bool IsValid() const { return m_data != nullptr; }
    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    int Size() const { return m_size; }

    // Leave only the single "ret" at the start, e.g. after code did not fit.
    void PlaceReturn();

private:
    uint8_t* m_data = nullptr;
    int m_size = 0;
};

// Writes code bytes into a buffer of a fixed capacity. Each write is whole or refused; after the
// first refusal every further write is refused too, so a routine never ends in a partial
// instruction and the caller can test Overflowed() once at the end.
class CodeWriter
{
public:
    // position: the write offset, read at construction and kept up to date after every write.
    CodeWriter(uint8_t* buffer, int capacity, int* position);

    bool Write(const uint8_t* bytes, int count);
    bool Fits(int count) const;
    bool Overflowed() const { return m_overflowed; }
    int Position() const { return *m_position; }
    int Capacity() const { return m_capacity; }
    uint8_t* Buffer() const { return m_buffer; }

private:
    uint8_t* m_buffer;
    int m_capacity;
    int* m_position;
    bool m_overflowed = false;
};

// The floating-point state compiled routines run in, whatever the caller left: the x87 unit
// with 53-bit precision, rounding to nearest and every exception masked (the platform default
// the component texts were written for), and MXCSR rounding to nearest with every exception
// masked and denormals kept (no flush to zero). At 53-bit precision the x87 unit rounds each
// operation as SSE2 double arithmetic does, so a text's x87 and SSE2 forms agree bit for bit,
// and a host that changed its precision or rounding mode hears the same output.
//
// The constructor saves the caller's x87 control and status words and MXCSR and loads these;
// the destructor puts the caller's back, exception flags included: a flag our code raised under
// its masks never meets an exception the caller unmasked; and it empties the x87 stack whatever
// the code left on it. Scopes nest: one within another on the same thread only loads these again
// (something between may have changed them), and the outermost puts the caller's back, so a host
// block pays for it once. A whole x87 environment is loaded only where the code changed the
// status word (fnstenv and fldenv cost some 90 ns a pair, the words alone some 20).
class CodeFloatEnvironment
{
public:
    static constexpr uint16_t kX87ControlWord = 0x027F;
    static constexpr uint32_t kMxcsr = 0x1F80;

    CodeFloatEnvironment();
    ~CodeFloatEnvironment();
    CodeFloatEnvironment(const CodeFloatEnvironment&) = delete;
    CodeFloatEnvironment& operator=(const CodeFloatEnvironment&) = delete;

private:
    uint16_t m_control; // the caller's x87 control and status words
    uint16_t m_status;
    uint32_t m_mxcsr;
    bool m_outer;      // the thread's outermost scope: it saved the caller's state
};

// Calls a compiled routine: push ebp, esi, edi, ecx (and ebx); ecx := counter; edi := data block;
// call; pop in reverse order. The data block must be 16-byte aligned. The routine runs under a
// CodeFloatEnvironment of its own.
void CallCompiledRoutine(const void* code, void* dataBlock, int32_t counter);

// The same for a caller that holds a CodeFloatEnvironment around many calls (a block loop): the
// state is already set, so the call does not set it again. Inline, as it runs once per frame.
inline void CallCompiledRoutine(const CodeFloatEnvironment&, const void* code, void* dataBlock, int32_t counter)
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
