// The pass over assembled routines that drops a reload of what was just stored.
#include "codegen/RoutinePass.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "codegen/X86Encode.h"
#include "codegen/X86Facts.h"

namespace {

// One decoded instruction: where it starts, its facts and, for a relative jump, where it lands.
struct Instruction {
    int at;
    int length;
    int relAt = -1;
    int relSize = 0;
    int target = 0;
    x86::Facts facts;
};

// Decodes the instruction forms of the table of x86 facts; false for anything else, and for
// jumps through registers or memory, whose targets the pass cannot see.
bool Decode(const BYTE* p, int avail, Instruction& in)
{
    in.length = 0;
    if (!x86::Decode(p, avail, in.facts)) return false;
    in.length = in.facts.length;
    in.relAt = in.facts.relAt;
    in.relSize = in.facts.relSize;
    return true;
}

int ReadRel(const BYTE* p, int size)
{
    return size == 1 ? int(int8_t(p[0])) : int(int32_t(x86::ReadU32(p)));
}

// "movaps [ebp+d32],xmmN" followed by "movaps xmmN,[ebp+d32]" of the same N and d.
bool IsReload(const BYTE* code, const Instruction& store, const Instruction& load)
{
    const BYTE* s = code + store.at;
    const BYTE* l = code + load.at;
    return store.length == 7 && load.length == 7 && s[0] == 0x0F && s[1] == 0x29 && (s[2] & 0xC7) == 0x85 &&
           l[0] == 0x0F && l[1] == 0x28 && std::memcmp(s + 2, l + 2, 5) == 0;
}

// How an instruction reaches the data block, which only ebp addresses.
struct BlockUse {
    bool opaque = false;  // ebp as a register operand, an ebp-based address with an index, or a call
    bool slot = false;    // an operand [ebp+disp]
    int disp = 0;
};

// What a decoded instruction does with the block.
BlockUse UseOf(const BYTE* p, const Instruction& in)
{
    BlockUse use;
    const x86::Facts& f = in.facts;
    if (in.relAt >= 0) return use;
    const uint8_t ebp = x86::RegBit(x86::EBP);
    // ebp as an operand, or used without being named; a call may read any slot
    if ((f.regOperands & ebp) || ((f.reads | f.writes) & ebp & ~f.named) || f.kind == x86::Kind::kCall)
        use.opaque = true;
    if (f.modRmAt < 0) return use;
    const BYTE* m = p + f.modRmAt;
    const int mod = m[0] >> 6, rm = m[0] & 7;
    if (mod == 3) return use;
    if (rm == 4) {
        const int base = m[1] & 7, index = (m[1] >> 3) & 7;
        if (index == 5 || (base == 5 && mod != 0 && index != 4)) {
            use.opaque = true;
        } else if (base == 5 && mod != 0) {
            use.slot = true;
            use.disp = mod == 1 ? int(int8_t(m[2])) : int(int32_t(x86::ReadU32(m + 2)));
        }
    } else if (rm == 5 && mod != 0) {
        use.slot = true;
        use.disp = mod == 1 ? int(int8_t(m[1])) : int(int32_t(x86::ReadU32(m + 1)));
    }
    if (f.addressOnly && use.slot) use.opaque = true;  // lea of an address in the block passes it on
    return use;
}

// A routine decoded: every instruction in order, and which offsets a jump lands on.
struct Decoded {
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
};

}  // namespace

struct RoutineDecodeScope::Kept {
    // A routine's bytes as they were decoded, and what DecodeAll gave for them (null where they
    // do not decode).
    struct Routine {
        std::vector<BYTE> bytes;
        std::unique_ptr<Decoded> decoded;
    };
    std::vector<Routine> routines;
    int decodes = 0;
};

namespace {

// The scope that serves this thread's passes, if any.
thread_local RoutineDecodeScope* t_decodeScope = nullptr;

}  // namespace

RoutineDecodeScope::RoutineDecodeScope() : m_kept(new Kept), m_outer(t_decodeScope) { t_decodeScope = this; }

RoutineDecodeScope::~RoutineDecodeScope() { t_decodeScope = m_outer; }

int RoutineDecodeScope::Decodes() const { return m_kept->decodes; }

namespace {

bool DecodeEach(const BYTE* code, int length, std::vector<Instruction>& list, std::vector<bool>& isTarget);

// Keeps d as what code[0, length) decodes to, in the scope that serves this thread (there is one).
const Decoded* Keep(const BYTE* code, int length, std::unique_ptr<Decoded> d)
{
    std::vector<RoutineDecodeScope::Kept::Routine>& kept = t_decodeScope->KeptRoutines().routines;
    kept.push_back({std::vector<BYTE>(code, code + length), std::move(d)});
    return kept.back().decoded.get();
}

// Every instruction of code[0, length) in order, and which offsets a jump lands on; null for a
// routine holding an instruction the pass does not know or a jump that leaves it. The result is
// own, or within a RoutineDecodeScope what the scope keeps: there the same bytes are decoded once
// (and the result stays while the scope lives, whatever is done to code after).
const Decoded* DecodeAll(const BYTE* code, int length, Decoded& own)
{
    if (!t_decodeScope || length <= 0) return DecodeEach(code, length, own.list, own.isTarget) ? &own : nullptr;
    for (const RoutineDecodeScope::Kept::Routine& r : t_decodeScope->KeptRoutines().routines)
        if (r.bytes.size() == size_t(length) && std::memcmp(r.bytes.data(), code, size_t(length)) == 0)
            return r.decoded.get();
    std::unique_ptr<Decoded> d(new Decoded);
    if (!DecodeEach(code, length, d->list, d->isTarget)) d.reset();
    t_decodeScope->KeptRoutines().decodes++;
    return Keep(code, length, std::move(d));
}

bool DecodeEach(const BYTE* code, int length, std::vector<Instruction>& list, std::vector<bool>& isTarget)
{
    isTarget.assign(size_t(length) + 1, false);
    for (int at = 0; at < length;) {
        Instruction in;
        in.at = at;
        if (!Decode(code + at, length - at, in)) return false;
        if (in.relAt >= 0) {
            in.target = at + in.length + ReadRel(code + at + in.relAt, in.relSize);
            if (in.target < 0 || in.target > length) return false;
            isTarget[size_t(in.target)] = true;
        }
        list.push_back(in);
        at += in.length;
    }
    return true;
}

// Keeps what the rewritten routine (Rewrite: list without what drop marks, moved[old offset] its
// new offset) decodes to without decoding it: the same instructions at their new offsets, each
// jump landing where it was re-aimed. Not where a jump lands inside an instruction or one of a
// byte's distance no longer holds it (decoding would tell otherwise).
void KeepRewritten(const std::vector<BYTE>& result, const std::vector<Instruction>& list,
                   const std::vector<bool>& drop, const std::vector<int>& moved)
{
    std::unique_ptr<Decoded> d(new Decoded);
    d->isTarget.assign(result.size() + 1, false);
    d->list.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        if (drop[i]) continue;
        Instruction in = list[i];
        in.at = moved[size_t(in.at)];
        if (in.relAt >= 0) {
            in.target = moved[size_t(in.target)];
            const int distance = in.target - (in.at + in.length);
            if (in.target < 0 || (in.relSize == 1 && (distance < -128 || distance > 127))) return;
            d->isTarget[size_t(in.target)] = true;
        }
        d->list.push_back(in);
    }
    Keep(result.data(), int(result.size()), std::move(d));
}

