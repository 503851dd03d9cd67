// Symbols turn their pins into connectors.
#include <gtest/gtest.h>
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"

namespace {

// Checks how a symbol turns its pins into connectors that it appends to arrays supplied by the
// caller: one per pin, in pin order, each pointing back to its pin and carrying the same code. The
// last two arguments are an offset added to the pin's position. The arrays hold plain pointers, so
// each test deletes the connectors itself.
TEST(SymbolConnectors, OneConnectorPerPinInPinOrder)
{
    const CSymbol* s = GetSymbol(13); // one Midi input, four outputs
    CObArray ins, outs;
    s->CreateOutputConnectors(nullptr, outs, 0, 0);
    s->CreateInputConnectors(nullptr, ins, 0, 0);
    ASSERT_EQ(ins.GetSize(), 1);
    ASSERT_EQ(outs.GetSize(), 4);
    for (int i = 0; i < outs.GetSize(); i++) {
        auto* c = static_cast<CConnOut*>(outs[i]);
        auto* pin = static_cast<CPinSymbolOut*>(s->m_outputs[i]);
        EXPECT_EQ(c->m_pPin, pin);
        EXPECT_EQ(c->m_code, pin->m_code);
        EXPECT_EQ(c->m_x, 6);
        EXPECT_EQ(c->m_y, 2 * i + 3);
    }
    auto* in = static_cast<CConnIn*>(ins[0]);
    EXPECT_EQ(in->m_pPin, s->m_inputs[0]);
    EXPECT_EQ(in->m_code, PinCode::Midi);
    EXPECT_EQ(in->m_x, 0);
    EXPECT_EQ(in->m_y, 3);
    for (int i = 0; i < ins.GetSize(); i++)
        delete ins[i];
    for (int i = 0; i < outs.GetSize(); i++)
        delete outs[i];
}

TEST(SymbolConnectors, PositionsAreTruncatedAfterTheOffset)
{
    CSymbol s;
    s.AddInput(PinCode::Float, 0.7f, 2.5f, "");
    s.AddOutput(PinCode::Float, -0.5f, 1, "");
    CObArray ins, outs;
    // The offset is added before the cut toward zero: 2.5 - 3 = -0.5 gives 0, whereas cutting 2.5
    // first would give 2 - 3 = -1.
    s.CreateInputConnectors(nullptr, ins, 1, -3);
    s.CreateOutputConnectors(nullptr, outs, 0, 0);
    EXPECT_EQ(static_cast<CConnIn*>(ins[0])->m_x, 1);   // trunc(1.7)
    EXPECT_EQ(static_cast<CConnIn*>(ins[0])->m_y, 0);   // trunc(-0.5)
    EXPECT_EQ(static_cast<CConnOut*>(outs[0])->m_x, 0); // trunc(-0.5)
    delete ins[0];
    delete outs[0];
}

} // namespace
