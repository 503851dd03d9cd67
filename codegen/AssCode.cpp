// Code pass of the assembler language: machine code, variables and pins into a compiled-code
// object whose buffers the size pass sized.
#include "codegen/AssCode.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>
#include "codegen/AssCodeGrammar_p.h"
#include "codegen/RoutinePass.h"
#include "platform/win/execmem.h"

using namespace asmlang;

namespace {

// clang-format off
// Second opcode byte (after 0F) of the SSE forms, in the order of their Form rows.
const uint8_t kRegRegOp[] = {0x28, 0x58, 0x5C, 0x59, 0x5E, 0x53, 0x51, 0x54, 0x55, 0x56, 0x5B};
const uint8_t kVarOp[]    = {0x28, 0x58, 0x5C, 0x59, 0x5E, 0x5D, 0x5F, 0x54, 0x56, 0x5B};
// x87 forms without operands (and rdtsc), Fsin .. Rdtsc.
const uint8_t kPlain[][2] = {
    {0xD9, 0xFE}, {0xD9, 0xFF}, {0xD9, 0xF2}, {0xD9, 0xFB}, {0xD9, 0xC9}, {0xDE, 0xE9},
    {0xDE, 0xC9}, {0xDE, 0xC1}, {0xD9, 0xF5}, {0xD9, 0xFC}, {0xD9, 0xF1}, {0xD9, 0xEC},
    {0xD9, 0xFD}, {0xD9, 0xF0}, {0xD9, 0xE8}, {0x0F, 0x31}};
// x87 on one lane, FldVE .. FistVE: opcode and ModRM for [ebp+disp32].
const uint8_t kLane[][2] = {
    {0xD9, 0x85}, {0xD9, 0x9D}, {0xD9, 0x95}, {0xDB, 0x85}, {0xDB, 0x9D}, {0xDB, 0x95}};
// Condition byte after 0F of JnzL .. JnlL.
const uint8_t kJcc[] = {0x85, 0x84, 0x8F, 0x8C, 0x8E, 0x8D};

// General-register forms: only these register combinations have machine code.
//   form       first  second  bytes        count
struct Combo {
    int form;
    int r1, r2;  // r2 -1: the form has one register
    uint8_t bytes[2];
    int count;
};
const Combo kCombos[] = {
    {AddRR,   EAX, EBX, {0x03, 0xC3}, 2},
    {CmpRR,   EAX, EBX, {0x3B, 0xC3}, 2},
    {CmpRR,   EBX, EAX, {0x3B, 0xD8}, 2},
    {MovRR,   EAX, ECX, {0x8B, 0xC1}, 2},
    {MovRR,   EBX, EAX, {0x8B, 0xD8}, 2},
    {MovRR,   ECX, EAX, {0x8B, 0xC8}, 2},
    {MovRMem, EAX, EAX, {0x8B, 0x00}, 2},
    {MovRMem, EBX, EAX, {0x8B, 0x18}, 2},
    {MovRMem, ECX, EAX, {0x8B, 0x08}, 2},
    {MovMemR, EAX, EBP, {0x89, 0x28}, 2},
    {MovMemR, EBX, EAX, {0x89, 0x03}, 2},
    {MovMemR, EBX, EDX, {0x89, 0x13}, 2},
    {PushR,   EAX, -1,  {0x50},       1},
    {PushR,   ECX, -1,  {0x51},       1},
    {PushR,   EBX, -1,  {0x53},       1},
    {PushR,   EBP, -1,  {0x55},       1},
    {PopR,    EAX, -1,  {0x58},       1},
    {PopR,    ECX, -1,  {0x59},       1},
    {PopR,    EBX, -1,  {0x5B},       1},
    {PopR,    EBP, -1,  {0x5D},       1},
    {CallR,   EAX, -1,  {0xFF, 0xD0}, 2},
    {IncMem,  EAX, -1,  {0xFF, 0x00}, 2},
    {ShlRN,   EAX, -1,  {0xC1, 0xE0}, 2},  // + imm8
    {ShrRN,   EAX, -1,  {0xC1, 0xE8}, 2},  // + imm8
    {AddRW,   EAX, -1,  {0x05},       1},  // + imm32
    {SubRW,   EAX, -1,  {0x2D},       1},
    {AndRW,   EAX, -1,  {0x25},       1},
    {CmpRN,   EAX, -1,  {0x3D},       1},
    {MovRW,   EAX, -1,  {0xB8},       1},
    {MovRW,   EBX, -1,  {0xBB},       1},
    {MovMemW, EAX, -1,  {0xC7, 0x00}, 2},  // + imm32
    {MovRVE,  EAX, -1,  {0x8B, 0x85}, 2},  // + disp32 of a lane
    {MovVER,  EAX, -1,  {0x89, 0x85}, 2},
    {AddRVE,  EAX, -1,  {0x03, 0x85}, 2},
    {FldMem,  EAX, -1,  {0xD9, 0x00}, 2},
    {FstpMem, EAX, -1,  {0xD9, 0x18}, 2},
};
// clang-format on

const Combo* FindCombo(int form, int r1, int r2)
{
    for (const Combo& c : kCombos)
        if (c.form == form && c.r1 == r1 && (c.r2 < 0 || c.r2 == r2)) return &c;
    return nullptr;
}

// Instruction bytes under construction; bytes past its room are counted, not written, and the
// count then differs from the form's length, which refuses the instruction.
struct Bytes {
    uint8_t b[16];
    int n = 0;
    void Add(std::initializer_list<int> v)
    {
        for (int x : v) {
            if (n < int(sizeof b)) b[n] = uint8_t(x);
            n++;
        }
    }
    void Add32(uint32_t v) { Add({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
};

class CodePass : public Pass {
public:
    CodePass(CCompiledCode* code, CStringArray* names, CWordArray* offsets)
        : m_code(code), m_names(names), m_offsets(offsets)
    {
        for (int i = 0; i < code->GetVarCount(); ++i) Index(code->GetVar(i));
        for (int i = 0; names && i < names->GetSize(); ++i) m_labels.emplace(names->GetAt(i).str(), i);
        SwitchTo(1, false);
    }

    bool OnStatement(int id, const Operands& o) override
    {
        if (m_refused) return false;
        if (id >= kFormCount) return Other(id, o);
        return Instruction(id, o) || Refuse();
    }

    // Where this pass meets each label: the jumps take their targets from here, so that a
    // target lies in the jump's own stage and at its full offset there (the size pass keeps
    // 16 bits of it).
    void OnLabel(const char* first, const char* last) override
    {
        m_defined.emplace(std::string(first, last), Place{m_stage, m_offset});
    }

    bool Finish()
    {
        m_code->SetLength(m_stage, m_offset);
        if (!m_refused) ResolveJumps();
        for (int s = 0; s < kStageCount; ++s)
            if (m_code->GetLength(s) > CCompiledCode::kMaxStoredStage) m_refused = true;
        if (!m_refused) return true;
        for (int s = 0; s < kStageCount; ++s) m_code->SetLength(s, 0);
        for (int i = 0; i < m_code->GetVarCount(); ++i) m_code->GetVar(i)->RemoveReferences();
        m_code->m_waveTypes.RemoveAll();
        m_code->m_waveOffsets.RemoveAll();
        return false;
    }

private:
    struct Place {
        int stage;
        int offset;
    };
    // A jump whose 32-bit displacement waits for its label: the stage and offset of the jump.
    struct Jump {
        Place at;
        std::string label;
        int sizePassOffset;
    };

    bool Refuse()
    {
        m_refused = true;
        return false;
    }

    // A jump to a label of another stage would land in the middle of some instruction of its
    // own stage: the text is refused. So is one whose label the size pass placed elsewhere.
    void ResolveJumps()
    {
        for (const Jump& j : m_jumps) {
            auto it = m_defined.find(j.label);
            if (it == m_defined.end() || it->second.stage != j.at.stage ||
                (it->second.offset & 0xFFFF) != j.sizePassOffset) {
                m_refused = true;
                return;
            }
            const int32_t displacement = it->second.offset - (j.at.offset + 6);
            memcpy(m_code->GetBuffer(j.at.stage) + j.at.offset + 2, &displacement, 4);
        }
    }

    void SwitchTo(int stage, bool saveCurrent)
    {
        if (saveCurrent) m_code->SetLength(m_stage, m_offset);
        m_stage = stage;
        m_offset = m_code->GetLength(stage);
        m_writer.reset(new kv::CodeWriter(m_code->GetBuffer(stage), m_code->GetCapacity(stage), &m_offset));
    }

    // The first variable of each name, as CCompiledCode::FindVar finds it, without its linear
    // search: long texts name hundreds of variables.
    void Index(CVar* v) { m_byName.emplace(v->GetName().str(), v); }

    void Append(CVar* v)
    {
        m_code->AddVar(v);
        Index(v);
    }

    CVar* Named(const std::string& name, bool create)
    {
        auto it = m_byName.find(name);
        if (it != m_byName.end()) return it->second;
        if (!create) return nullptr;
        CVar* v = new CVarFloat(name.c_str(), 0.0f);
        Append(v);
        return v;
    }

    bool Other(int id, const Operands& o)
    {
        const char* name = o.name.c_str();
        switch (id) {
        case DeclArray: {
            auto* a = new CVarArray(name, o.count);
            a->SetInit(o.arrayMode, o.arrayConstant, o.arrayMinimum, o.arrayMaximum);
            Append(a);
            break;
        }
        case DeclFloat: Append(new CVarFloat(name, o.real)); break;
        case DeclInt: Append(new CVarInt(name, o.integer)); break;
        case DeclInput: m_code->AddInput(name, o.pinCode); break;
        case DeclOutput: m_code->AddOutput(name, o.pinCode); break;
        case StageMarker: SwitchTo(o.integer, true); break;
        default: return false;
        }
        return true;
    }

    static int MemReg(int r) { return r == EAX ? 0 : r == EBX ? 3 : -1; }

    bool Instruction(int id, const Operands& o)
    {
        Bytes b;
        int field = -1;      // position of the address field of a variable
        CVar* var = nullptr;
        int element = 0;
        int waveField = -1;  // position of an imm32 that holds a wave table's address
        int jump = -1;       // a jump to a label: the label's offset in the size pass
        const int modrm = 0xC0 + 8 * o.x + o.y;

        if (id <= Cvtdq2psXY) {
            b.Add({0x0F, kRegRegOp[id - MovapsXY], modrm});
        } else if (id >= MovapsXV && id <= Cvtdq2psXV) {
            b.Add({0x0F, kVarOp[id - MovapsXV], 0x85 + 8 * o.x});
            b.Add32(0);
            field = 3, var = Named(o.name, true);
        } else if (id >= Fsin && id <= Rdtsc) {
            b.Add({kPlain[id - Fsin][0], kPlain[id - Fsin][1]});
        } else if (id >= FldVE && id <= FistVE) {
            b.Add({kLane[id - FldVE][0], kLane[id - FldVE][1]});
            b.Add32(0);
            field = 2, var = Named(o.name, true), element = o.lane;
        } else if (id >= JnzL && id <= JnlL) {
            int target = LabelOffset(o.label);
            if (target < 0) return false;
            b.Add({0x0F, kJcc[id - JnzL]});
            b.Add32(0);  // written when the label's place is known (ResolveJumps)
            jump = target;
        } else {
            switch (id) {
            case Cvtps2dqXY: b.Add({0x66, 0x0F, 0x5B, modrm}); break;
            case CmppsXYD: b.Add({0x0F, 0xC2, modrm, o.digit}); break;
            case ShufpsXYN: b.Add({0x0F, 0xC6, modrm, o.integer & 0xFF}); break;
            case PslldXN: b.Add({0x66, 0x0F, 0x72, 0xF0 + o.x, o.integer & 0xFF}); break;
            case MovdRX:
                if (o.r1 != EAX) return false;
                b.Add({0x66, 0x0F, 0x7E, 0xC0 + 8 * o.x});
                break;
            case MovapsXMem:
            case MovapsMemY:
            case MinpsXMem: {
                int m = MemReg(o.r1);
                if (m < 0) return false;
                int op = id == MovapsXMem ? 0x28 : id == MovapsMemY ? 0x29 : 0x5D;
                b.Add({0x0F, op, 8 * (id == MovapsMemY ? o.y : o.x) + m});
                break;
            }
            case MovapsVY:
                b.Add({0x0F, 0x29, 0x85 + 8 * o.y});
                b.Add32(0);
                field = 3, var = Named(o.name, true);
                break;
            case CmppsXVD:
                b.Add({0x0F, 0xC2, 0x85 + 8 * o.x});
                b.Add32(0);
                b.Add({o.digit});
                field = 3, var = Named(o.name, true);
                break;
            case Cvtps2dqXV:
            case PandXV:
            case PadddXV:
                b.Add({0x66, 0x0F, id == Cvtps2dqXV ? 0x5B : id == PandXV ? 0xDB : 0xFE, 0x85 + 8 * o.x});
                b.Add32(0);
                field = 4, var = Named(o.name, true);
                break;
            case MovapsXVIdx:
            case MovapsVIdxY:
                b.Add({0x0F, id == MovapsXVIdx ? 0x28 : 0x29, 0x84 + 8 * (id == MovapsXVIdx ? o.x : o.y), 0x05});
                b.Add32(0);
                field = 4, var = Named(o.name, false);
                break;
            case FldVIdx:
            case FstpVIdx:
                b.Add({0xD9, id == FldVIdx ? 0x84 : 0x9C, 0x05});
                b.Add32(0);
                field = 3, var = Named(o.name, false);
                break;
            case MovqXMem: {
                int m = MemReg(o.r1);
                if (m < 0) return false;
                b.Add({0xF3, 0x0F, 0x7E, 8 * o.x + m});
                break;
            }
            case UnpcklpsXY: b.Add({0x0F, 0x14, modrm}); break;
            case MovhlpsXY: b.Add({0x0F, 0x12, modrm}); break;
            case MovlhpsXY: b.Add({0x0F, 0x16, modrm}); break;
            case Cvtps2pdXY: b.Add({0x0F, 0x5A, modrm}); break;
            case Cvtpd2psXY: b.Add({0x66, 0x0F, 0x5A, modrm}); break;
            case AddpdXY: b.Add({0x66, 0x0F, 0x58, modrm}); break;
            case SubpdXY: b.Add({0x66, 0x0F, 0x5C, modrm}); break;
            case MulpdXY: b.Add({0x66, 0x0F, 0x59, modrm}); break;
            case PmaddwdXV:
            case PcmpeqdXV:
                b.Add({0x66, 0x0F, id == PmaddwdXV ? 0xF5 : 0x76, 0x85 + 8 * o.x});
                b.Add32(0);
                field = 4, var = Named(o.name, true);
                break;
            case Cvtps2pdXMem: {
                int m = MemReg(o.r1);
                if (m < 0) return false;
                b.Add({0x0F, 0x5A, 8 * o.x + m});
                break;
            }
            case UnpcklpdXY: b.Add({0x66, 0x0F, 0x14, modrm}); break;
            case UnpckhpdXY: b.Add({0x66, 0x0F, 0x15, modrm}); break;
            case PshufdXYN: b.Add({0x66, 0x0F, 0x70, modrm, o.integer & 0xFF}); break;
            case TestRN:
                b.Add({0xF7, 0xC0 + o.r1});
                b.Add32(uint32_t(o.integer));
                break;
            case MovqXScaled:
            case MovhpsXScaled:
                // [eax*4+d32]: ModRM 04+8x, SIB 85 (scale 4, index eax, no base).
                if (id == MovqXScaled)
                    b.Add({0xF3, 0x0F, 0x7E, 0x04 + 8 * o.x, 0x85});
                else
                    b.Add({0x0F, 0x16, 0x04 + 8 * o.x, 0x85});
                b.Add32(uint32_t(o.integer));
                break;
            case SteadyFrom:
            case SteadyTo:
            case SteadyHint:
            case OtherLanesFrom:
            case OtherLanesTo:
            case LaneZeroFrom:
            case LaneZeroTo:
            case SteadyWith: {
                const BYTE* marker = id == SteadyFrom       ? kSteadyFromMarker
                                     : id == SteadyTo       ? kSteadyToMarker
                                     : id == SteadyHint     ? kSteadyHintMarker
                                     : id == OtherLanesFrom ? kOtherLanesFromMarker
                                     : id == OtherLanesTo   ? kOtherLanesToMarker
                                     : id == LaneZeroFrom   ? kLaneZeroFromMarker
                                     : id == LaneZeroTo     ? kLaneZeroToMarker
                                                            : kSteadyWithMarker;
                b.Add({marker[0], marker[1], marker[2], marker[3]});
                break;
            }
            case MovmskpsRX:
                if (o.r1 == EBP) return false;
                b.Add({0x0F, 0x50, 0xC0 + 8 * o.r1 + o.x});
                break;
            case FldSt: b.Add({0xD9, 0xC0 + o.digit}); break;
            case FstpSt: b.Add({0xDD, 0xD8 + o.digit}); break;
            case MovEaxEbpN:
                b.Add({0x8B, 0x85});
                b.Add32(uint32_t(o.integer));
                break;
            case JnzN:
                b.Add({0x0F, 0x85});
                b.Add32(uint32_t(o.integer));
                break;
            default: {
                // The lane forms create their variable whatever the register.
                bool lane = id == MovRVE || id == MovVER || id == AddRVE;
                if (lane) var = Named(o.name, true);
                const Combo* c = FindCombo(id, o.r1, o.r2);
                if (!c) return false;
                for (int i = 0; i < c->count; ++i) b.Add({c->bytes[i]});
                if (id == ShlRN || id == ShrRN) {
                    b.Add({o.integer & 0xFF});
                } else if (lane) {
                    field = 2, element = o.lane;
                    b.Add32(0);
                } else if (id == AddRW || id == SubRW || id == AndRW || id == CmpRN || id == MovRW ||
                           id == MovMemW) {
                    if (id != CmpRN && !o.wave.empty()) waveField = b.n;
                    b.Add32(uint32_t(o.integer));
                }
                break;
            }
            }
        }

        if (b.n != kFormLength[id] || b.n > int(sizeof b.b)) return false;  // the two passes must count alike
        const int start = m_offset;
        if (!m_writer->Write(b.b, b.n)) return false;
        if (var && field >= 0) var->AddReference(start + field, element, m_stage);
        if (jump >= 0) m_jumps.push_back(Jump{Place{m_stage, start}, o.label, jump});
        // Stored code is patched again on loading, in stage 1 only; elsewhere the address is
        // written now and not recorded, so a reload can never patch the wrong stage.
        if (waveField >= 0 && m_stage == 1) m_code->AddWaveTable(o.wave.c_str(), start + waveField);
        return true;
    }

    // Offset of the first label of that exact name, or -1 when there is none.
    int LabelOffset(const std::string& label) const
    {
        if (!m_names || !m_offsets) return -1;
        auto it = m_labels.find(label);
        return it == m_labels.end() ? -1 : m_offsets->GetAt(it->second);
    }

    CCompiledCode* m_code;
    CStringArray* m_names;
    CWordArray* m_offsets;
    int m_stage = 1;
    int m_offset = 0;
    std::unique_ptr<kv::CodeWriter> m_writer;
    bool m_refused = false;
    std::unordered_map<std::string, CVar*> m_byName;
    std::unordered_map<std::string, int> m_labels;  // name -> index of its first entry
    std::unordered_map<std::string, Place> m_defined;  // name -> where this pass met it first
    std::vector<Jump> m_jumps;
};

}  // namespace

bool CAssCode::Compile(CString text, CCompiledCode* code, CStringArray* labelNames,
                       CWordArray* labelOffsets, bool engineForms, int* stoppedAt)
{
    code->m_waveTypes.RemoveAll();
    code->m_waveOffsets.RemoveAll();
    CodePass pass(code, labelNames, labelOffsets);
    Operands ops;
    ops.engineForms = engineForms;
    const int stop = asmlang::Parse(text, pass, ops);
    if (stoppedAt) *stoppedAt = stop;
    return pass.Finish();
}

namespace {
CCompiledCode* CompileText(const CString& text, CInstBase* owner, int margin, bool* ok, bool engineForms,
                           int* stoppedAt)
{
    int sizes[kStageCount] = {0, 0, 0, 0};
    CStringArray names;
    CWordArray offsets;
    CAssCodeSize::Measure(text, &sizes[0], &sizes[1], &sizes[2], &sizes[3], &names, &offsets, engineForms);
    auto* code = new CCompiledCode(owner, sizes[0] + margin, sizes[1] + margin, sizes[2] + margin,
                                   sizes[3] + margin);
    bool accepted = CAssCode::Compile(text, code, &names, &offsets, engineForms, stoppedAt);
    if (ok) *ok = accepted;
    return code;
}
}  // namespace

CCompiledCode* CompileAssemblerText(const CString& text, CInstBase* owner, int margin, bool* ok, int* stoppedAt)
{
    return CompileText(text, owner, margin, ok, false, stoppedAt);
}

CCompiledCode* CompileEngineText(const CString& text, CInstBase* owner, int margin, bool* ok)
{
    return CompileText(text, owner, margin, ok, true, nullptr);
}