// Writes the routine without the dropped instructions, jumps re-aimed (a jump to a dropped
// instruction lands on the next one kept); returns the new length.
int Rewrite(BYTE* code, int length, const std::vector<Instruction>& list, const std::vector<bool>& drop)
{
    std::vector<int> moved(size_t(length) + 1, -1);
    int out = 0;
    for (size_t i = 0; i < list.size(); i++) {
        moved[size_t(list[i].at)] = out;
        if (!drop[i]) out += list[i].length;
    }
    moved[size_t(length)] = out;

    std::vector<BYTE> result;
    result.reserve(size_t(out));
    for (size_t i = 0; i < list.size(); i++) {
        if (drop[i]) continue;
        const Instruction& in = list[i];
        const size_t start = result.size();
        result.insert(result.end(), code + in.at, code + in.at + in.length);
        if (in.relAt < 0) continue;
        const int distance = moved[size_t(in.target)] - (moved[size_t(in.at)] + in.length);
        BYTE* field = result.data() + start + size_t(in.relAt);
        if (in.relSize == 1) {
            field[0] = BYTE(int8_t(distance));  // jumps only get shorter: it still fits
        } else {
            x86::WriteU32(field, uint32_t(distance));
        }
    }
    if (!result.empty()) std::memcpy(code, result.data(), result.size());
    if (t_decodeScope) KeepRewritten(result, list, drop, moved);
    return out;
}

// Whether the flags as they stand before instruction k are never read: a full setting of them,
// the routine's return or its end comes first. The code after a section routine reads none.
bool FlagsDeadAt(const BYTE*, const std::vector<Instruction>& list, size_t k)
{
    for (; k < list.size(); k++) {
        const x86::Facts& f = list[k].facts;
        if (f.kind == x86::Kind::kReturn) return true;
        if (f.flags != x86::FlagUse::kNone) return f.flags == x86::FlagUse::kSet;
    }
    return true;  // the routine's end: what follows it reads no flags it leaves
}

// Whether an instruction may change ecx, or give control to code that may.
bool MayChangeEcx(const Instruction& in)
{
    return in.facts.kind == x86::Kind::kCall || (in.facts.writes & x86::RegBit(x86::ECX));
}

bool IsControlRateTest(const BYTE* p, const Instruction& in)
{
    static const BYTE kTest[] = {0xF7, 0xC1, 0x03, 0x00, 0x00, 0x00};
    return in.length == 6 && std::memcmp(p, kTest, 6) == 0;
}

bool IsJnz(const BYTE* p, const Instruction& in)
{
    return in.relAt >= 0 && (p[0] == 0x75 || (p[0] == 0x0F && p[1] == 0x85));
}

}  // namespace

int DropReloads(BYTE* code, int length, const std::set<int>& unreadSlots)
{
    if (!code || length <= 0) return length;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return length;
    const std::vector<Instruction>& list = decoded->list;
    const std::vector<bool>& isTarget = decoded->isTarget;

    // The store each dropped reload follows, with nothing but no-ops between them.
    std::vector<bool> drop(list.size(), false);
    std::vector<size_t> storeOf(list.size(), 0);
    bool any = false;
    for (size_t i = 1; i < list.size(); i++) {
        if (isTarget[size_t(list[i].at)]) continue;
        size_t store = i - 1;
        while (store > 0 && code[list[store].at] == 0x90 && !isTarget[size_t(list[store].at)]) store--;
        if (code[list[store].at] == 0x90 || !IsReload(code, list[store], list[i])) continue;
        drop[i] = any = true;
        storeOf[i] = store;
    }
    if (!any) return length;

    // A store whose reload went is dropped too when its slot is one that nothing outside the
    // routine reads and no other instruction of the routine touches: what the routine does
    // with its block must be plain to see (ebp only ever a base without an index, no calls).
    if (!unreadSlots.empty()) {
        std::vector<BlockUse> uses(list.size());
        bool plain = true;
        for (size_t i = 0; i < list.size() && plain; i++) {
            uses[i] = UseOf(code + list[i].at, list[i]);
            plain = !uses[i].opaque;
        }
        for (size_t i = 1; plain && i < list.size(); i++) {
            if (!drop[i] || !unreadSlots.count(uses[i].disp)) continue;
            const int slot = uses[i].disp;
            bool alone = true;
            for (size_t j = 0; j < list.size() && alone; j++)
                alone = j == i || j == storeOf[i] || !uses[j].slot || uses[j].disp <= slot - 16 ||
                        uses[j].disp >= slot + 16;
            if (alone) drop[storeOf[i]] = true;
        }
    }

    return Rewrite(code, length, list, drop);
}

