#pragma once
// Stream components whose whole behaviour is a fixed assembly text: the text is compiled once in
// the constructor, into an object of the component's own or a copy of a class-wide one.
#include "engine/stream/DynBase.h"

// A class-wide compiled object, made by the class's first instance and deleted when the library
// unloads. It keeps the text it was compiled from: an instance whose text differs (a text that
// depends on the sampling rate, say) has the object made again from its own.
struct SharedCode {
    CCompiledCode* code = nullptr;
    CString text;
    ~SharedCode() { Reset(); }
    void Reset()
    {
        delete code;
        code = nullptr;
        text.Empty();
    }
};

class CInstTextStream : public CInstDynBase2 {
public:
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

protected:
    // name and description must outlive the component (string literals).
    CInstTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                    const char* description);
    // Keeps the text and compiles it: into an own object, or from the class-wide one when
    // shared is given (made again when it was compiled from another text).
    void Build(const CString& text, SharedCode* shared = nullptr);

    const char* m_name;
    const char* m_description;
};
