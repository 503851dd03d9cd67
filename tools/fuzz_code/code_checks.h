// Checks shared by the fuzz targets of the code languages and the compiled-code record: what
// every compiled-code object must hold, and the passes a text goes through in the code
// component (size pass, code pass, binding, listing, colouring).
#pragma once
#include <cstddef>
#include <cstdint>

#include <initializer_list>
#include <vector>

#include "codegen/CompiledCode.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {

// Seed inputs of texts.
std::vector<Bytes> TextSeeds(std::initializer_list<const char*> texts);

// Every length inside its buffer, every reference and wave-table offset inside its stage's
// code; binds each variable (writing the references) and lists each stage.
void CheckCompiledCode(CCompiledCode& code, const uint8_t* data, size_t size);

// Measures the assembler text, compiles it into buffers of exactly the measured sizes (one
// guard byte past each) and checks that the two passes agree: the code fills every stage to
// its measured size, or the text is refused and no stage holds code; nothing is written past
// a buffer. Then CheckCompiledCode and the colouring of the text.
void CheckAssemblerText(const char* text, const uint8_t* data, size_t size);

// Every colour span lies inside the text; the spans are deleted.
void CheckSpans(CObArray& spans, int length, const uint8_t* data, size_t size);

}  // namespace kvfuzz
