// Stream components of a fixed assembly text.
#include "components/dsp/TextStream.h"
#include "engine/Synth.h"

// Answers a component's name and description and compiles its assembly text, either into an object
// of its own or through a class-wide SharedCode, whose stored text tells whether the compiled
// object still fits.
CInstTextStream::CInstTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 const char* name, const char* description)
    : CInstDynBase2(synth, parent, symbol, x, y), m_name(name), m_description(description)
{
}

CString* CInstTextStream::GetName(CString* result)
{
    *result = m_name;
    return result;
}

CString* CInstTextStream::GetDescription(CString* result)
{
    *result = m_description;
    return result;
}

void CInstTextStream::Build(const CString& text, SharedCode* shared)
{
    m_sAsmCode = text;
    if (!shared) {
        CompileCode();
        return;
    }
    if (shared->code && shared->text != text) shared->Reset();
    CompileShared(&shared->code);
    // Recorded only when there is code, so the text describes the object held.
    if (shared->code) shared->text = text;
}
