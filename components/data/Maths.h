// Maths functions: trigonometric and hyperbolic functions (one class, the function
// chosen by the type id), Log10, Float Power, Float Tangent and Pitch to Frequency.
#pragma once
#include "components/data/DataCommon.h"

class CInstTrig : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void OnInLinksChanged(int in) override;
    // The function of the type id at x (0 for a type without one).
    static float Evaluate(int typeId, float x);

    int m_lastId = -2;  // -2: never computed
    float m_result = 0.0f;

private:
    void Compute(int id);
};

class CInstLog10 : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    void OnInLinksChanged(int in) override;

    int m_lastId = -2;
    float m_result = 0.0f;

private:
    void Compute(int id);
};

class CInstFloatPower : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;

    int m_lastTriggerId = -2;
    int m_lastRequestId = -1;
    float m_result = 0.0f;

private:
    void Compute(int id);
};

class CInstFloatTangent : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    int m_lastTriggerId = -1;
};

class CInstPitchToFrequency : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    // Frequency as a fraction of 44100 Hz for a pitch (57 gives 440 Hz).
    static float Convert(float pitch);
};
