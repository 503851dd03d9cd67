// Maths functions.
#include "components/data/Maths.h"
#include <cmath>

using namespace kvdata;

// Computes float functions for components that pass triggers forward through L2R_TriggerId and
// answer value requests through R2L_GetFloat. The trigonometric, Log10 and power classes compute
// and keep m_result on a trigger with a new id before they fire output 0, so a reader reached by
// that trigger finds the new value. The tangent and pitch classes keep no result and read their
// input on request. A last id of -2 marks a result never computed, which the first request fills
// without waiting for a trigger.
float CInstTrig::Evaluate(int typeId, float x) {
    long double v = x;
    switch (typeId) {
    case 410: return float(sinl(v));
    case 411: return float(cosl(v));
    case 413: return (x >= -1.0f && x <= 1.0f) ? float(asinl(v)) : 0.0f;
    case 414: return (x >= -1.0f && x <= 1.0f) ? float(acosl(v)) : 0.0f;
    case 415: return float(atan2l(v, 1.0L));
    case 416: return float(sinhl(v));
    case 417: return float(coshl(v));
    case 418: return float(tanhl(v));
    default: return 0.0f;
    }
}

void CInstTrig::Compute(int id) { m_result = Evaluate(GetTypeId(), InFloat(this, 0, id)); }

void CInstTrig::L2R_TriggerId(int id, int) {
    if (id == m_lastId) return;
    m_lastId = id;
    Compute(id);
    Fire(this, 0, id);
}

float CInstTrig::R2L_GetFloat(int id, int) {
    if (m_lastId == -2) {
        m_lastId = id;
        Compute(id);
    } else if (id != m_lastId) {
        // m_lastId stays as it is, so a trigger that later arrives with this same id is still
        // taken as new and passed on.
        Compute(id);
    }
    return m_result;
}

void CInstTrig::OnInLinksChanged(int) {
    if (InLinks(this, 0) != 0) return;
    m_lastId = NextId();
    Compute(m_lastId);
}

void CInstLog10::Compute(int id) {
    float v = InFloat(this, 0, id);
    // Zero, negative and NaN inputs all fail the test and give 0; 1000 gives 3.
    m_result = v > 0.0f ? float(std::log10(double(v))) : 0.0f;
}

void CInstLog10::L2R_TriggerId(int id, int) {
    if (id == m_lastId) return;
    m_lastId = id;
    Compute(id);
    Fire(this, 0, id);
}

float CInstLog10::R2L_GetFloat(int id, int) {
    if (m_lastId == -2) {
        m_lastId = id;
        Compute(id);
    }
    return m_result;
}

void CInstLog10::OnInLinksChanged(int) {
    if (InLinks(this, 0) != 0) return;
    m_lastId = NextId();
    Compute(m_lastId);
}

void CInstFloatPower::Compute(int id) {
    // The exponent comes first: 3 at input 0 and 2 at input 1 give 8.
    float exponent = InFloat(this, 0, id);
    float base = InFloat(this, 1, id);
    m_result = float(std::pow(double(base), double(exponent)));
}

void CInstFloatPower::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    Compute(id);
    Fire(this, 0, id);
}

float CInstFloatPower::R2L_GetFloat(int id, int) {
    if (m_lastTriggerId == -2) {
        m_lastTriggerId = m_lastRequestId = id;
        Compute(id);
    }
    if (id == m_lastRequestId) return m_result;
    m_lastRequestId = id;
    // The trigger's own id is already computed; another id recomputes only inside a trigger
    // fan-out, otherwise the kept result stands.
    if (id != m_lastTriggerId && IsInTriggerFanOut()) Compute(id);
    return m_result;
}

void CInstFloatTangent::L2R_TriggerId(int id, int) {
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    Fire(this, 0, id);
}

float CInstFloatTangent::R2L_GetFloat(int id, int) { return float(tanl((long double)InFloat(this, 0, id))); }

float CInstPitchToFrequency::Convert(float pitch) {
    // Twelve pitch steps double the result: 57 gives exponent 0, and 69 gives about 1, hence twice
    // the fraction.
    long double e = ((long double)pitch - 57.0L) * (long double)0.083333336f;
    return float(exp2l(e) * (long double)0.009977324f);
}

void CInstPitchToFrequency::L2R_TriggerId(int id, int) { Fire(this, 0, id); }

float CInstPitchToFrequency::R2L_GetFloat(int id, int out) {
    if (ConnIndex(out) != 0) return 0.0f;
    return Convert(InFloat(this, 0, id));
}
