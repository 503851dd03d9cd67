// String components: building, cutting, searching and converting texts, number
// formatting, and sorting and indexing string arrays. Texts are 8-bit; positions and
// lengths count bytes.
#pragma once
#include "components/data/Operators.h"

#define KV_STRING_REQ CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;

KV_DECLARE_OPERATOR(CInstStringAdd, KV_STRING_REQ)
KV_DECLARE_OPERATOR(CInstStringReplace, KV_STRING_REQ)
KV_DECLARE_OPERATOR(CInstStringExtract, KV_STRING_REQ)
KV_DECLARE_OPERATOR(CInstASCIIToString, KV_STRING_REQ)
KV_DECLARE_OPERATOR(CInstStringArrayToString, KV_STRING_REQ)
KV_DECLARE_OPERATOR(CInstStringFind, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstStringLength, KV_INT_REQ)
KV_DECLARE_OPERATOR(CInstStringToASCII, KV_INT_REQ)

// Output 0 "Left of Pos", output 1 "Right of Pos"; each trigger id passes once to both.
class CInstStringSplit : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    void L2R_TriggerId(int id, int in) override;
    KV_STRING_REQ
};

class CInstStringToStringArray : public CInstOperator {
public:
    using CInstOperator::CInstOperator;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    CStringArray m_array;
};

class CInstFormatString : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    KV_STRING_REQ
    CString m_result;
};

class CInstNewLine : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    KV_STRING_REQ
    bool TriggersOnLink(int) override { return false; }
};

// Answers no request of its own: its String output reads as an empty text.
class CInstFloatToString : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
};

class CInstSortStringArray : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    KV_STRING_REQ
    CStringArray m_array;
};

class CInstStringGetAt : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    KV_STRING_REQ
    CString m_result;
};

namespace kvdata {
// Formats one number with a user's printf-style format. The format must hold exactly one
// conversion of d i o u x X c e E f F g G a A (flags, a width and a precision of at most
// three digits each, an optional l or h length) besides any number of "%%"; the number is
// converted to the conversion's type. Anything else gives false and an empty text.
bool FormatOneNumber(const CString& format, double value, CString* result);
}  // namespace kvdata
