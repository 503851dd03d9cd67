// The statement grammar shared by the size pass and the code pass of the assembler language.
// The grammar reads operands into latches and, when a statement has matched up to its ";",
// hands its statement id to the pass; the pass counts or writes.
//
// Adding an instruction form: a Form value below (its place is its place among the grammar's
// alternatives), its length in kFormLength, its rule at the same place in AssCodeGrammar.cpp,
// its bytes in CodePass::Instruction (AssCode.cpp), a row of the encoding test, and a row with
// the system assembler's text in tests/codegen_asm/x86_facts_test.cpp (which fails while a form
// has none), holding it to the table of x86 facts (X86Facts.cpp) and to the disassembler. The
// code pass refuses a form whose bytes differ in number from kFormLength, so a slip shows in tests.
#pragma once
#include <cstdint>
#include <string>
#include "platform/mfc/afx.h"

namespace asmlang {

// Instruction forms, in the order in which the grammar tries them. Notation: X, Y xmm
// registers, V a variable name, E a lane digit, D a small digit, R a general register, N an
// integer, W an integer or a wave-table name, L a label name.
enum Form : int {
    // SSE register to register: 0F op C0+8x+y
    MovapsXY, AddpsXY, SubpsXY, MulpsXY, DivpsXY, RcppsXY, SqrtpsXY, AndpsXY, AndnpsXY, OrpsXY,
    Cvtdq2psXY,
    Cvtps2dqXY, CmppsXYD, ShufpsXYN, PslldXN, MovdRX,
    MovapsXMem, MovapsMemY, MinpsXMem,
    // SSE with a variable
    MovapsXV, AddpsXV, SubpsXV, MulpsXV, DivpsXV, MinpsXV, MaxpsXV, AndpsXV, OrpsXV, Cvtdq2psXV,
    MovapsVY, CmppsXVD, Cvtps2dqXV, PandXV, PadddXV,
    MovapsXVIdx, MovapsVIdxY,
    // x87 without operands
    Fsin, Fcos, Fptan, Fsincos, Fxch, Fsub, Fmul, Fadd, Fprem, Frndint, Fyl2x, Fldlg2, Fscale,
    F2xm1, Fld1, Rdtsc,
    // x87 on one lane of a variable (fistp before fist, fstp before fst)
    FldVE, FstpVE, FstVE, FildVE, FistpVE, FistVE,
    FldVIdx, FstpVIdx, FldSt, FstpSt, FldMem, FstpMem,
    // general registers
    AddRR, CmpRR, MovRR, MovRMem, MovMemR, PushR, PopR, CallR, IncMem, ShlRN, ShrRN,
    AddRW, SubRW, AndRW, CmpRN, MovRW, MovMemW, MovEaxEbpN, MovRVE, MovVER, AddRVE,
    // jumps
    JnzL, JzL, JgL, JlL, JngL, JnlL, JnzN,
    // SSE2 forms that only the engine's own texts take (Operands::engineForms): double
    // precision two lanes to a register, and the 8-byte load and the moves that feed it; the
    // bitwise compare and the sign mask that tell whether an input is what it was; the
    // two-lane load that widens as it loads and the moves of double halves; the bit test of a
    // general register; the 8-byte loads into the low and the high half from eax times 4 plus a
    // displacement; the 32-bit lane shuffle (a lane's address to a general register); the no-ops that open and close a steady region (plain, hint or with the one before), code for the other lanes and code for lane 0 alone
    // (see RoutinePass.h)
    MovqXMem, UnpcklpsXY, MovhlpsXY, MovlhpsXY, Cvtps2pdXY, Cvtpd2psXY, AddpdXY, SubpdXY, MulpdXY,
    PmaddwdXV, PcmpeqdXV, MovmskpsRX,
    Cvtps2pdXMem, UnpcklpdXY, UnpckhpdXY, TestRN,
    MovqXScaled, MovhpsXScaled, PshufdXYN,
    SteadyFrom, SteadyTo, SteadyHint, OtherLanesFrom, OtherLanesTo, LaneZeroFrom, LaneZeroTo, SteadyWith,
    kFormCount
};
const int kFirstEngineForm = MovqXMem;

// Statements other than instructions.
enum Statement : int {
    DeclArray = 1000, DeclFloat, DeclInt, DeclInput, DeclOutput, StageMarker
};

// Byte length of every instruction form; the size pass counts these.
extern const uint8_t kFormLength[kFormCount];

// General register numbers as the ModRM fields use them.
enum Reg : int { EAX = 0, ECX = 1, EDX = 2, EBX = 3, EBP = 5 };

// Operand latches, filled while a statement is read and read by the pass when it has matched.
struct Operands {
    int x = 0, y = 0;       // xmm registers
    int digit = 0;          // st(i) index or cmpps predicate
    int lane = 0;           // element 0 to 3
    int32_t integer = 0;    // last integer, or the address of a wave table
    float real = 0.0f;      // last real number
    std::string wave;       // wave-table name of the last immediate, empty after an integer
    std::string name;       // last variable name
    std::string label;      // last jump target
    int r1 = EAX, r2 = EAX; // general registers
    int pinCode = 0;        // pin type code of the declaration being read
    int32_t count = 0;      // element count of an array declaration
    // Array initialisation, applied to every array declared afterwards.
    int32_t arrayMode = 0;
    float arrayConstant = 0.0f, arrayMinimum = 0.0f, arrayMaximum = 1.0f;
    // Set by the caller: the text is one of the engine's own, which may use the engine forms;
    // in any other text they are no statement, as a mnemonic the language lacks.
    bool engineForms = false;
};

class Pass {
public:
    virtual ~Pass() = default;
    // An instruction (Form) or another statement (Statement) has matched; false refuses it,
    // which stops the parse in front of it.
    virtual bool OnStatement(int id, const Operands& ops) = 0;
    // A label definition: its name is [first, last).
    virtual void OnLabel(const char* first, const char* last) = 0;
};

// Parses text with the statement grammar under the grammar lock, calling pass as statements
// match. ops starts with the array initialisation reset. Returns the offset in text where the
// parse stopped in front of a statement it did not take (blanks and comments may lie before
// it), or -1 when it read the whole text.
int Parse(const CString& text, Pass& pass, Operands& ops);

// Largest element count an array declaration may give; matches what a design file may carry.
const int32_t kMaxArrayCount = 0x10000;

}  // namespace asmlang
