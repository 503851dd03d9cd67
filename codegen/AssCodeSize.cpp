// Size pass of the assembler language: stage sizes and label offsets, without writing code.
#include "codegen/AssCode.h"

#include "codegen/AssCodeGrammar_p.h"

namespace {

// Adds up the lengths of the statements the parse reports, with a separate total per stage, and
// records labels with the count reached at their place. One running counter serves the current
// stage; a stage marker parks it and resumes the total of the stage entered, so a stage's code may
// be split over several places. Finish has to run after the parse, because it stores the counter
// of the stage still open.
class SizePass : public asmlang::Pass {
public:
    SizePass(int stage1Start, CStringArray* names, CWordArray* offsets)
        : m_count(stage1Start), m_names(names), m_offsets(offsets) {}

    bool OnStatement(int id, const asmlang::Operands& ops) override
    {
        if (id < asmlang::kFormCount) m_count += asmlang::kFormLength[id];
        else if (id == asmlang::StageMarker) SwitchTo(ops.integer);
        return true;
    }

    void OnLabel(const char* first, const char* last) override
    {
        m_names->Add(CString(first, int(last - first)));
        m_offsets->Add(WORD(m_count));
    }

    void Finish() { m_totals[m_stage] = m_count; }
    int Total(int stage) const { return m_totals[stage]; }

private:
    void SwitchTo(int stage)  // the grammar accepts stages 0 to 3 only
    {
        // Stored before the load, so a marker that names the current stage leaves the count
        // unchanged.
        m_totals[m_stage] = m_count;
        m_stage = stage;
        m_count = m_totals[stage];
    }

    int m_stage = 1;
    int m_count;
    int m_totals[kStageCount] = {};
    CStringArray* m_names;
    CWordArray* m_offsets;
};

}  // namespace

void CAssCodeSize::Measure(CString text, int* initSize, int* stage1Size, int* stage2Size,
                           int* stage3Size, CStringArray* labelNames, CWordArray* labelOffsets,
                           bool engineForms)
{
    // *stage1Size is read here as the starting count of stage 1; the other stages start at 0.
    SizePass pass(*stage1Size, labelNames, labelOffsets);
    asmlang::Operands ops;
    ops.engineForms = engineForms;
    asmlang::Parse(text, pass, ops);
    pass.Finish();
    *initSize = pass.Total(0);
    *stage1Size = pass.Total(1);
    *stage2Size = pass.Total(2);
    *stage3Size = pass.Total(3);
}
