// Parsing rules: rule components joined by Rule links make a grammar, which a Custom Parser
// runs over a text. Each rule component owns one stored rule, built on request from its
// parameters and the rules of the components on its Rule outputs; action components publish
// what they matched while the parse runs.
#pragma once
#include <memory>
#include "components/data/DataCommon.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterParseRuleComponents();

// Base of the rule components: the stored rule and its building once per request id.
class CInstRuleBase : public CInstBase {
public:
    CInstRuleBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstRuleBase() override;

    CRule* L2R_GetRule(int id, int in) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    // A match of this component's action: the matched text, blanks included.
    virtual void OnMatch(const char*, const char*) {}

    std::shared_ptr<CRule> m_pRule;  // the stored rule; an empty rule never matches
    int m_lastBuildId = -1;

protected:
    // Assigns the stored rule from the parts the component asks for with this id.
    virtual void Build(int id) = 0;
    // The rule of the component linked to an output (asked with the id), or null.
    CRule* OutRule(int out, int id);
};

class CInstRuleRange : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;
    CString m_param;

protected:
    void Build(int id) override;
};

class CInstOptionalRule : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;

protected:
    void Build(int id) override;
};

// One or more (Rule Plus) or zero or more (Rule Star) of the subject.
class CInstRuleRepeat : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;

protected:
    void Build(int id) override;
};

// One letter (Rule Alpha) or one letter or digit (Rule Alnum), then the next rule.
class CInstRuleCharClass : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;

protected:
    void Build(int id) override;
};

// First followed by second (Rule Sequence) or first, else second (Rule Or).
class CInstRulePair : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;

protected:
    void Build(int id) override;
};

class CInstRulePlus : public CInstRuleRepeat {
public:
    using CInstRuleRepeat::CInstRuleRepeat;
};
class CInstRuleStar : public CInstRuleRepeat {
public:
    using CInstRuleRepeat::CInstRuleRepeat;
};
class CInstRuleAlpha : public CInstRuleCharClass {
public:
    using CInstRuleCharClass::CInstRuleCharClass;
};
class CInstRuleAlnum : public CInstRuleCharClass {
public:
    using CInstRuleCharClass::CInstRuleCharClass;
};
class CInstRuleSequence : public CInstRulePair {
public:
    using CInstRulePair::CInstRulePair;
};
class CInstRuleOr : public CInstRulePair {
public:
    using CInstRulePair::CInstRulePair;
};

class CInstRuleString : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;
    CString m_param;

protected:
    void Build(int id) override;
};

class CInstRuleAction : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    void OnMatch(const char* first, const char* last) override;
    CString m_text;

protected:
    void Build(int id) override;
};

// A signed decimal integer (Rule Integer) or a real number (Rule Real) with the match action.
class CInstRuleNumber : public CInstRuleBase {
public:
    using CInstRuleBase::CInstRuleBase;
    int R2L_GetInt(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    void OnMatch(const char* first, const char* last) override;
    float m_value = 0.0f;

protected:
    void Build(int id) override;
};

class CInstRuleInt : public CInstRuleNumber {
public:
    using CInstRuleNumber::CInstRuleNumber;
};
class CInstRuleReal : public CInstRuleNumber {
public:
    using CInstRuleNumber::CInstRuleNumber;
};

class CInstCustomParser : public CInstBase {
public:
    using CInstBase::CInstBase;
    void AfterLoad() override;
    void Reinit() override;
    void L2R_TriggerId(int id, int in) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    // Parses the text with the root rule: true when it matched to the end of the text.
    bool Parse(const CString& text);
    bool HasRootRule() const { return !m_root.expired(); }

    std::weak_ptr<CRule> m_root;
    bool m_success = false;

private:
    void FetchRoot();
};
