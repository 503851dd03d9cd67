// Translation of the Code language into assembler-language text.
//
// One pass of a grammar over the source: the actions below fire while the grammar matches and
// write assembler text, declarations and bookkeeping into the translation state. Expressions
// live on an operand stack of register names ("xmm0" .. "xmm7") and variable names; every
// statement starts with all eight registers free.
#include "codegen/CodeLang.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/CodeLangGrammar_p.h"
#include "codegen/Grammar.h"

unsigned char g_bHasSse2 = 0;

namespace easycode {

namespace {

// Scratch variables of the translated code. No declared name may take one of them.
const char* const kScratchNames[] = {"temp", "temp2", "arrayindex", "kvzero", "storeindex"};

struct State {
    CString m_sCode;
    CString m_sIoDecls;
    CStringArray m_operands;  // element 0 is the top
    bool m_bXmmFree[8];
    CStringArray m_constNames, m_constValues;
    CStringArray m_arrayNames, m_arraySizes, m_arrayInits;
    bool m_bUsesTemp, m_bUsesTemp2, m_bUsesArrayIndex, m_bUsesZero, m_bUsesStoreIndex;
    CString m_sAssignVar;
    CString m_sDeclName;
    CString m_sArrayName;            // array of the innermost element read
    CStringArray m_arrayNameStack;   // arrays of the element reads under way, innermost first
    CString m_sPendingArray;         // array name read, waiting for its "["
    float m_fNumber;
    int m_nArraySize;
    int m_nInitKind;
    float m_fInitValue, m_fRandMin, m_fRandMax;
    int m_nStage, m_nHop, m_nLoop, m_nLoopLabel;
    CString m_sLoopSaved, m_sLoopHead;

    // Block state beyond the language's own: which blocks are open, the label of the open hop
    // block, and the stage the code being written belongs to.
    int m_nHopLabel;
    CString m_sHopLabel;
    bool m_bInHop, m_bInLoop;
    int m_nCurStage;
    // Element assignment: where the store index was computed, and whether an element read of
    // the right side has overwritten arrayindex since.
    int m_nIndexEnd;
    bool m_bInElementStore, m_bIndexOverwritten;
    // A statement that cannot be translated safely stops the translation; its code is cut off.
    bool m_bFault;
    int m_nStatementStart;
    int m_nDepth;