int SettleControlRateTests(BYTE* code, int length, bool controlSample)
{
    if (!code || length <= 0) return length;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return length;
    const std::vector<Instruction>& list = decoded->list;
    const std::vector<bool>& isTarget = decoded->isTarget;
    for (const Instruction& in : list)
        if (MayChangeEcx(in)) return length;

    std::vector<bool> drop(list.size(), false);
    bool any = false;
    for (size_t i = 0; i + 1 < list.size(); i++) {
        const Instruction& test = list[i];
        const Instruction& jump = list[i + 1];
        if (!IsControlRateTest(code + test.at, test) || !IsJnz(code + jump.at, jump) || isTarget[size_t(jump.at)])
            continue;
        if (controlSample) {
            // The jump is never taken: both go when what follows sets the flags before it reads any.
            if (!FlagsDeadAt(code, list, i + 2)) continue;
            drop[i] = drop[i + 1] = any = true;
            i++;
            continue;
        }
        // The jump is always taken: the test, the jump and what they skip go when no other jump
        // lands inside what is skipped and the flags are not read where the jump lands.
        if (jump.target <= jump.at) continue;
        size_t end = i + 2;
        while (end < list.size() && list[end].at < jump.target) end++;
        if (end == list.size() || list[end].at != jump.target || !FlagsDeadAt(code, list, end)) continue;
        bool closed = true;
        for (size_t j = 0; j < list.size() && closed; j++) {
            if (list[j].relAt < 0 || (j >= i && j < end)) continue;
            closed = list[j].target <= jump.at || list[j].target >= jump.target;
        }
        for (size_t j = i + 2; j < end && closed; j++) closed = !drop[j];
        if (!closed) continue;
        for (size_t j = i; j < end; j++) drop[j] = true;
        any = true;
        i = end - 1;
    }
    return any ? Rewrite(code, length, list, drop) : length;
}

namespace {

bool IsMarker(const BYTE* p, const Instruction& in, const BYTE* marker)
{
    return in.length == 4 && std::memcmp(p, marker, 4) == 0;
}

// Memory that an instruction reaches other than as a slot [ebp+d].
enum class OtherMemory { kNone, kThroughRegister, kAbsolute };

OtherMemory OtherMemoryOf(const BYTE* p, int modRm)
{
    const BYTE m = p[modRm];
    const int mod = m >> 6, rm = m & 7;
    if (mod == 3) return OtherMemory::kNone;
    int base = rm;
    if (rm == 4) base = p[modRm + 1] & 7;
    if (mod == 0 && base == 5) return OtherMemory::kAbsolute;
    return base == 5 ? OtherMemory::kNone : OtherMemory::kThroughRegister;
}

struct Region {
    size_t from, to;  // the markers
    bool hint = false;  // opened by "steadyhint;": what writes what it reads does not keep it
    bool with = false;  // opened by "steadywith;": it goes when the region before it goes
    bool goes = false;
};

// Marks which instructions no sample that is not a control sample runs: what a control-rate test
// skips when no jump from elsewhere lands inside it and no instruction changes ecx.
std::vector<bool> SkippedBetweenControlSamples(const BYTE* code, const std::vector<Instruction>& list,
                                               const std::vector<bool>& isTarget)
{
    std::vector<bool> skipped(list.size(), false);
    for (const Instruction& in : list)
        if (MayChangeEcx(in)) return skipped;
    for (size_t i = 0; i + 1 < list.size(); i++) {
        const Instruction& jump = list[i + 1];
        if (!IsControlRateTest(code + list[i].at, list[i]) || !IsJnz(code + jump.at, jump) ||
            isTarget[size_t(jump.at)] || jump.target <= jump.at)
            continue;
        size_t end = i + 2;
        while (end < list.size() && list[end].at < jump.target) end++;
        bool closed = true;
        for (size_t j = 0; j < list.size() && closed; j++) {
            if (list[j].relAt < 0 || (j >= i && j < end)) continue;
            closed = list[j].target <= jump.at || list[j].target >= jump.target;
        }
        for (size_t j = i + 2; closed && j < end; j++) skipped[j] = true;
    }
    return skipped;
}

// Whether a region may go at all, whatever writes what.
bool CanGo(const BYTE* code, const std::vector<Instruction>& list, const Region& r)
{
    const int start = list[r.from].at, end = list[r.to].at + list[r.to].length;
    for (size_t k = r.from + 1; k < r.to; k++) {
        const Instruction& in = list[k];
        const BYTE* p = code + in.at;
        if (in.facts.kind != x86::Kind::kOrdinary) return false;  // a call, return, push, pop or x87
        if (in.relAt >= 0 && (in.target < start || in.target > end)) return false;
        const int modRm = in.facts.modRmAt;
        if (modRm < 0) continue;
        const OtherMemory other = OtherMemoryOf(p, modRm);
        if (other == OtherMemory::kAbsolute) return false;
        if (other == OtherMemory::kThroughRegister && in.facts.writesMemory) return false;
    }
    for (size_t j = 0; j < list.size(); j++) {
        if (list[j].relAt < 0 || (j >= r.from && j <= r.to)) continue;
        if (list[j].target > start && list[j].target < list[r.to].at) return false;
    }
    return FlagsDeadAt(code, list, r.to + 1);
}

bool Overlaps(int a, int b) { return a > b - 16 && a < b + 16; }

// Whether a slot of sorted (in order) overlaps b.
bool OverlapsAny(const std::vector<int>& sorted, int b)
{
    const auto first = std::upper_bound(sorted.begin(), sorted.end(), b - 16);
    return first != sorted.end() && Overlaps(*first, b);
}

// Marks in drop the markers of every region between fromMarker and toMarker, and its code too
// when withCode and no jump leaves it or lands inside it from outside. True when it found one.
bool DropRegions(const BYTE* code, const std::vector<Instruction>& list, const BYTE* fromMarker, const BYTE* toMarker,
                 bool withCode, std::vector<bool>& drop)
{
    bool any = false;
    for (size_t from = 0; from < list.size(); from++) {
        if (!IsMarker(code + list[from].at, list[from], fromMarker)) continue;
        size_t to = from + 1;
        while (to < list.size() && !IsMarker(code + list[to].at, list[to], toMarker)) to++;
        if (to == list.size()) break;
        bool closed = withCode;
        const int begin = list[from].at, end = list[to].at;
        for (size_t k = 0; k < list.size() && closed; k++) {
            if (list[k].relAt < 0) continue;
            const int target = list[k].target;
            closed = k > from && k < to ? target >= begin && target <= end : target <= begin || target >= end;
        }
        for (size_t k = from; k <= to; k++)
            if (closed || k == from || k == to) drop[k] = true;
        any = true;
        from = to;
    }
    return any;
}

}  // namespace

