// The catalogue rows: totals, tags, pin codes and a table of spot rows.
#include <gtest/gtest.h>
#include <set>
#include "catalogue/Symbol.h"

namespace {

CPinSymbolIn* In(const CSymbol* s, int i) { return static_cast<CPinSymbolIn*>(s->m_inputs[i]); }
CPinSymbolOut* Out(const CSymbol* s, int i) { return static_cast<CPinSymbolOut*>(s->m_outputs[i]); }

bool HasRow(int id) { return (id >= 1 && id <= 362) || (id >= 400 && id <= 441); }

TEST(CatalogueRows, EveryRowSitsAtItsTypeIdAndNothingElseIsFilled)
{
    EXPECT_EQ(g_symbolCount, 442);
    for (int id = 0; id < kSymbolSlots; id++) {
        SCOPED_TRACE(id);
        CSymbol* s = GetSymbol(int16_t(id));
        if (HasRow(id)) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->m_typeId, id);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    EXPECT_EQ(GetSymbol(-1), nullptr);
    EXPECT_EQ(GetSymbol(1000), nullptr);
    EXPECT_EQ(GetSymbol(int16_t(32767)), nullptr);
}

struct Totals {
    int rows = 0, inputs = 0, outputs = 0, labels = 0, names = 0, areas = 0;
};

// Labels are the texts drawn beside body inputs: boxes at x 0.7 in label grey.
int CountLabels(const CSymbol* s)
{
    int n = 0;
    for (int i = 0; i < s->m_shapes.GetSize(); i++) {
        auto* t = dynamic_cast<CShapeText*>(static_cast<CShape*>(s->m_shapes[i]));
        if (t && t->m_x == double(0.7f) && t->m_boxColour.r == 128 && t->m_boxColour.g == 128)
            n++;
    }
    return n;
}

Totals Count(int first, int last)
{
    Totals t;
    for (int id = first; id <= last; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        t.rows++;
        t.inputs += s->m_inputs.GetSize();
        t.outputs += s->m_outputs.GetSize();
        t.labels += CountLabels(s);
        t.areas += s->m_areas.GetSize();
        for (int i = 0; i < s->m_inputs.GetSize(); i++)
            t.names += !In(s, i)->m_sName.IsEmpty();
        for (int i = 0; i < s->m_outputs.GetSize(); i++)
            t.names += !Out(s, i)->m_sName.IsEmpty();
    }
    return t;
}

TEST(CatalogueRows, TotalsOfRowsPinsLabelsAndNames)
{
    struct Case { const char* name; int first, last; int rows, inputs, outputs, labels, names; };
    const Case cases[] = {
        {"1..140", 1, 140, 140, 235, 155, 104, 118},
        {"141..240", 141, 240, 100, 202, 149, 116, 145},
        {"241..340", 241, 340, 100, 210, 141, 95, 112},
        {"341..441", 341, 441, 64, 137, 81, 79, 74},
        {"all", 0, 999, 404, 784, 526, 394, 449},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Totals t = Count(c.first, c.last);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.inputs, c.inputs);
        EXPECT_EQ(t.outputs, c.outputs);
        EXPECT_EQ(t.labels, c.labels);
        EXPECT_EQ(t.names, c.names);
    }
    // Seven value boxes and rows 22, 25, 69, 154, 155 and 236 have an edit area.
    EXPECT_EQ(Count(0, 999).areas, 13);
}

TEST(CatalogueRows, TagCountsPerBuilder)
{
    struct Case { const char* tag; int first, last, count; };
    const Case cases[] = {
        {"rel", 1, 140, 73},   {"sup", 1, 140, 37},   {"alpha", 1, 140, 3},  {"low", 1, 140, 15},
        {"high", 1, 140, 1},   {"beta", 1, 140, 0},   {"qz", 1, 140, 0},
        {"rel", 141, 441, 153}, {"beta", 141, 441, 63}, {"alpha", 141, 441, 18}, {"sup", 141, 441, 17},
        {"qz", 141, 441, 11},   {"low", 141, 441, 16},  {"high", 141, 441, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " from " + std::to_string(c.first));
        int n = 0;
        for (int id = c.first; id <= c.last; id++)
            if (const CSymbol* s = GetSymbol(int16_t(id)))
                n += s->HasTag(c.tag);
        EXPECT_EQ(n, c.count);
    }
    for (int id : {12, 14, 52, 68})
        EXPECT_EQ(GetSymbol(int16_t(id))->m_tags.GetSize(), 0) << id;
    for (int id : {150, 155, 205, 206})
        EXPECT_EQ(GetSymbol(int16_t(id))->m_tags.GetSize(), 1) << id;
}

std::set<int> Codes(int first, int last, bool inputs)
{
    std::set<int> codes;
    for (int id = first; id <= last; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        if (inputs)
            for (int i = 0; i < s->m_inputs.GetSize(); i++)
                codes.insert(In(s, i)->m_code);
        else
            for (int i = 0; i < s->m_outputs.GetSize(); i++)
                codes.insert(Out(s, i)->m_code);
    }
    return codes;
}

std::set<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::set<int> r;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; i++)
            r.insert(i);
    return r;
}

TEST(CatalogueRows, PinCodesUsedPerBuilder)
{
    EXPECT_EQ(Codes(1, 140, true), Range({{1, 21}, {39, 39}}));
    EXPECT_EQ(Codes(1, 140, false), Range({{1, 13}, {15, 16}, {19, 21}, {25, 25}, {39, 39}}));
    EXPECT_EQ(Codes(141, 441, true),
              Range({{1, 10}, {12, 17}, {20, 24}, {26, 30}, {32, 33}, {35, 41}}));
    EXPECT_EQ(Codes(141, 441, false),
              Range({{1, 10}, {12, 18}, {20, 20}, {22, 33}, {35, 37}, {39, 41}}));
}

TEST(CatalogueRows, EveryPinCarriesItsTablePinsTypeAndIcon)
{
    for (int id = 1; id < g_symbolCount; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        for (int i = 0; i < s->m_inputs.GetSize(); i++) {
            const CPinSymbolIn* p = In(s, i);
            EXPECT_EQ(p->m_typeId, InputCodeToType(p->m_code)) << id;
            EXPECT_EQ(p->m_pConnType, g_connTypes[p->m_typeId]) << id;
        }
        for (int i = 0; i < s->m_outputs.GetSize(); i++) {
            const CPinSymbolOut* p = Out(s, i);
            EXPECT_EQ(p->m_typeId, OutputCodeToType(p->m_code)) << id;
            EXPECT_EQ(p->m_pConnType, g_connTypes[p->m_typeId]) << id;
        }
    }
}

} // namespace
