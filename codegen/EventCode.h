// Event code: the language of the code component's "Events" mode. It declares Float, Poly and
// Mono pins and runs short lists of statements when a trigger or a MIDI event arrives on an
// input:
//
//   floatin a; floatout b;
//   a.trigger() { b = 2.5; b.trigger(); }
//   a.midievent(status,channel,data1,data2) { b.midievent(noteon); sleep(); }
//
// None of the three passes reports an error: unrecognised text ends the pass there, and what
// came before it stays in effect.
#pragma once
#include "platform/mfc/afx.h"

class CCompiledCode;

// Cuts the compiled code's source text into its declaration text and one section per
// (input name, event) with that section's statement text.
class CAssCodeSplitter {
public:
    static void Split(CCompiledCode* code);
};

// Reads declaration text into the compiled code's input and output names and pin codes
// (floatin/floatout 2, polyin/polyout 5, monoin/monoout 6).
class CAssEventGlobal {
public:
    static void GetDeclarations(CString text, CCompiledCode* code);

private:
    static void ParseDeclarations(const CString& text, CCompiledCode* code);
};

// Runs the statement text of one section against the compiled code. A run may start another
// (a trigger statement whose notification reaches event code again); each run keeps its own
// state.
class CAssEventCode {
public:
    static void Run(CString text, CCompiledCode* code);

    // How long the sleep statement blocks the running thread.
    static constexpr int kSleepMilliseconds = 1000;

private:
    static void ParseRun(const CString& text, CCompiledCode* code);
};