int SettleSteadyRegions(BYTE* code, int length, bool steady, bool controlSample, std::set<int>* stored)
{
    if (!code || length <= 0) return length;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return length;
    const std::vector<Instruction>& list = decoded->list;
    const std::vector<bool>& isTarget = decoded->isTarget;

    std::vector<bool> drop(list.size(), false);
    std::vector<Region> regions;
    size_t open = list.size();
    bool hint = false, with = false;
    for (size_t i = 0; i < list.size(); i++) {
        const BYTE* p = code + list[i].at;
        if (IsMarker(p, list[i], kSteadyFromMarker) || IsMarker(p, list[i], kSteadyHintMarker) ||
            IsMarker(p, list[i], kSteadyWithMarker)) {
            drop[i] = true;
            open = i;  // a region opened twice is the later one
            hint = IsMarker(p, list[i], kSteadyHintMarker);
            with = IsMarker(p, list[i], kSteadyWithMarker);
        } else if (IsMarker(p, list[i], kSteadyToMarker)) {
            drop[i] = true;
            if (open < i) regions.push_back({open, i, hint, with});
            open = list.size();
        } else if (IsMarker(p, list[i], kOtherLanesFromMarker) || IsMarker(p, list[i], kOtherLanesToMarker)) {
            drop[i] = true;
        }
    }
    // Code for lane 0 alone goes in a form for all lanes; what it writes keeps no region.
    DropRegions(code, list, kLaneZeroFromMarker, kLaneZeroToMarker, true, drop);
    const std::vector<bool> laneZero = drop;
    bool plain = steady && !regions.empty();
    std::vector<BlockUse> uses(list.size());
    std::vector<bool> writes(list.size(), false);
    for (size_t i = 0; i < list.size() && plain; i++) {
        uses[i] = UseOf(code + list[i].at, list[i]);
        plain = !uses[i].opaque;
        writes[i] = uses[i].slot && list[i].facts.writesMemory && !laneZero[i];
    }
    if (plain) {
        const std::vector<bool> skipped =
            controlSample ? std::vector<bool>(list.size(), false) : SkippedBetweenControlSamples(code, list, isTarget);
        for (Region& r : regions) r.goes = CanGo(code, list, r);
        // Which region each instruction lies in, if any; the slots each region reaches, in order.
        std::vector<int> regionOf(list.size(), -1);
        std::vector<std::vector<int>> reached(regions.size());
        for (size_t n = 0; n < regions.size(); n++) {
            for (size_t k = regions[n].from; k <= regions[n].to; k++) {
                regionOf[k] = int(n);
                if (k > regions[n].from && k < regions[n].to && uses[k].slot) reached[n].push_back(uses[k].disp);
            }
            std::sort(reached[n].begin(), reached[n].end());
        }
        // A region stays when something that still runs writes what it reaches; each one that
        // stays may keep others, until none changes.
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t n = 0; n < regions.size(); n++) {
                Region& r = regions[n];
                if (r.goes && r.with && (n == 0 || !regions[n - 1].goes)) {
                    r.goes = false;
                    changed = true;
                }
                if (!r.goes || r.hint || r.with) continue;
                for (size_t j = 0; j < list.size() && r.goes; j++) {
                    if (!writes[j] || (j > r.from && j < r.to)) continue;
                    const bool before = j < r.from;
                    if (before && (skipped[j] || (regionOf[j] >= 0 && regions[size_t(regionOf[j])].goes))) continue;
                    if (OverlapsAny(reached[n], uses[j].disp)) r.goes = false;
                }
                changed = changed || !r.goes;
            }
        }
        for (const Region& r : regions)
            for (size_t k = r.from; r.goes && k <= r.to; k++) drop[k] = true;
        // What a dropped region stored is read from the block by what stays.
        std::vector<int> staying;
        for (size_t j = 0; stored && j < list.size(); j++)
            if (!drop[j] && uses[j].slot) staying.push_back(uses[j].disp);
        std::sort(staying.begin(), staying.end());
        for (size_t k = 0; stored && k < list.size(); k++) {
            if (!writes[k] || regionOf[k] < 0 || !regions[size_t(regionOf[k])].goes) continue;
            if (OverlapsAny(staying, uses[k].disp)) stored->insert(uses[k].disp);
        }
    }
    for (size_t i = 0; i < list.size(); i++)
        if (drop[i]) return Rewrite(code, length, list, drop);
    return length;
}

