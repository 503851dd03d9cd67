// Template assembler: grammar, operand latches and emitters.
//
// Adding a statement form: an entry in Form and the row at the same place in kForms, its operand
// kind in OperandsOf, its alternative at the right place in the grammar (alternatives are tried
// in order), a row in the byte table of the tests (tests/codegen_asm/assembler_test.cpp), and
// one with the system assembler's text in tests/codegen_asm/x86_facts_test.cpp, which holds it
// to the table of x86 facts (X86Facts.cpp, where a new instruction needs a row) and to the
// disassembler.
#include "codegen/Assembler.h"

#include "codegen/CompiledCode.h"
#include "codegen/Grammar.h"
#include "codegen/X86Encode.h"

#include <cstring>
#include <string>

using x86::FormRow;
using x86::Layout;
using x86::kRegFromOperand;

namespace
{

// Statement forms, in the order the grammar tries them.
enum Form
{
    // The value of a form is its index into kForms. A surplus row does not compile, but a missing
    // or swapped one does, and forms are then encoded with the bytes of their neighbours.
    // kFormCount has to stay last, as it sets the size of the table.
    kAddEaxEbx, kAddEsiEax, kAddpsRR, kAddpsRV, kAddEaxTable, kAddEaxElem,
    kAndpsRR, kAndpsRV, kAndMemEaxImm, kAndEaxImm,
    kCallEdi, kCallEsi,
    kCmpEaxImm, kCmpEbxImm, kCmppsRV,
    kDecEax, kDecEbx,
    kDivpsRR,
    kFaddElem, kFildElem, kFldEax, kFldElem, kFstElem, kFstpElem, kFistpElem,
    kIncEax,
    kJnz, kJz, kJg,
    kMaxpsRV, kMinpsRV,
    kMovEaxElem, kMovElemEax, kMovEbxEax, kMovEdiIndexed, kMovapsIndexedX, kMovapsRR,
    kMovapsEsiX, kMovapsRV, kMovapsVR, kMovEaxMemEax, kMovEaxImm, kMovEbpImm, kMovEdiEax,
    kMovEdiImm, kMovEsiImm, kMovEbpEax, kMovEbpEdi, kMovEbpEsi,
    kMulpsRR, kMulpsRV,
    kPushEbp, kPushEsi, kPushEax, kPushEbx,
    kPopEbp, kPopEsi, kPopEax, kPopEbx,
    kRcppsRR,
    kRet,
    kShlEaxImm, kShlElemImm,
    kSubpsRR, kSubpsRV,
    kXorpsRR,
    kFormCount
};

// clang-format off
// +----------------+------------------+-----+----------------------+---------+
// | form           | opcode bytes     | len | layout               | /digit  |
// +----------------+------------------+-----+----------------------+---------+
const FormRow kForms[kFormCount] = {
    /* kAddEaxEbx     */ {{0x03, 0xC3},       2, Layout::Fixed,       0},
    /* kAddEsiEax     */ {{0x03, 0xF0},       2, Layout::Fixed,       0},
    /* kAddpsRR       */ {{0x0F, 0x58},       2, Layout::RegReg,      kRegFromOperand},
    /* kAddpsRV       */ {{0x0F, 0x58},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kAddEaxTable   */ {{0x05},             1, Layout::Imm32,       0},
    /* kAddEaxElem    */ {{0x03},             1, Layout::EbpDisp,     x86::EAX},
    /* kAndpsRR       */ {{0x0F, 0x54},       2, Layout::RegReg,      kRegFromOperand},
    /* kAndpsRV       */ {{0x0F, 0x54},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kAndMemEaxImm  */ {{0x81, 0xA0},       2, Layout::Disp32Imm32, 0},
    /* kAndEaxImm     */ {{0x25},             1, Layout::Imm32,       0},
    /* kCallEdi       */ {{0xFF, 0xD7},       2, Layout::Fixed,       0},
    /* kCallEsi       */ {{0xFF, 0xD6},       2, Layout::Fixed,       0},
    /* kCmpEaxImm     */ {{0x3D},             1, Layout::Imm32,       0},
    /* kCmpEbxImm     */ {{0x81, 0xFB},       2, Layout::Imm32,       0},
    /* kCmppsRV       */ {{0x0F, 0xC2},       2, Layout::EbpDispImm8, kRegFromOperand},
    /* kDecEax        */ {{0x48},             1, Layout::Fixed,       0},
    /* kDecEbx        */ {{0x4B},             1, Layout::Fixed,       0},
    /* kDivpsRR       */ {{0x0F, 0x5E},       2, Layout::RegReg,      kRegFromOperand},
    /* kFaddElem      */ {{0xD8},             1, Layout::EbpDisp,     0},
    /* kFildElem      */ {{0xDB},             1, Layout::EbpDisp,     0},
    /* kFldEax        */ {{0xD9, 0x00},       2, Layout::Fixed,       0},
    /* kFldElem       */ {{0xD9},             1, Layout::EbpDisp,     0},
    /* kFstElem       */ {{0xD9},             1, Layout::EbpDisp,     2},
    /* kFstpElem      */ {{0xD9},             1, Layout::EbpDisp,     3},
    /* kFistpElem     */ {{0xDB},             1, Layout::EbpDisp,     3},
    /* kIncEax        */ {{0xFF, 0x00},       2, Layout::Fixed,       0},
    /* kJnz           */ {{0x0F, 0x85},       2, Layout::Imm32,       0},
    /* kJz            */ {{0x0F, 0x84},       2, Layout::Imm32,       0},
    /* kJg            */ {{0x0F, 0x8F},       2, Layout::Imm32,       0},
    /* kMaxpsRV       */ {{0x0F, 0x5F},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kMinpsRV       */ {{0x0F, 0x5D},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kMovEaxElem    */ {{0x8B},             1, Layout::EbpDisp,     x86::EAX},
    /* kMovElemEax    */ {{0x89},             1, Layout::EbpDisp,     x86::EAX},
    /* kMovEbxEax     */ {{0x8B, 0xD8},       2, Layout::Fixed,       0},
    /* kMovEdiIndexed */ {{0x8B},             1, Layout::EbpIndex,    x86::EDI},
    /* kMovapsIndexedX*/ {{0x0F, 0x29},       2, Layout::EbpIndex,    kRegFromOperand},
    /* kMovapsRR      */ {{0x0F, 0x28},       2, Layout::RegReg,      kRegFromOperand},
    /* kMovapsEsiX    */ {{0x0F, 0x29},       2, Layout::EsiDisp,     kRegFromOperand},
    /* kMovapsRV      */ {{0x0F, 0x28},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kMovapsVR      */ {{0x0F, 0x29},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kMovEaxMemEax  */ {{0x8B, 0x00},       2, Layout::Fixed,       0},
    /* kMovEaxImm     */ {{0xB8},             1, Layout::Imm32,       0},
    /* kMovEbpImm     */ {{0xBD},             1, Layout::Imm32,       0},
    /* kMovEdiEax     */ {{0x8B, 0xF8},       2, Layout::Fixed,       0},
    /* kMovEdiImm     */ {{0xBF},             1, Layout::Imm32,       0},
    /* kMovEsiImm     */ {{0xBE},             1, Layout::Imm32,       0},
    /* kMovEbpEax     */ {{0x8B, 0xE8},       2, Layout::Fixed,       0},
    /* kMovEbpEdi     */ {{0x8B, 0xEF},       2, Layout::Fixed,       0},
    /* kMovEbpEsi     */ {{0x8B, 0xEE},       2, Layout::Fixed,       0},
    /* kMulpsRR       */ {{0x0F, 0x59},       2, Layout::RegReg,      kRegFromOperand},
    /* kMulpsRV       */ {{0x0F, 0x59},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kPushEbp       */ {{0x55},             1, Layout::Fixed,       0},
    /* kPushEsi       */ {{0x56},             1, Layout::Fixed,       0},
    /* kPushEax       */ {{0x50},             1, Layout::Fixed,       0},
    /* kPushEbx       */ {{0x53},             1, Layout::Fixed,       0},
    /* kPopEbp        */ {{0x5D},             1, Layout::Fixed,       0},
    /* kPopEsi        */ {{0x5E},             1, Layout::Fixed,       0},
    /* kPopEax        */ {{0x58},             1, Layout::Fixed,       0},
    /* kPopEbx        */ {{0x5B},             1, Layout::Fixed,       0},
    /* kRcppsRR       */ {{0x0F, 0x53},       2, Layout::RegReg,      kRegFromOperand},
    /* kRet           */ {{0xC3},             1, Layout::Fixed,       0},
    /* kShlEaxImm     */ {{0xC1, 0xE0},       2, Layout::Imm8,        0},
    /* kShlElemImm    */ {{0xC1},             1, Layout::EbpDispImm8, 4},
    /* kSubpsRR       */ {{0x0F, 0x5C},       2, Layout::RegReg,      kRegFromOperand},
    /* kSubpsRV       */ {{0x0F, 0x5C},       2, Layout::EbpDisp,     kRegFromOperand},
    /* kXorpsRR       */ {{0x0F, 0x57},       2, Layout::RegReg,      kRegFromOperand},
};
// clang-format on

// Which latches a form's emitter reads.
enum Operand
{
    kNone,       // fixed bytes
    kXX,         // reg = first xmm, rm = second xmm
    kXV,         // reg = first xmm, disp = variable offset
    kVX,         // reg = second xmm (the source), disp = variable offset
    kXVP,        // reg = first xmm, disp = variable offset, imm = predicate
    kElem,       // disp = variable offset + 4 * element
    kElemImm,    // disp = variable offset + 4 * element, imm = integer
    kImm,        // imm = integer
    kTable,      // imm = table address
    kUImm,       // disp = first unsigned, imm = integer
    kImmX,       // reg = second xmm, disp = integer
    kIndexedX,   // reg = second xmm, scale = first unsigned, disp = second unsigned
    kIndexedLoad // scale = first unsigned, disp = second unsigned; only edi <- [ebp+eax*S+U]
};

// Fixed-byte forms such as ret and push eax take the default. A new form with operands has to be
// listed here: left out, it still compiles, but EmitForm encodes it without the values its
// statement latched.
Operand OperandsOf(Form f)
{
    switch (f)
    {
    case kAddpsRR: case kAndpsRR: case kDivpsRR: case kMovapsRR: case kMulpsRR: case kRcppsRR:
    case kSubpsRR: case kXorpsRR:
        return kXX;
    case kAddpsRV: case kAndpsRV: case kMaxpsRV: case kMinpsRV: case kMovapsRV: case kMulpsRV:
    case kSubpsRV:
        return kXV;
    case kMovapsVR: return kVX;
    case kCmppsRV: return kXVP;
    // Loads and stores share one kind because their address is computed alike; the row tells them
    // apart. fld and fst, for example, have the same opcode 0xD9 and differ in the digit, 0
    // against 2.
    case kAddEaxElem: case kFaddElem: case kFildElem: case kFldElem: case kFstElem: case kFstpElem:
    case kFistpElem: case kMovEaxElem: case kMovElemEax:
        return kElem;
    case kShlElemImm: return kElemImm;
    case kAndEaxImm: case kCmpEaxImm: case kCmpEbxImm: case kJnz: case kJz: case kJg:
    case kMovEaxImm: case kMovEbpImm: case kMovEdiImm: case kMovEsiImm: case kShlEaxImm:
        return kImm;
    case kAddEaxTable: return kTable;
    case kAndMemEaxImm: return kUImm;
    case kMovapsEsiX: return kImmX;
    case kMovapsIndexedX: return kIndexedX;
    case kMovEdiIndexed: return kIndexedLoad;
    default: return kNone;
    }
}

// Parse state of one assembly (the grammar lock keeps assemblies apart). The operand latches
// keep their values between statements; each form sets the ones its emitter reads.
struct AsmState
{
    // Borrowed from the caller for one call. The index of a name here is also the index of its
    // offset in whichever offset array is in use.
    CStringArray* names = nullptr;
    CWordArray* offsets = nullptr;
    CDWordArray* wideOffsets = nullptr; // 32-bit offsets in place of `offsets`
    kv::CodeWriter* writer = nullptr; // null: count only
    // Bytes counted so far when there is no writer; it stays 0 while code is being written.
    int count = 0;
    int lengthMinusOne = 0;

    // Register numbers 0 to 7, by operand position and not by role: in "movaps temp,xmm3;" the
    // source register is latched in x2.
    uint8_t x1 = 0, x2 = 0;
    // Offset of the name looked up last, or 0xFFFFFFFF when the name was not found.
    uint32_t var = 0;
    // Counts 4-byte elements, not bytes; EmitForm does the scaling.
    uint32_t element = 0;
    int32_t integer = 0;
    // u1 is the scale factor in the two indexed forms but the displacement in "and dword
    // ptr[eax+U],I"; u2 is the displacement of the indexed forms.
    uint32_t u1 = 0, u2 = 0;
    uint8_t predicate = 0;
    uint32_t table = 0;
    std::string regDest, regBase, regIndex;
};

// A single shared instance, because the actions are plain functions that get nothing but the
// matched text or value. Code that reads or changes it must hold CGrammarLock.
AsmState s;

// Runs when a statement has matched to its end. It gathers the latches the form needs into encoder
// operands, then either adds the length to s.count or hands the encoded bytes to the writer.
void EmitForm(Form f)
{
    const FormRow& row = kForms[f];
    x86::Operands o;
    switch (OperandsOf(f))
    {
    case kNone: break;
    case kXX: o.reg = s.x1; o.rm = s.x2; break;
    case kXV: o.reg = s.x1; o.disp = s.var; break;
    case kVX: o.reg = s.x2; o.disp = s.var; break;
    case kXVP: o.reg = s.x1; o.disp = s.var; o.imm = s.predicate; break;
    // The element is added at assembly time, so the instruction carries one plain displacement: a
    // variable at offset 64 with element 3 gives 64 + 4 * 3 = 76.
    case kElem: o.disp = s.var + 4 * s.element; break;
    case kElemImm: o.disp = s.var + 4 * s.element; o.imm = uint32_t(s.integer); break;
    // The cast keeps the two's complement bits, so -16 is encoded as 0xFFFFFFF0.
    case kImm: o.imm = uint32_t(s.integer); break;
    case kTable: o.imm = s.table; break;
    case kUImm: o.disp = s.u1; o.imm = uint32_t(s.integer); break;
    case kImmX: o.reg = s.x2; o.disp = uint32_t(s.integer); break;
    // x86 holds the scale as a two-bit field, so the written factor has to be converted and cannot
    // be stored as it is.
    case kIndexedX: o.reg = s.x2; o.scaleBits = x86::ScaleBits(s.u1); o.disp = s.u2; break;
    case kIndexedLoad:
        // The grammar accepts other registers in these three places, but the row encodes just edi
        // <- [ebp+eax*S+U]. Another combination is consumed without output. The return comes
        // before both the counting and the writing, so the two modes agree on the size.
        if (s.regDest != "edi" || s.regBase != "ebp" || s.regIndex != "eax")
            return;
        o.scaleBits = x86::ScaleBits(s.u1);
        o.disp = s.u2;
        break;
    }
    // The length depends on the row alone, not on the operands, so counting gives the right size
    // even with unresolved names.
    if (!s.writer)
    {
        s.count += x86::FormLength(row);
        return;
    }
    // The instruction is built in full before it goes to the writer, which can then take or refuse
    // it as a unit; writing it in pieces could leave half an instruction at the end of the buffer.
    uint8_t bytes[x86::kMaxFormLength];
    const int n = x86::Encode(row, o, bytes);
    s.writer->Write(bytes, n);
}

// Actions ------------------------------------------------------------------------------------

struct Emit
{
    Form form;
    // Takes whatever arguments the parser passes: an action on a single character gets that
    // character, one on a literal gets the two ends of the matched text. Emit is attached to both
    // kinds and needs neither.
    template <typename... A>
    void operator()(A&&...) const { EmitForm(form); }
};

// The grammar lets through the digits '0' to '7' here, so the result fits the three-bit register
// field without a further check.
void OnX1(char c) { s.x1 = uint8_t(c - '0'); }
void OnX2(char c) { s.x2 = uint8_t(c - '0'); }
void OnPredicate(char c) { s.predicate = uint8_t(c - '0'); }
void OnInteger(int v) { s.integer = v; }
void OnIndex(unsigned v) { s.element = v; }
void OnU1(unsigned v) { s.u1 = v; }
void OnU2(unsigned v) { s.u2 = v; }
// The address becomes an immediate in the code, so assembled code keeps pointing at the table's
// place at the time of assembly. If the table moves, the text has to be assembled again.
void OnTableSine(const char*, const char*) { s.table = uint32_t(GetWaveTableAddress(kWaveSine)); }

// "table_saw" is the first word of the wave-table block, which holds the two band-limited sets
// next to each other; whichever set lies first starts the block.
void OnTableSaw(const char*, const char*)
{
    // With both addresses known the lower one wins: 0x5000 and 0x3000 give 0x3000. If one is 0,
    // the OR yields the other, as a plain minimum would wrongly pick the 0; if both are 0, the
    // result is 0.
    const uint32_t saw = uint32_t(GetWaveTableAddress(kWaveSawtooth));
    const uint32_t tri = uint32_t(GetWaveTableAddress(kWaveTriangle));
    s.table = (saw && tri) ? (saw < tri ? saw : tri) : (saw | tri);
}

// The looked-up text runs from the name's first character up to the next token.
void OnName(const char* first, const char* last)
{
    // Set before the search, so that a name that is not found, or a call without a names array,
    // does not keep the offset latched by an earlier statement.
    s.var = 0xFFFFFFFFu;
    if (!s.names)
        return;
    const size_t len = size_t(last - first);
    for (int i = 0; i < s.names->GetSize(); i++)
    {
        const CString& name = s.names->GetAt(i);
        // The matched text is a range inside the source with no terminator of its own, so the
        // lengths are compared first. The match is case-sensitive, and of duplicate names the
        // first one counts.
        if (size_t(name.GetLength()) == len && std::memcmp((const char*)name, first, len) == 0)
        {
            // The 32-bit array takes precedence when it is set; AssembleWide passes no 16-bit
            // array at all, so this order must stay.
            s.var = s.wideOffsets ? uint32_t(s.wideOffsets->GetAt(i)) : s.offsets->GetAt(i);
            return;
        }
    }
}

// The three register names are kept as text and are judged in EmitForm, once the whole statement
// has matched.
void OnRegDest(const char* f, const char* l) { s.regDest.assign(f, l); }
void OnRegBase(const char* f, const char* l) { s.regBase.assign(f, l); }
void OnRegIndex(const char* f, const char* l) { s.regIndex.assign(f, l); }

// Grammar --------------------------------------------------------------------------------------

struct calculator : public sp::grammar<calculator>
{
    template <typename ScannerT>
    struct definition
    {
        typedef sp::rule<ScannerT> rule_t;

        // Expressions refer to the rules they use by reference, so the rules are members and live
        // as long as the definition. A local rule in the constructor would be gone by the time the
        // parse runs.
        rule_t x1, x2, name, var, elem, pred, table, r1, r3, real;
        rule_t add, and_, call, compare, dec, divide, x87, inc, jump, maxmin, move, mul, push, pop,
            rcp, ret, shift, sub, xor_, statement, declaration, text;

        definition(calculator const&)
        {
            using sp::ch_p;
            using sp::str_p;
            // Closes a statement. Actions run while the text is being matched, and an alternative
            // that fails later does not undo them. The emitter therefore hangs on the final ';',
            // so an alternative given up halfway has changed latches but has emitted no code. A
            // new form has to keep its emitter in last place too.
            auto end = [](Form f) { return ch_p(';')[Emit{f}]; };

            // x1 and x2 accept the same text and differ in the latch they set, so an alternative
            // has to use the one that its operand kind reads.
            x1 = str_p("xmm") >> sp::range_p('0', '7')[&OnX1];
            x2 = str_p("xmm") >> sp::range_p('0', '7')[&OnX2];
            // Letters and digits, with no underscore. Register names and plain numbers fit this
            // pattern as well, which is why the order of alternatives matters below.
            name = trail_d[+sp::alnum_p];
            var = name[&OnName];
            elem = var >> '[' >> sp::uint_p[&OnIndex] >> ']';
            pred = sp::range_p('0', '7')[&OnPredicate];
            table = str_p("table_sine")[&OnTableSine] | str_p("table_saw")[&OnTableSaw];
            // Wider than what can be encoded; EmitForm narrows the choice.
            r1 = str_p("edi") | str_p("esi") | str_p("ebp");
            r3 = str_p("eax") | str_p("ebx");

            // The register form comes before the variable form because "xmm1" would also pass as a
            // variable name: tried the other way round, "addps xmm0,xmm1;" would be encoded as a
            // memory operand with an unresolved offset. The same goes for andps, movaps, mulps and
            // subps. A blank inside a literal such as "add eax,ebx" must appear in the text
            // exactly so, while blanks between separate parts are free.
            add = (str_p("add eax,ebx") >> end(kAddEaxEbx))
                | (str_p("add esi,eax") >> end(kAddEsiEax))
                | (str_p("addps") >> x1 >> ',' >> x2 >> end(kAddpsRR))
                | (str_p("addps") >> x1 >> ',' >> var >> end(kAddpsRV))
                | (str_p("add") >> "eax" >> ',' >> table >> end(kAddEaxTable))
                | (str_p("add") >> "eax" >> ',' >> elem >> end(kAddEaxElem));
            and_ = (str_p("andps") >> x1 >> ',' >> x2 >> end(kAndpsRR))
                 | (str_p("andps") >> x1 >> ',' >> var >> end(kAndpsRV))
                 | (str_p("and dword ptr[eax+") >> sp::uint_p[&OnU1] >> ']' >> ','
                    >> sp::int_p[&OnInteger] >> end(kAndMemEaxImm))
                 | (str_p("and eax") >> ',' >> sp::int_p[&OnInteger] >> end(kAndEaxImm));
            // The ';' is part of the literal here, so no blank may stand before it, unlike in
            // forms closed by end(). The same holds for dec, inc and "mov eax,[eax];".
            call = str_p("call edi;")[Emit{kCallEdi}] | str_p("call esi;")[Emit{kCallEsi}];
            compare = (str_p("cmp eax,") >> sp::int_p[&OnInteger] >> end(kCmpEaxImm))
                    | (str_p("cmp ebx,") >> sp::int_p[&OnInteger] >> end(kCmpEbxImm))
                    | (str_p("cmpps") >> x1 >> ',' >> var >> ',' >> pred >> end(kCmppsRV));
            dec = str_p("dec eax;")[Emit{kDecEax}] | str_p("dec ebx;")[Emit{kDecEbx}];
            divide = str_p("divps") >> x1 >> ',' >> x2 >> end(kDivpsRR);
            // The blank inside "fst " keeps that literal from matching the front of "fstp", which
            // has a form of its own.
            x87 = (str_p("fadd") >> elem >> end(kFaddElem))
                | (str_p("fild") >> elem >> end(kFildElem))
                | (str_p("fld") >> '[' >> "eax" >> ']' >> end(kFldEax))
                | (str_p("fld") >> elem >> end(kFldElem))
                | (str_p("fst ") >> elem >> end(kFstElem))
                | (str_p("fstp ") >> elem >> end(kFstpElem))
                | (str_p("fistp ") >> elem >> end(kFistpElem));
            inc = str_p("inc [eax];")[Emit{kIncEax}];
            // There are no labels: the number is the displacement itself, which the processor
            // counts from the end of the six-byte jump. To reach a loop start 20 bytes before the
            // jump, the text has to say "jnz -26;". A change to the instructions in between
            // changes that number.
            jump = (str_p("jnz") >> sp::int_p[&OnInteger] >> end(kJnz))
                 | (str_p("jz") >> sp::int_p[&OnInteger] >> end(kJz))
                 | (str_p("jg") >> sp::int_p[&OnInteger] >> end(kJg));
            maxmin = (str_p("maxps") >> x1 >> ',' >> var >> end(kMaxpsRV))
                   | (str_p("minps") >> x1 >> ',' >> var >> end(kMinpsRV));
            // A failed alternative can leave latches behind. For "mov eax,5;" the first one reads
            // "5" as a name, so OnName marks the variable as not found, and then stops at the
            // missing '['. The later alternative with "mov eax," latches the integer 5 and emits.
            // This does no harm because a form latches its own operands again before its ';'.
            move = (str_p("mov") >> "eax" >> ',' >> elem >> end(kMovEaxElem))
                 | (str_p("mov") >> elem >> ',' >> "eax" >> end(kMovElemEax))
                 | (str_p("mov ebx,eax") >> end(kMovEbxEax))
                 | (str_p("mov") >> r1[&OnRegDest] >> ',' >> "dword" >> "ptr" >> '['
                    >> r1[&OnRegBase] >> '+' >> r3[&OnRegIndex] >> '*' >> sp::uint_p[&OnU1]
                    >> '+' >> sp::uint_p[&OnU2] >> ']' >> end(kMovEdiIndexed))
                 | (str_p("movaps") >> "dword" >> "ptr" >> '[' >> "ebp" >> '+' >> "eax" >> '*'
                    >> sp::uint_p[&OnU1] >> '+' >> sp::uint_p[&OnU2] >> ']' >> ',' >> x2
                    >> end(kMovapsIndexedX))
                 | (str_p("movaps") >> x1 >> ',' >> x2 >> end(kMovapsRR))
                 | (str_p("movaps dword ptr[esi+") >> sp::int_p[&OnInteger] >> ']' >> ',' >> x2
                    >> end(kMovapsEsiX))
                 | (str_p("movaps") >> x1 >> ',' >> var >> end(kMovapsRV))
                 | (str_p("movaps") >> var >> ',' >> x2 >> end(kMovapsVR))
                 | str_p("mov eax,[eax];")[Emit{kMovEaxMemEax}]
                 | (str_p("mov eax,") >> sp::int_p[&OnInteger] >> end(kMovEaxImm))
                 | (str_p("mov ebp,") >> sp::int_p[&OnInteger] >> end(kMovEbpImm))
                 | (str_p("mov edi,eax") >> end(kMovEdiEax))
                 | (str_p("mov edi,") >> sp::int_p[&OnInteger] >> end(kMovEdiImm))
                 | (str_p("mov esi,") >> sp::int_p[&OnInteger] >> end(kMovEsiImm))
                 | (str_p("mov ebp,eax") >> end(kMovEbpEax))
                 | (str_p("mov ebp,edi") >> end(kMovEbpEdi))
                 | (str_p("mov ebp,esi") >> end(kMovEbpEsi));
            mul = (str_p("mulps") >> x1 >> ',' >> x2 >> end(kMulpsRR))
                | (str_p("mulps") >> x1 >> ',' >> var >> end(kMulpsRV));
            push = (str_p("push ebp") >> end(kPushEbp)) | (str_p("push esi") >> end(kPushEsi))
                 | (str_p("push eax") >> end(kPushEax)) | (str_p("push ebx") >> end(kPushEbx));
            pop = (str_p("pop ebp") >> end(kPopEbp)) | (str_p("pop esi") >> end(kPopEsi))
                | (str_p("pop eax") >> end(kPopEax)) | (str_p("pop ebx") >> end(kPopEbx));
            rcp = str_p("rcpps") >> x1 >> ',' >> x2 >> end(kRcppsRR);
            ret = str_p("ret") >> end(kRet);
            shift = (str_p("shl") >> "eax" >> ',' >> sp::int_p[&OnInteger] >> end(kShlEaxImm))
                  | (str_p("shl") >> elem >> ',' >> sp::int_p[&OnInteger] >> end(kShlElemImm));
            sub = (str_p("subps") >> x1 >> ',' >> x2 >> end(kSubpsRR))
                | (str_p("subps") >> x1 >> ',' >> var >> end(kSubpsRV));
            xor_ = str_p("xorps") >> x1 >> ',' >> x2 >> end(kXorpsRR);

            statement = add | and_ | call | compare | dec | divide | x87 | inc | jump | maxmin
                      | move | mul | push | pop | rcp | ret | shift | sub | xor_;
            // Declarations are accepted and skipped: they emit nothing and add no name. They use
            // name and not var so that no lookup takes place; the variable's offset has to come
            // from the caller's arrays.
            declaration = str_p("float") >> name >> '=' >> sp::real_p >> ';';
            // The repetition ends at the first text that is neither a statement nor a declaration.
            // Code emitted up to there stands, and the callers are not told of the stop; the
            // result of Assemble speaks of buffer space alone. Empty text gives no code.
            text = *(statement | declaration);
        }

        rule_t const& start() const { return text; }
    };
};

// Sets the parse state for one call and clears the stored pointers on every way out.
class StateScope
{
public:
    // A null writer selects counting. wideOffsets comes last with a default, so callers with
    // 16-bit offsets can leave it out. Operand latches are not reset here, since a statement sets
    // those it needs.
    StateScope(CStringArray* names, CWordArray* offsets, kv::CodeWriter* writer, int length,
               CDWordArray* wideOffsets = nullptr)
    {
        s.names = names;
        s.offsets = offsets;
        s.wideOffsets = wideOffsets;
        s.writer = writer;
        s.count = 0;
        s.lengthMinusOne = length - 1;
    }
    ~StateScope()
    {
        // The arrays belong to the caller and the writer may be a local of the calling function,
        // so a pointer kept past the call would dangle. s.count is left as it is.
        s.names = nullptr;
        s.offsets = nullptr;
        s.wideOffsets = nullptr;
        s.writer = nullptr;
    }
};

void Parse(const CString& text)
{
    // The skipper drops blanks and line breaks between tokens, so statements may share a line or
    // be spread over several.
    ParseGrammarText((const char*)text, text.GetLength(), calculator(), sp::space_p);
}

} // namespace

bool CAssembler::Assemble(CString text, CStringArray* names, CWordArray* offsets,
                          kv::CodeWriter& writer)
{
    // Declared before the scope on purpose: locals are destroyed in reverse order, so the shared
    // pointers are cleared while the lock is still held. With the two swapped, the clearing could
    // hit the state of another assembly that has just begun.
    CGrammarLock lock;
    StateScope scope(names, offsets, &writer, text.GetLength());
    Parse(text);
    // On false, the instructions that still fitted remain in the buffer, so the caller must not
    // run what is there.
    return !writer.Overflowed();
}

bool CAssembler::Assemble(CString text, CStringArray* names, CWordArray* offsets, BYTE* buffer,
                          int* offset, int capacity)
{
    // Wraps the buffer for this one call. The lock and the parse state are set up in the overload
    // called below.
    kv::CodeWriter writer(buffer, capacity, offset);
    return Assemble(text, names, offsets, writer);
}

bool CAssembler::AssembleWide(CString text, CStringArray* names, CDWordArray* offsets, BYTE* buffer,
                              int* offset, int capacity)
{
    kv::CodeWriter writer(buffer, capacity, offset);
    CGrammarLock lock;
    // The 16-bit array is null here; OnName looks at the wide one first and so does not touch it.
    StateScope scope(names, nullptr, &writer, text.GetLength(), offsets);
    Parse(text);
    return !writer.Overflowed();
}

int CAssembler::GetCodeSize(CString text)
{
    CGrammarLock lock;
    // Left empty, so no variable resolves. That does not matter for the size: "push ebp; ret;"
    // gives 1 + 1 = 2, and a form with a variable has the same length at whatever offset.
    CStringArray names;
    CWordArray offsets;
    StateScope scope(&names, &offsets, nullptr, text.GetLength());
    Parse(text);
    // The return value is copied before the scope and then the lock are destroyed, so the count is
    // read while no other assembly can change it.
    return s.count;
}
