// Arithmetic and comparison components: request-driven Float and Int operators and
// comparisons, and the general Add, Multiply, Divide and Modulus whose pins take the
// type of their links.
#pragma once
#include "components/data/DataCommon.h"
#include "engine/SupportRecords.h"

// Base of the request-driven operators: a trigger at any input is passed on to output 0
// once per request id.
class CInstOperator : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    int m_lastTriggerId = -1;
};

#define KV_DECLARE_OPERATOR(Class, Decl)   \
    class Class : public CInstOperator {   \
    public:                                \
        using CInstOperator::CInstOperator; \
        Decl                               \
    };
#define KV_FLOAT_REQ float R2L_GetFloat(int id, int out) override;
#define KV_INT_REQ int R2L_GetInt(int id, int out) override;
#define KV_BOOL_REQ bool R2L_GetBoolean(int id, int out) override;

KV_DECLARE_OPERATOR(CInstFloatAdd, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatSubtract, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatMult, KV_FLOAT_REQ KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstFloatDivide, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatMax, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatMin, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatInvert, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatInverse, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstFloatAbs, KV_FLOAT_REQ)
KV_DECLARE_OPERATOR(CInstIntAdd, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntSubtract, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntMult, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntDivide, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntModulus, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntMax, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntMin, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntInverse, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstIntAbs, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstFloatGreaterOrEqual, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstFloatGreater, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstFloatLessOrEqualTo, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstFloatLess, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstFloatEquals, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstIntGreaterOrEqual, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstIntGreater, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstIntLessOrEqualTo, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstIntLess, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstIntEquals, KV_BOOL_REQ)
KV_DECLARE_OPERATOR(CInstStringEquals, KV_BOOL_REQ)

// 32-bit integer arithmetic as the processor does it: sums and products wrap; the
// quotient of -2147483648 by -1 is -2147483648 and its remainder 0 (no fault).
namespace kvdata {
inline int WrapAdd(int a, int b) { return int(unsigned(a) + unsigned(b)); }
inline int WrapSub(int a, int b) { return int(unsigned(a) - unsigned(b)); }
inline int WrapMul(int a, int b) { return int(unsigned(a) * unsigned(b)); }
inline int WrapNeg(int a) { return int(0u - unsigned(a)); }
inline int SafeDiv(int a, int b) { return (b == -1) ? WrapNeg(a) : a / b; }  // b != 0
inline int SafeMod(int a, int b) { return (b == -1) ? 0 : a % b; }          // b != 0
}  // namespace kvdata

// General Add: any input type; L2R_SetType retypes both inputs and the output.
class CInstAdd : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    float R2L_GetFloat(int id, int out) override;
    bool IsInputType20(short) override { return true; }
    void L2R_SetType(int id, int value, int code, int in) override;
    void SetOutputType(int, int) override {}
};

// General Multiply, Divide and Modulus: pins adapt to their links; a Graph (Multiply) or
// Float Array (Divide, Modulus) at input 0 times a Float at input 1 builds an array.
class CInstAdaptiveOp : public CInstOperator {
public:
    CInstAdaptiveOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int arrayCode,
                    bool input0Only);
    void L2R_TriggerId(int id, int in) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    void OnInLinksChanged(int in) override;
    void OnOutLinksChanged(int out) override;
    void AfterLoad() override;

    CFloatBuffer m_array;  // owned
protected:
    bool ArrayMode() const;
    int m_arrayCode;    // pin code of input 0 that builds the array: 10 Graph or 23 Float Array
    bool m_input0Only;  // only triggers at input 0 compute and pass on
};

class CInstMultiply : public CInstAdaptiveOp {
public:
    CInstMultiply(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstAdaptiveOp(synth, parent, symbol, x, y, 10, false) {}
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};

class CInstDivide : public CInstAdaptiveOp {
public:
    CInstDivide(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstAdaptiveOp(synth, parent, symbol, x, y, 23, true) {}
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};

class CInstModulus : public CInstAdaptiveOp {
public:
    CInstModulus(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstAdaptiveOp(synth, parent, symbol, x, y, 23, true) {}
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};