int DropOtherLanes(BYTE* code, int length)
{
    if (!code || length <= 0) return length;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return length;
    const std::vector<Instruction>& list = decoded->list;
    std::vector<bool> drop(list.size(), false);
    // The other lanes' code goes; the code for lane 0 alone stays without its markers.
    const bool other = DropRegions(code, list, kOtherLanesFromMarker, kOtherLanesToMarker, true, drop);
    const bool laneZero = DropRegions(code, list, kLaneZeroFromMarker, kLaneZeroToMarker, false, drop);
    return other || laneZero ? Rewrite(code, length, list, drop) : length;
}

bool MoveBlockBase(BYTE* code, int length, int reg)
{
    if (!code || length <= 0 || reg < 0 || reg > 7 || reg == 4 || reg == 5) return false;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return false;
    const std::vector<Instruction>& list = decoded->list;
    // Where each instruction's ebp base lies: its ModRM byte, or its SIB byte.
    std::vector<BYTE*> bases;
    const uint8_t ebp = x86::RegBit(x86::EBP);
    for (const Instruction& in : list) {
        const x86::Facts& f = in.facts;
        // reg named, or read or written without being named (cdq, mul, div, rdtsc, cpuid)
        if (f.Uses(reg) || f.kind == x86::Kind::kCall) return false;
        if (!f.Uses(x86::EBP)) continue;
        // ebp used otherwise than as a base: an operand, a push or pop, unnamed, an index.
        if ((f.regOperands & ebp) || !(f.named & ebp) || f.modRmAt < 0) return false;
        BYTE* m = code + in.at + f.modRmAt;
        if ((m[0] >> 6) == 3) return false;
        const int rm = m[0] & 7;
        if (rm == 4 && ((m[1] >> 3) & 7) == 5) return false;
        bases.push_back(rm == 4 ? m + 1 : m);
    }
    for (BYTE* b : bases) *b = BYTE((*b & 0xF8) | reg);
    return true;
}

bool KeepsToItsBlock(const BYTE* code, int length, uint32_t from, uint32_t to)
{
    if (!code || length <= 0) return false;
    Decoded own;
    const Decoded* decoded = DecodeAll(code, length, own);
    if (!decoded) return false;
    const std::vector<Instruction>& list = decoded->list;
    const uint8_t kept = x86::RegBit(x86::EBX) | x86::RegBit(x86::ECX) | x86::RegBit(x86::EBP);
    for (const Instruction& in : list) {
        const x86::Facts& f = in.facts;
        const BYTE* p = code + in.at;
        if (f.kind == x86::Kind::kCall || f.kind == x86::Kind::kReturn || f.kind == x86::Kind::kStack) return false;
        if ((f.writes & kept) || f.Uses(x86::ESP)) return false;
        const BlockUse use = UseOf(p, in);
        if (use.opaque) return false;
        // Memory it writes is a slot of its block.
        if (f.writesMemory && !use.slot) return false;
        // No address or immediate in its bytes falls in [from, to).
        for (int k = 0; k + 4 <= in.length; k++) {
            const uint32_t v = x86::ReadU32(p + k);
            if (v >= from && v < to) return false;
        }
    }
    return true;
}

namespace {

// Whether an instruction is "movaps [ebp+d32],xmmN", and the slot d it stores.
bool IsSlotStore(const BYTE* p, const Instruction& in, int* slot)
{
    if (in.length != 7 || p[0] != 0x0F || p[1] != 0x29 || (p[2] & 0xC7) != 0x85) return false;
    *slot = int(int32_t(x86::ReadU32(p + 3)));
    return true;
}

bool Reaches(const BlockUse& use, int slot)
{
    return use.slot && use.disp < slot + 16 && slot < use.disp + 16;
}

}  // namespace

int DropStoresNextOverwrites(BYTE* code, int length, const BYTE* next, int nextLength, const std::set<int>& between)
{
    if (!code || length <= 0 || !next || nextLength <= 0) return length;
    Decoded own, nextOwn;
    const Decoded* decoded = DecodeAll(code, length, own);
    const Decoded* nextDecoded = decoded ? DecodeAll(next, nextLength, nextOwn) : nullptr;
    if (!nextDecoded) return length;
    const std::vector<Instruction>& list = decoded->list;
    const std::vector<Instruction>& following = nextDecoded->list;
    std::vector<BlockUse> uses, nextUses;
    for (const Instruction& in : list) uses.push_back(UseOf(code + in.at, in));
    for (const Instruction& in : following) nextUses.push_back(UseOf(next + in.at, in));
    // Both must show plainly what they do with the block, and run only forwards.
    auto plain = [](const std::vector<Instruction>& l, const std::vector<BlockUse>& u) {
        for (size_t i = 0; i < l.size(); i++)
            if (u[i].opaque || (l[i].relAt >= 0 && l[i].target <= l[i].at) || l[i].facts.kind != x86::Kind::kOrdinary ||
                (l[i].facts.writesMemory && !u[i].slot))
                return false;
        return true;
    };
    if (!plain(list, uses) || !plain(following, nextUses)) return length;
    // Whether next stores all 16 bytes of slot, on every way through it, before anything of it
    // reaches them.
    auto overwritten = [&](int slot) {
        for (size_t i = 0; i < following.size(); i++) {
            if (!Reaches(nextUses[i], slot)) continue;
            int stored = 0;
            if (!IsSlotStore(next + following[i].at, following[i], &stored) || stored != slot) return false;
            for (size_t j = 0; j < i; j++)
                if (following[j].relAt >= 0 && following[j].target > following[i].at) return false;
            return true;
        }
        return false;
    };
    std::vector<bool> drop(list.size(), false);
    bool any = false;
    for (size_t i = 0; i < list.size(); i++) {
        int slot = 0;
        if (!IsSlotStore(code + list[i].at, list[i], &slot)) continue;
        bool read = false;
        for (size_t j = i + 1; j < list.size() && !read; j++) read = Reaches(uses[j], slot);
        for (int b : between) read = read || (b < slot + 16 && slot < b + 16);
        if (read || !overwritten(slot)) continue;
        drop[i] = any = true;
    }
    return any ? Rewrite(code, length, list, drop) : length;
}