    NameTable* scalars;
    NameTable* arrays;
};

State g;

// Helpers ====================================================================

CString Trimmed(const char* first, const char* last)
{
    CString s(first, int(last - first));
    s.Trim();
    return s;
}

void Emit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Emit(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CString s;
    s.FormatV(fmt, args);
    va_end(args);
    g.m_sCode += s;
}

int IndexOf(const CStringArray& a, const char* s)
{
    for (int i = 0; i < a.GetSize(); ++i)
        if (a.GetAt(i) == s) return i;
    return -1;
}

bool IsRegister(const CString& s) { return s.Left(3) == "xmm"; }

int LowestFree()
{
    for (int i = 0; i < 8; ++i)
        if (g.m_bXmmFree[i]) return i;
    g.m_bFault = true;  // a ninth register: the statement is not translated
    return 999;
}

void Reserve(int i)
{
    if (i >= 0 && i < 8) g.m_bXmmFree[i] = false;
}

void FreeRegister(const CString& name)
{
    if (name.IsEmpty()) return;
    int i = name.GetAt(name.GetLength() - 1) - '0';
    if (i >= 0 && i < 8) g.m_bXmmFree[i] = true;
}

void FreeAll()
{
    for (bool& f : g.m_bXmmFree) f = true;
    g.m_operands.RemoveAll();
    g.m_arrayNameStack.RemoveAll();
}

void Need(int n)
{
    if (g.m_operands.GetSize() < n) AfxThrowInvalidArgException();
}

CString Top(int i = 0) { return g.m_operands.GetAt(i); }
void Push(const CString& s) { g.m_operands.InsertAt(0, s); }
CString Xmm(int i)
{
    CString s;
    s.Format("xmm%d", i);
    return s;
}

bool IsScratchName(const CString& name)
{
    for (const char* s : kScratchNames)
        if (name == s) return true;
    return false;
}

// True when name is the bound ("max") scalar of a declared array.
bool IsArrayBound(const CString& name)
{
    for (int i = 0; i < g.m_arrayNames.GetSize(); ++i)
        if (g.m_arrayNames.GetAt(i) + "max" == name) return true;
    return false;
}

}  // namespace

// Named constants ===========================================================

CString MakeConstName(float value)
{
    CString s;
    s.Format("F%.10f", double(value));
    s.Replace('.', 'P');
    s.Replace('-', 'M');
    s.Replace('+', 'A');
    return s;
}

void AddNamedConstant(const CString& name, float value)
{
    if (IndexOf(g.m_constNames, name) >= 0) return;
    CString text;
    text.Format("%.10f", double(value));
    g.m_constNames.Add(name);
    g.m_constValues.Add(text);
}

CString AddConstant(float value)
{
    CString name = MakeConstName(value);
    if (IndexOf(g.m_arrayNames, name) >= 0) g.m_bFault = true;  // an array of that name
    AddNamedConstant(name, value);
    return name;
}

void DeclareArray(const CString& name, int size)
{
    if (IndexOf(g.m_arrayNames, name) >= 0) return;
    CString sizeText, init;
    sizeText.Format("%d", size);
    if (g.m_nInitKind == 1) init.Format("=%.10f", double(g.m_fInitValue));
    else if (g.m_nInitKind == 2) init.Format("=rand(%.10f,%.10f)", double(g.m_fRandMin), double(g.m_fRandMax));
    g.m_arrayNames.Add(name);
    g.m_arraySizes.Add(sizeText);
    g.m_arrayInits.Add(init);
}

// Declarations ==============================================================

void OnIoDecl(const char* first, const char* last) { g.m_sIoDecls += CString(first, int(last - first)); }

void OnDeclName(const char* first, const char* last) { g.m_sDeclName = Trimmed(first, last); }

void OnDeclaredScalar(const char* first, const char* last)
{
    g.scalars->Add(std::string(first, last));
    OnDeclName(first, last);
}

void OnDeclaredArray(const char* first, const char* last)
{
    g.arrays->Add(std::string(first, last));
    OnDeclName(first, last);
}

void OnDeclNumber(const char* first, const char* last)
{
    g.m_fNumber = float(kv::StrToD(Trimmed(first, last)));
}
void OnDeclNoInit(const char*, const char*) { g.m_fNumber = 0.0f; }
void OnScalarDecl(const char*, const char*) { AddNamedConstant(g.m_sDeclName, g.m_fNumber); }
void OnArraySize(const char* first, const char* last) { g.m_nArraySize = atoi(Trimmed(first, last)); }
void OnRandMin(const char*, const char*) { g.m_fRandMin = g.m_fNumber; }
void OnRandMax(const char*, const char*) { g.m_fRandMax = g.m_fNumber; }
void OnInitRand(const char*, const char*) { g.m_nInitKind = 2; }
void OnInitConst(const char*, const char*)
{
    g.m_fInitValue = g.m_fNumber;
    g.m_nInitKind = 1;
}

void OnArrayDecl(const char*, const char*)
{
    AddNamedConstant(g.m_sDeclName + "max", float(g.m_nArraySize - 1));
    DeclareArray(g.m_sDeclName, g.m_nArraySize);
}

// Element operations stay inside an array only because every index is clamped to the array's
// bound scalar; these checks keep that bound equal to the declared size minus one and keep
// arrays, scalars, pins and scratch variables apart.
bool IoDeclAllowed()
{
    const CString& n = g.m_sDeclName;
    return IndexOf(g.m_arrayNames, n) < 0 && !IsArrayBound(n) && !IsScratchName(n);
}

// A value beyond the float range has no declaration the assembler language reads.
bool ScalarDeclAllowed() { return IoDeclAllowed() && std::isfinite(g.m_fNumber); }

bool ArrayDeclAllowed()
{
    const CString& n = g.m_sDeclName;
    const CString bound = n + "max";
    return g.m_nArraySize >= 1 && g.m_nArraySize <= CAssEasyCode::kMaxArraySize
        && std::isfinite(g.m_fInitValue) && std::isfinite(g.m_fRandMin) && std::isfinite(g.m_fRandMax)
        && !g.scalars->Contains(n.str()) && !g.scalars->Contains(bound.str())
        && IndexOf(g.m_constNames, n) < 0 && IndexOf(g.m_constNames, bound) < 0
        && IndexOf(g.m_arrayNames, n) < 0 && !IsScratchName(n) && !IsArrayBound(n);
}

// Operands ==================================================================

void OnNumber(const char* first, const char* last)
{
    g.m_fNumber = float(kv::StrToD(Trimmed(first, last)));
    if (!std::isfinite(g.m_fNumber)) g.m_bFault = true;  // no constant can hold it
    Push(AddConstant(g.m_fNumber));
}

void OnName(const char* first, const char* last) { Push(Trimmed(first, last)); }

// Two-operand SSE operators ===================================================

namespace {

void BinaryOp(const char* mnemonic, const char* suffix)
{
    Need(2);
    const CString L = Top(1), R = Top(0);
    if (IsRegister(L) && IsRegister(R)) {
        Emit("%s %s,%s%s;\r\n", mnemonic, L.GetString(), R.GetString(), suffix);
        FreeRegister(R);
        g.m_operands.RemoveAt(0);
        return;
    }
    const int i = LowestFree();
    Emit("movaps xmm%d,%s;\r\n%s xmm%d,%s%s;\r\n", i, L.GetString(), mnemonic, i, R.GetString(), suffix);
    Reserve(i);
    g.m_operands.RemoveAt(1);
    g.m_operands.SetAt(0, Xmm(i));
}

// Emits a group of lines once per lane k = 0 .. 3; "%d" in a line stands for the lane.
void Lanes(const char* const* lines)
{
    for (int k = 0; k < 4; ++k)
        for (const char* const* l = lines; *l; ++l) {
            CString line(*l);
            line.Replace("%d", CString(char('0' + k)));
            g.m_sCode += line;
        }
}

}  // namespace

void OnAdd(const char*, const char*) { BinaryOp("addps", ""); }
void OnSub(const char*, const char*) { BinaryOp("subps", ""); }
void OnMul(const char*, const char*) { BinaryOp("mulps", ""); }
void OnDiv(const char*, const char*) { BinaryOp("divps", ""); }
void OnAnd(const char*, const char*) { BinaryOp("andps", ""); }
void OnOr(const char*, const char*) { BinaryOp("orps", ""); }
void OnEqual(const char*, const char*) { BinaryOp("cmpps", ",0"); }
void OnLess(const char*, const char*) { BinaryOp("cmpps", ",1"); }
void OnLessEqual(const char*, const char*) { BinaryOp("cmpps", ",2"); }
void OnNotEqual(const char*, const char*) { BinaryOp("cmpps", ",4"); }
void OnGreaterEqual(const char*, const char*) { BinaryOp("cmpps", ",5"); }
void OnGreater(const char*, const char*) { BinaryOp("cmpps", ",6"); }

// Remainder per lane on the x87 stack. The operands reach memory through the register that
// will hold the result, which is free, so no value of the statement is overwritten.
void OnMod(const char*, const char*)
{
    Need(2);
    g.m_bUsesTemp = g.m_bUsesTemp2 = true;
    const int i = LowestFree();
    const CString L = Top(1), R = Top(0);
    Emit("movaps xmm%d,%s;\r\nmovaps temp,xmm%d;\r\n", i, L.GetString(), i);
    Emit("movaps xmm%d,%s;\r\nmovaps temp2,xmm%d;\r\n", i, R.GetString(), i);
    static const char* const lane[] = {"fld temp2[%d];\r\n", "fld temp[%d];\r\n", "fprem;\r\n",
                                       "fstp temp[%d];\r\n", "fstp st(0);\r\n", nullptr};
    Lanes(lane);
    Emit("movaps xmm%d,temp;\r\n", i);
    Reserve(i);
    g.m_operands.RemoveAt(1);
    g.m_operands.SetAt(0, Xmm(i));
}

// Table lookups ===============================================================

namespace {

const char* const kSineLane[] = {"fld temp[%d];\r\n", "fistp temp[%d];\r\n", "mov eax,temp[%d];\r\n",
                                 "and eax,65535;\r\n", "shl eax,2;\r\n", "add eax,sine;\r\n",
                                 "fld [eax];\r\n", "fstp temp[%d];\r\n", nullptr};

void SineInto(int i, const CString& x, bool cosine)
{
    Emit("movaps xmm%d,%s;\r\n", i, x.GetString());
    Emit("mulps xmm%d,%s;\r\n", i, MakeConstName(65536.0f).GetString());
    if (cosine) Emit("addps xmm%d,%s;\r\n", i, MakeConstName(16384.0f).GetString());
    Emit("movaps temp,xmm%d;\r\n", i);
    Lanes(kSineLane);
}

void TableFunction(bool cosine)
{
    Need(1);
    AddConstant(65536.0f);
    AddConstant(16384.0f);
    g.m_bUsesTemp = true;
    const int i = LowestFree();
    Reserve(i);
    const CString x = Top();
    SineInto(i, x, cosine);
    if (IsRegister(x)) {
        Emit("movaps %s,temp;\r\n", x.GetString());
    } else {
        Emit("movaps xmm%d,temp;\r\n", i);
        g.m_operands.SetAt(0, Xmm(i));
    }
}

}  // namespace

void OnSin1(const char*, const char*) { TableFunction(false); }
void OnCos1(const char*, const char*) { TableFunction(true); }

void OnTan1(const char*, const char*)
{
    Need(1);
    AddConstant(65536.0f);
    AddConstant(16384.0f);
    g.m_bUsesTemp = true;
    const CString x = Top();
    const int i = LowestFree();
    Reserve(i);
    SineInto(i, x, true);
    Emit("movaps xmm%d,temp;\r\n", i);
    const int j = LowestFree();
    SineInto(j, x, false);
    Emit("movaps xmm%d,temp;\r\n", j);
    Emit("divps xmm%d,xmm%d;\r\n", j, i);
    FreeRegister(Xmm(i));
    Reserve(j);
    g.m_operands.SetAt(0, Xmm(j));
}

// x87 functions =============================================================

namespace {

void X87Function(const char* const* lane)
{
    Need(1);
    g.m_bUsesTemp = true;
    const int i = LowestFree();
    Reserve(i);
    Emit("movaps xmm%d,%s;\r\nmovaps temp,xmm%d;\r\n", i, Top().GetString(), i);
    Lanes(lane);
    Emit("movaps xmm%d,temp;\r\n", i);
    g.m_operands.SetAt(0, Xmm(i));
}

}  // namespace

// Rounds every lane (the rounding of lane 0 alone would leave lanes 1 to 3 unrounded).
void OnInt(const char*, const char*)
{
    static const char* const lane[] = {"fld temp[%d];\r\n", "fistp temp[%d];\r\n", "fild temp[%d];\r\n",
                                       "fstp temp[%d];\r\n", nullptr};
    X87Function(lane);
}

void OnRndInt(const char*, const char*)
{
    static const char* const lane[] = {"fld temp[%d];\r\n", "frndint;\r\n", "fstp temp[%d];\r\n", nullptr};
    X87Function(lane);
}

void OnLog10(const char*, const char*)
{
    static const char* const lane[] = {"fldlg2;\r\n", "fld temp[%d];\r\n", "fyl2x;\r\n", "fstp temp[%d];\r\n",
                                       nullptr};
    Need(1);
    const CString x = Top();
    if (!IsRegister(x)) {
        X87Function(lane);
        return;
    }
    g.m_bUsesTemp = true;
    Emit("movaps temp,%s;\r\n", x.GetString());
    Lanes(lane);
    Emit("movaps %s,temp;\r\n", x.GetString());
}

// max and min: the assembler language has only the variable form of maxps and minps, so an
// argument held in a register goes through temp2.
namespace {

void MaxMin(const char* mnemonic)
{
    Need(2);
    const CString B = Top(0), A = Top(1);
    const int i = LowestFree();
    Reserve(i);
    Emit("movaps xmm%d,%s;\r\n", i, B.GetString());
    if (!IsRegister(B)) Emit("%s xmm%d,%s;\r\n", mnemonic, i, B.GetString());
    g.m_operands.RemoveAt(0);
    if (IsRegister(B)) FreeRegister(B);
    if (IsRegister(A)) {
        g.m_bUsesTemp2 = true;
        Emit("movaps temp2,%s;\r\n%s xmm%d,temp2;\r\n", A.GetString(), mnemonic, i);
        FreeRegister(A);
    } else {
        Emit("%s xmm%d,%s;\r\n", mnemonic, i, A.GetString());
    }
    g.m_operands.SetAt(0, Xmm(i));
}

}  // namespace

void OnMax(const char*, const char*) { MaxMin("maxps"); }
void OnMin(const char*, const char*) { MaxMin("minps"); }

// Element read ===============================================================

void OnArrayName(const char* first, const char* last) { g.m_sPendingArray = CString(first, int(last - first)); }

void OnArrayOpen(char)
{
    g.m_arrayNameStack.InsertAt(0, g.m_sPendingArray);
    g.m_sArrayName = g.m_sPendingArray;
}

bool IsReadableArray()
{
    return IndexOf(g.m_arrayNames, g.m_sPendingArray.GetString()) >= 0;
}

void ArrayIndexFrom(const char*, const char*)
{
    Need(1);
    if (g.m_arrayNameStack.GetSize() > 0) g.m_sArrayName = g.m_arrayNameStack.GetAt(0);
    g.m_bUsesArrayIndex = g.m_bUsesZero = true;
    if (g.m_bInElementStore) g.m_bIndexOverwritten = true;
    const CString sLeft = Top();
    Emit("//ArrayIndexFrom> sLeft=%s\r\n", sLeft.GetString());
    const int b = LowestFree();
    Emit("movaps xmm%d,%s;\r\n", b, sLeft.GetString());
    Emit("maxps xmm%d,kvzero;\r\n", b);
    Emit("minps xmm%d,%smax;\r\n", b, g.m_sArrayName.GetString());
    if (g_bHasSse2) {
        Emit("cvtps2dq xmm%d,xmm%d;\r\n", b, b);
        Emit("movaps arrayindex,xmm%d;\r\n", b);
    } else {
        g.m_bUsesTemp = true;
        Emit("movaps temp,xmm%d;\r\n", b);
        static const char* const lane[] = {"fld temp[%d];\r\n", "fistp arrayindex[%d];\r\n", nullptr};
        Lanes(lane);
    }
    g.m_operands.RemoveAt(0);
}

void OnArrayRead(const char*, const char*)
{
    g.m_bUsesTemp = g.m_bUsesArrayIndex = true;
    if (g.m_arrayNameStack.GetSize() > 0) {
        g.m_sArrayName = g.m_arrayNameStack.GetAt(0);
        g.m_arrayNameStack.RemoveAt(0);
    }
    Emit("push eax;\r\n");
    static const char* const offset[] = {"", "add eax,4;\r\n", "add eax,8;\r\n", "add eax,12;\r\n"};
    for (int k = 0; k < 4; ++k) {
        Emit("mov eax,arrayindex[%d];\r\nshl eax,4;\r\n", k);
        Emit("%s", offset[k]);
        Emit("fld %s[eax];\r\n", g.m_sArrayName.GetString());
        Emit("fstp temp[%d];\r\n", k);
    }
    const int r = LowestFree();
    Reserve(r);
    Emit("movaps xmm%d,temp;\r\npop eax;\r\n", r);
    Push(Xmm(r));
    if (g.m_arrayNameStack.GetSize() > 0) g.m_sArrayName = g.m_arrayNameStack.GetAt(0);
}

// Statements =================================================================

void OnStatementStart(const char*, const char*)
{
    g.m_nStatementStart = g.m_sCode.GetLength();
    g.m_arrayNameStack.RemoveAll();
    g.m_bInElementStore = g.m_bIndexOverwritten = false;
}

// False once a statement could not be translated safely; the code that statement wrote so
// far is cut off, and the translation stops there.
bool NoFault()
{
    if (!g.m_bFault) return true;
    if (g.m_nStatementStart >= 0 && g.m_nStatementStart <= g.m_sCode.GetLength())
        g.m_sCode = g.m_sCode.Left(g.m_nStatementStart);
    g.m_nStatementStart = -1;
    return false;
}

void OnAssignVar(const char* first, const char* last) { g.m_sAssignVar = Trimmed(first, last); }

// Names a statement may assign: not the bound of an array.
bool AssignAllowed() { return !IsArrayBound(g.m_sAssignVar) && !IsScratchName(g.m_sAssignVar); }
bool IsStoreArray() { return IndexOf(g.m_arrayNames, g.m_sAssignVar) >= 0; }

void Assignment(const char*, const char*)
{
    Need(1);
    const CString sLeft = Top();
    Emit("//Assignment> sLeft=%s\r\n", sLeft.GetString());
    if (IsRegister(sLeft)) {
        Emit("movaps %s,%s;\r\n", g.m_sAssignVar.GetString(), sLeft.GetString());
    } else {
        const int i = LowestFree();
        Emit("movaps xmm%d,%s;\r\n", i, sLeft.GetString());
        Emit("movaps %s,xmm%d;\r\n", g.m_sAssignVar.GetString(), i);
    }
    FreeAll();
}

void ArrayIndex(const char*, const char*)
{
    Need(1);
    g.m_bUsesArrayIndex = g.m_bUsesZero = true;
    if (!g_bHasSse2) g.m_bUsesTemp = true;
    const CString sLeft = Top();
    Emit("//ArrayIndex> sLeft=%s\r\n", sLeft.GetString());
    Emit("//ArrayIndex> m_sAssignVar=%s\r\n", g.m_sAssignVar.GetString());
    Emit("movaps xmm0,%s;\r\n", sLeft.GetString());
    Emit("maxps xmm0,kvzero;\r\n");
    Emit("minps xmm0,%smax;\r\n", g.m_sAssignVar.GetString());
    if (g_bHasSse2) {
        Emit("cvtps2dq xmm0,xmm0;\r\n");
        Emit("movaps arrayindex,xmm0;\r\n");
    } else {
        Emit("movaps temp,xmm0;\r\n");
        static const char* const lane[] = {"fld temp[%d];\r\n", "fistp arrayindex[%d];\r\n", nullptr};
        Lanes(lane);
    }
    g.m_operands.RemoveAt(0);
    g.m_nIndexEnd = g.m_sCode.GetLength();
    g.m_bInElementStore = true;
    g.m_bIndexOverwritten = false;
}

void AssignmentArray(const char*, const char*)
{
    Need(1);
    g.m_bUsesTemp = g.m_bUsesArrayIndex = true;
    // A right side that read an element computed arrayindex again for its own array; the store
    // then takes the index saved right after its own was computed.
    const char* index = "arrayindex";
    if (g.m_bIndexOverwritten && g.m_nIndexEnd >= 0 && g.m_nIndexEnd <= g.m_sCode.GetLength()) {
        g.m_bUsesStoreIndex = true;
        g.m_sCode.Insert(g.m_nIndexEnd, "movaps xmm0,arrayindex;\r\nmovaps storeindex,xmm0;\r\n");
        index = "storeindex";
    }
    const CString sLeft = Top();
    Emit("//AssignmentArray> sLeft=%s\r\n", sLeft.GetString());
    const bool reg = IsRegister(sLeft);
    if (reg) Emit("movaps temp,%s;\r\n", sLeft.GetString());
    Emit("push eax;\r\n");
    static const char* const offset[] = {"", "add eax,4;\r\n", "add eax,8;\r\n", "add eax,12;\r\n"};
    for (int k = 0; k < 4; ++k) {
        Emit("mov eax,%s[%d];\r\n", index, k);
        Emit("shl eax,4;\r\n");
        Emit("%s", offset[k]);
        if (reg) Emit("fld temp[%d];\r\n", k);
        else Emit("fld %s[%d];\r\n", sLeft.GetString(), k);
        Emit("fstp %s[eax];\r\n", g.m_sAssignVar.GetString());
    }
    Emit("pop eax;\r\n");
    FreeAll();
    g.m_bInElementStore = g.m_bIndexOverwritten = false;
}

// Blocks =====================================================================

namespace {
bool IsPowerOfTwo(int n) { return n >= 2 && n <= 4096 && (n & (n - 1)) == 0; }
}

void OnHopCount(const char* first, const char* last) { g.m_nHop = atoi(Trimmed(first, last)); }

// Each hop block jumps to a label of its own ("end" for the first), so that a second block
// never jumps back to the end of the first.
void OnHopStart(char)
{
    g.m_bInHop = true;
    if (g.m_nHop <= 1) return;
    if (g.m_nHopLabel == 0) g.m_sHopLabel = "end";
    else g.m_sHopLabel.Format("end%d", g.m_nHopLabel);
    ++g.m_nHopLabel;
    Emit("mov eax,ecx;\r\n");
    if (IsPowerOfTwo(g.m_nHop)) Emit("and eax,%d;\r\n", g.m_nHop - 1);
    Emit("cmp eax,0;\r\n");
    Emit("jnz %s;\r\n", g.m_sHopLabel.GetString());
}

void OnHopEnd(char)
{
    g.m_bInHop = false;
    if (g.m_nHop > 1) Emit("%s:\r\n", g.m_sHopLabel.GetString());
}

void OnLoopCount(const char* first, const char* last) { g.m_nLoop = atoi(Trimmed(first, last)); }

void OnLoopStart(char)
{
    if (g.m_nLoop <= 1) return;
    g.m_bInLoop = true;
    g.m_sLoopSaved = g.m_sCode;
    g.m_sCode.Empty();
    g.m_sLoopHead.Format("push eax;\r\nmov eax,%d;\r\nstart%d:\r\npush eax;\r\n", g.m_nLoop, g.m_nLoopLabel);
    ++g.m_nLoopLabel;
}

void OnLoopEnd(char)
{
    if (g.m_nLoop <= 1) return;
    g.m_bInLoop = false;
    CString tail;
    tail.Format("pop eax;\r\nadd eax,-1;\r\ncmp eax,0;\r\njnz start%d;\r\npop eax;\r\n", g.m_nLoopLabel - 1);
    g.m_sCode = g.m_sLoopSaved + g.m_sLoopHead + g.m_sCode + tail;
    g.m_sLoopSaved.Empty();
}

void OnStageNumber(char c) { g.m_nStage = c - '0'; }
void OnStageStart(char)
{
    Emit("stage%d;\r\n", g.m_nStage);
    g.m_nCurStage = g.m_nStage;
}
void OnStageEnd(char)
{
    Emit("stage1;\r\n");
    g.m_nCurStage = 1;
}

// The sine table's address is kept up to date in stage 1 code only, so the table functions are
// translated in stage 1 only.
bool WaveTablesAllowed()
{
    if (g.m_nCurStage == 1) return true;
    g.m_bFault = true;
    return false;
}

// Nesting of expressions ========================================================

bool EnterNesting()
{
    if (g.m_nDepth >= CAssEasyCode::kMaxNesting) {
        g.m_bFault = true;
        return false;
    }
    ++g.m_nDepth;
    return true;
}
void LeaveNesting() { --g.m_nDepth; }

void BindTables(NameTable* scalars, NameTable* arrays)
{
    g.scalars = scalars;
    g.arrays = arrays;
}

const NameTable* Scalars() { return g.scalars; }
const NameTable* Arrays() { return g.arrays; }

// Translation ===================================================================

void Reset()
{
    g.m_fRandMin = 0.0f;
    g.m_fRandMax = 1.0f;
    g.m_fInitValue = 0.0f;
    g.m_nInitKind = 0;
    g.m_nStage = 1;
    g.m_nLoopLabel = 0;
    g.m_sLoopSaved.Empty();
    g.m_sLoopHead.Empty();
    for (bool& f : g.m_bXmmFree) f = true;
    g.m_bUsesTemp = g.m_bUsesTemp2 = g.m_bUsesArrayIndex = g.m_bUsesZero = g.m_bUsesStoreIndex = false;
    g.m_operands.RemoveAll();
    g.m_constNames.RemoveAll();
    g.m_constValues.RemoveAll();
    g.m_arrayNames.RemoveAll();
    g.m_arraySizes.RemoveAll();
    g.m_arrayInits.RemoveAll();
    g.m_arrayNameStack.RemoveAll();
    g.m_sCode.Empty();
    g.m_sIoDecls.Empty();
    g.m_sAssignVar.Empty();
    g.m_sDeclName.Empty();
    g.m_sArrayName.Empty();
    g.m_sPendingArray.Empty();
    g.m_fNumber = 0.0f;
    g.m_nArraySize = 0;
    g.m_nHop = g.m_nLoop = 0;
    g.m_nHopLabel = 0;
    g.m_sHopLabel.Empty();
    g.m_bInHop = g.m_bInLoop = false;
    g.m_nCurStage = 1;
    g.m_nIndexEnd = -1;
    g.m_bInElementStore = g.m_bIndexOverwritten = false;
    g.m_bFault = false;
    g.m_nStatementStart = 0;
    g.m_nDepth = 0;
    g.scalars = g.arrays = nullptr;
}

CString BuildOutput()
{
    NoFault();  // cuts off a statement that stopped the translation
    // A block that the source leaves open keeps the statements read so far: a loop's body
    // runs once, a hop block's jump gets its label.
    if (g.m_bInLoop) {
        g.m_sCode = g.m_sLoopSaved + g.m_sCode;
        g.m_bInLoop = false;
    }
    if (g.m_bInHop && g.m_nHop > 1) Emit("%s:\r\n", g.m_sHopLabel.GetString());

    CString out = g.m_sIoDecls;
    if (g.m_bUsesTemp) out += "float temp=0.0;\r\n";
    if (g.m_bUsesTemp2) out += "float temp2=0.0;\r\n";
    if (g.m_bUsesArrayIndex) out += "int arrayindex=0;\r\n";
    if (g.m_bUsesStoreIndex) out += "int storeindex=0;\r\n";
    if (g.m_bUsesZero) out += "float kvzero=0;\r\n";
    for (int i = 0; i < g.m_constNames.GetSize(); ++i)
        out += "float " + g.m_constNames.GetAt(i) + "=" + g.m_constValues.GetAt(i) + ";\r\n";
    for (int i = 0; i < g.m_arrayNames.GetSize(); ++i)
        out += "float " + g.m_arrayNames.GetAt(i) + "[" + g.m_arraySizes.GetAt(i) + "]" + g.m_arrayInits.GetAt(i)
             + ";\r\n";
    out += g.m_sCode;
    return out;
}

}  // namespace easycode

CString CAssEasyCode::Translate(CString source) { return ParseTranslate(source); }

CString CAssEasyCode::ParseTranslate(const CString& source)
{
    CGrammarLock lock;
    easycode::Reset();
    try {
        easycode::ParseCodeLanguage(source);
    } catch (CException* e) {
        // An action found the operand stack short: the text up to here stands.
        e->Delete();
    }
    CString out = easycode::BuildOutput();
    easycode::Reset();
    return out;
}