namespace {

// What an instruction does with the xmm registers (bit n: xmmN), and how many bytes its memory
// operand covers (16 where the pass does not tell it closer). known is false for an SSE form the
// pass does not tell apart; other instructions leave the xmm registers alone.
struct XmmUse {
    bool known = true;
    uint8_t reads = 0, writes = 0;
    int size = 16;
};

XmmUse XmmUseOf(const BYTE* p, const Instruction& in)
{
    XmmUse u;
    int k = 0;
    BYTE prefix = 0;
    if (p[0] == 0x66 || p[0] == 0xF3) prefix = p[k++];
    if (p[k] != 0x0F) {
        if (p[0] == 0x8B || p[0] == 0x89) u.size = 4;  // mov r32,m32 and mov m32,r32
        return u;
    }
    const BYTE op = p[k + 1];
    if (prefix == 0 && ((op >= 0x80 && op <= 0x8F) || op == 0x1F || op == 0x31 || op == 0xA2)) return u;
    const int at = in.facts.modRmAt;
    if (at < 0) {
        u.known = false;
        return u;
    }
    const BYTE m = p[at];
    const bool registerForm = (m >> 6) == 3;
    const uint8_t reg = uint8_t(1u << ((m >> 3) & 7)), rm = registerForm ? uint8_t(1u << (m & 7)) : 0;
    enum { kLoad, kUpdate, kStore, kUpdateRm, kReadRm, kReadReg } form = kUpdate;
    if (prefix == 0) {
        switch (op) {
        case 0x10: case 0x28: case 0x51: case 0x52: case 0x53: case 0x5B: form = kLoad; break;
        case 0x5A: form = kLoad; u.size = 8; break;  // cvtps2pd
        case 0x11: case 0x29: form = kStore; break;
        case 0x12: case 0x16: u.size = 8; break;  // movhlps / movlps, movlhps / movhps
        case 0x50: form = kReadRm; break;          // movmskps
        case 0x14: case 0x54: case 0x55: case 0x56: case 0x57: case 0x58: case 0x59:
        case 0x5C: case 0x5D: case 0x5E: case 0x5F: case 0xC2: case 0xC6: break;
        default: u.known = false;
        }
    } else if (prefix == 0x66) {
        switch (op) {
        case 0x5A: case 0x5B: case 0x6F: case 0x70: form = kLoad; break;  // cvtpd2ps, cvtps2dq, movdqa, pshufd
        case 0x6E: u.writes = reg; u.size = 4; return u;                    // movd xmm,r/m32
        case 0x7E: form = kReadReg; u.size = 4; break;                      // movd r/m32,xmm
        case 0x7F: form = kStore; break;
        case 0x71: case 0x72: case 0x73: form = kUpdateRm; break;          // shifts by an immediate
        case 0x14: case 0x15: case 0x58: case 0x59: case 0x5C: case 0x76:
        case 0xDB: case 0xDF: case 0xEB: case 0xEF: case 0xF5: case 0xFA: case 0xFE: break;
        default: u.known = false;
        }
    } else if (op == 0x7E) {  // F3: movq xmm,xmm/m64
        form = kLoad;
        u.size = 8;
    } else {
        u.known = false;
    }
    switch (form) {
    case kLoad: u.writes = reg; u.reads = rm; break;
    case kUpdate: u.writes = reg; u.reads = uint8_t(reg | rm); break;
    case kStore: u.reads = reg; u.writes = rm; break;
    case kUpdateRm: u.reads = u.writes = uint8_t(1u << (m & 7)); break;
    case kReadRm: u.reads = rm; break;
    case kReadReg: u.reads = reg; break;
    }
    return u;
}

// Bytes [from, to) of the block.
struct Span {
    int from, to;
    bool Meets(const Span& o) const { return from < o.to && o.from < to; }
};

bool MeetsAny(const Span& s, const std::vector<Span>& spans)
{
    for (const Span& o : spans)
        if (s.Meets(o)) return true;
    return false;
}

// A body decoded, with what each instruction does with the block and the xmm registers.
struct Body {
    const BYTE* code = nullptr;
    int length = 0;
    std::vector<Instruction> list;
    std::vector<bool> isTarget;
    std::vector<BlockUse> uses;
    std::vector<XmmUse> xmm;
    std::vector<bool> disp32;  // the operand is [ebp+d32] without a SIB byte

    bool Read(const std::vector<BYTE>& bytes)
    {
        code = bytes.data();
        length = int(bytes.size());
        Decoded own;
        const Decoded* decoded = length > 0 ? DecodeAll(code, length, own) : nullptr;
        if (!decoded) return false;
        list = decoded->list;
        isTarget = decoded->isTarget;
        for (const Instruction& in : list) {
            uses.push_back(UseOf(code + in.at, in));
            xmm.push_back(XmmUseOf(code + in.at, in));
            const int m = in.facts.modRmAt < 0 ? -1 : code[in.at + in.facts.modRmAt];
            disp32.push_back(m >= 0 && (m & 0xC7) == 0x85);
            if (uses.back().opaque || !xmm.back().known) return false;
        }
        return true;
    }
    Span SpanOf(size_t i) const { return {uses[i].disp, uses[i].disp + xmm[i].size}; }
    // Where instruction i starts, or the body's end.
    int At(size_t i) const { return i < list.size() ? list[i].at : length; }
};

// An SSE instruction on registers and slots [ebp+d32] alone, which a lead may hold.
bool LeadMayHold(const Body& b, size_t i)
{
    const Instruction& in = b.list[i];
    const x86::Facts& f = in.facts;
    const uint8_t ebp = x86::RegBit(x86::EBP);
    if (in.relAt >= 0 || f.kind != x86::Kind::kOrdinary || f.flags != x86::FlagUse::kNone) return false;
    if ((f.named | f.reads) & ~ebp || f.writes) return false;
    if (!(b.xmm[i].reads | b.xmm[i].writes)) return false;
    return f.modRmAt < 0 || (b.code[in.at + f.modRmAt] >> 6) == 3 || b.disp32[i];
}

struct Lead {
    std::vector<BYTE> bytes;
    size_t count = 0;         // instructions
    std::vector<int> handed;  // slots it stores that the body reads before it (on the next sample)
    std::vector<Span> reads, writes;
    uint8_t xmmWrites = 0;
};

// The lead's place in a body: instructions [a, *e) that are the lead's, some of its slot stores
// left out (a store that the next sample writes again unread goes from all but the last sample);
// the one such place.
bool FindLead(const Body& b, const Lead& lead, const Body& from, size_t first, size_t* a, size_t* e)
{
    bool found = false;
    for (size_t i = 0; i < b.list.size(); i++) {
        size_t k = i;
        for (size_t j = first; j < first + lead.count; j++) {
            const Instruction& in = from.list[j];
            const bool same = k < b.list.size() && b.list[k].length == in.length &&
                              std::memcmp(b.code + b.list[k].at, from.code + in.at, size_t(in.length)) == 0;
            int slot = 0;
            if (same) {
                k++;
            } else if (!IsSlotStore(from.code + in.at, in, &slot) || j == first ||
                       std::find(lead.handed.begin(), lead.handed.end(), slot) != lead.handed.end()) {
                k = b.list.size() + 1;  // not the lead: a store it hands on never goes
                break;
            }
        }
        if (k > b.list.size()) continue;
        if (found) return false;
        found = true;
        *a = i;
        *e = k;
    }
    return found;
}

// Whether the lead may move up from body b (or, for the first sample, stay) with the code before
// it (rest: the code after it, which the next sample's lead comes before), as the pass asks.
bool LeadMayMove(const Body& b, size_t a, size_t e, const Lead& lead, bool first)
{
    std::vector<Span> handed;
    for (int n : lead.handed) handed.push_back({n, n + 16});
    // No jump steps over the lead or lands inside it.
    for (size_t i = 0; i < b.list.size(); i++) {
        const Instruction& in = b.list[i];
        if (in.relAt < 0) continue;
        if (i < a ? in.target > b.list[a].at : in.target < b.At(e)) return false;
    }
    for (size_t i = a + 1; i <= e; i++)
        if (b.isTarget[size_t(b.At(i))]) return false;
    for (size_t i = 0; i < b.list.size(); i++) {
        // The first sample's code before its lead keeps its place before both leads.
        if ((i >= a && i < e) || (first && i < a)) continue;
        const x86::Facts& f = b.list[i].facts;
        if (f.kind != x86::Kind::kOrdinary && f.kind != x86::Kind::kX87) return false;
        if (f.writesMemory && !b.uses[i].slot) return false;
        if (!b.uses[i].slot) continue;
        const Span s = b.SpanOf(i);
        if (f.writesMemory && (MeetsAny(s, lead.reads) || MeetsAny(s, lead.writes))) return false;
        if (i >= e) {
            // After the lead: nothing of what it writes is reached (the next sample's lead has
            // written it by then).
            if (MeetsAny(s, lead.writes)) return false;
        } else if (!first && MeetsAny(s, lead.writes)) {
            // Before it, on a later sample: what it hands on is read whole from one slot, so the
            // read can take it from the room; nothing else it writes is reached.
            bool inside = false;
            for (int n : lead.handed) inside = inside || (s.from >= n && s.to <= n + 16);
            if (!inside || !MeetsAny(s, handed) || !b.disp32[i]) return false;
            for (const Span& w : lead.writes)
                if (s.Meets(w) && !MeetsAny(w, handed)) return false;
        }
    }
    // Every xmm register the lead writes is written again after it before it is read, ahead of
    // any jump.
    for (int r = 0; r < 8; r++) {
        if (!(lead.xmmWrites & (1 << r))) continue;
        bool settled = false;
        for (size_t i = e; i < b.list.size() && !settled; i++) {
            if (b.list[i].relAt >= 0 || (i > e && b.isTarget[size_t(b.list[i].at)])) return false;
            if (b.xmm[i].reads & (1 << r)) return false;
            settled = (b.xmm[i].writes & (1 << r)) != 0;
        }
        if (!settled) return false;
    }
    return true;
}

// Instructions [from, to) of b, each operand on a handed slot turned to the same place in room.
void PutRenamed(std::vector<BYTE>& out, const Body& b, size_t from, size_t to, const Lead& lead, uint32_t room)
{
    for (size_t i = from; i < to; i++) {
        const Instruction& in = b.list[i];
        const size_t start = out.size();
        out.insert(out.end(), b.code + in.at, b.code + in.at + in.length);
        if (!b.uses[i].slot || !b.disp32[i]) continue;
        for (size_t j = 0; j < lead.handed.size(); j++) {
            const int n = lead.handed[j];
            const int d = b.uses[i].disp;
            if (d < n || d >= n + 16) continue;
            BYTE* m = out.data() + start + size_t(in.facts.modRmAt);
            m[0] = BYTE((m[0] & 0x38) | 0x05);  // [d32]
            x86::WriteU32(m + 1, room + uint32_t(j * 16 + (d - n)));
        }
    }
}

// The lead that ends at instruction e of b: the largest run of lead instructions before e that
// reads no register it has not written itself and hands at least one slot on.
bool LeadEndingAt(const Body& b, size_t e, Lead* lead)
{
    // Where such a run may start, from the longest.
    std::vector<size_t> starts;
    uint8_t live = 0;
    for (size_t i = e; i-- > 0;) {
        if (!LeadMayHold(b, i)) break;
        live = uint8_t((live & ~b.xmm[i].writes) | b.xmm[i].reads);
        if (live == 0) starts.insert(starts.begin(), i);
    }
    for (size_t a : starts) {
        Lead l;
        l.count = e - a;
        l.bytes.assign(b.code + b.list[a].at, b.code + b.At(e));
        for (size_t i = a; i < e; i++) {
            (b.list[i].facts.writesMemory ? l.writes : l.reads).push_back(b.SpanOf(i));
            l.xmmWrites = uint8_t(l.xmmWrites | b.xmm[i].writes);
            int n = 0;
            if (!IsSlotStore(b.code + b.list[i].at, b.list[i], &n)) continue;
            bool readBefore = false;
            for (size_t j = 0; j < a && !readBefore; j++)
                readBefore = b.uses[j].slot && !b.list[j].facts.writesMemory && b.SpanOf(j).Meets({n, n + 16});
            bool known = false;
            for (int h : l.handed) known = known || h == n;
            if (readBefore && !known) l.handed.push_back(n);
        }
        if (l.handed.empty() || l.handed.size() > size_t(kLeadSlots)) continue;
        // The lead itself reads nothing it hands on (it writes it afresh).
        bool own = false;
        for (size_t i = a; i < e && !own; i++) {
            int n = 0;
            if (IsSlotStore(b.code + b.list[i].at, b.list[i], &n)) continue;
            for (int h : l.handed) own = own || (b.uses[i].slot && b.SpanOf(i).Meets({h, h + 16}));
        }
        if (own) continue;
        *lead = l;
        return true;
    }
    return false;
}

// Where the lead [a, e) of b is followed at once by the one at next's instruction n, which begins
// by loading ("movaps xmmR,[ebp+d]") a slot that b's lead stores ("movaps [ebp+d],xmmS") and
// then leaves alone, with xmmR neither read nor written after the store: the instruction after
// that store (where a copy xmmR := xmmS takes the next lead's load's place). Else e.
size_t HandOver(const Body& b, size_t a, size_t e, const Body& next, size_t n)
{
    const BYTE* load = next.code + next.list[n].at;
    if (next.list[n].length != 7 || load[0] != 0x0F || load[1] != 0x28 || (load[2] & 0xC7) != 0x85) return e;
    const int slot = next.uses[n].disp, reg = (load[2] >> 3) & 7;
    for (size_t k = e; k-- > a;) {
        int stored = 0;
        if (IsSlotStore(b.code + b.list[k].at, b.list[k], &stored) && stored == slot) return k + 1;
        if ((b.xmm[k].reads | b.xmm[k].writes) & (1 << reg)) return e;
        if (b.list[k].facts.writesMemory && b.SpanOf(k).Meets({slot, slot + 16})) return e;
    }
    return e;
}

}  // namespace

bool RunLeadsAhead(std::vector<BYTE> bodies[4], uint32_t room, const std::set<int>& between)
{
    Body b[4];
    for (int s = 0; s < 4; s++)
        if (!bodies[s].size() || !b[s].Read(bodies[s])) return false;
    const Body& last = b[3];
    for (size_t e = 1; e <= last.list.size(); e++) {
        int stored = 0;
        if (!IsSlotStore(last.code + last.list[e - 1].at, last.list[e - 1], &stored)) continue;
        Lead lead;
        if (!LeadEndingAt(last, e, &lead)) continue;
        bool fits = true;
        for (int n : between) fits = fits && !MeetsAny({n, n + 16}, lead.writes);
        size_t at[4], end[4];
        for (int s = 0; s < 4 && fits; s++)
            fits = FindLead(b[s], lead, last, e - lead.count, &at[s], &end[s]) &&
                   LeadMayMove(b[s], at[s], end[s], lead, s == 0);
        if (!fits) continue;
        // Sample s: its code before the lead (reading what the lead handed on a sample before
        // from the room), the next sample's lead (handing on through the room, the last one into
        // the block), then its code after the lead; the first sample keeps its own lead.
        auto slots = [&](int k) { return room + uint32_t(k * kLeadSlots * 16); };
        std::vector<BYTE> out[4];
        for (int s = 0; s < 4; s++) {
            const Body& body = b[s];
            size_t nextFrom = at[s + 1 < 4 ? s + 1 : 3];
            if (s == 0) {
                // The next lead follows this one at once: where it begins by loading what this
                // one stored, it takes it from a register (HandOver), not through memory.
                const size_t handOver = HandOver(body, at[0], end[0], b[1], at[1]);
                out[s].assign(body.code, body.code + body.list[at[s]].at);
                PutRenamed(out[s], body, at[s], handOver, lead, slots(0));
                if (handOver < end[s]) {
                    const BYTE* load = b[1].code + b[1].list[at[1]].at;
                    const BYTE* store = body.code + body.list[handOver - 1].at;
                    const int to = (load[2] >> 3) & 7, from = (store[2] >> 3) & 7;
                    if (to != from) out[s].insert(out[s].end(), {0x0F, 0x28, BYTE(0xC0 | to << 3 | from)});
                    PutRenamed(out[s], body, handOver, end[s], lead, slots(0));
                    nextFrom++;
                }
            } else {
                PutRenamed(out[s], body, 0, at[s], lead, slots(s - 1));
            }
            if (s < 2)
                PutRenamed(out[s], b[s + 1], nextFrom, end[s + 1], lead, slots(s + 1));
            else if (s == 2)
                out[s].insert(out[s].end(), b[3].code + b[3].list[at[3]].at, b[3].code + b[3].At(end[3]));
            out[s].insert(out[s].end(), body.code + body.At(end[s]), body.code + body.length);
        }
        for (int s = 0; s < 4; s++) bodies[s] = out[s];
        return true;
    }
    return false;
}
