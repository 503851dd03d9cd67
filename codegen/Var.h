// Variables of compiled code: named storage (a four-lane vector, an array of them, or an
// integer) and the places in the stage code where the variable's address goes.
#pragma once
#include <cstdint>
#include "platform/mfc/afx.h"

class CVar : public CObject {
public:
    enum Kind : BYTE { kindNone = 0, kindFloat = 1, kindArray = 2, kindInt = 3 };

    CVar() = default;
    ~CVar() override = default;

    virtual CString GetString() const;
    // dest: this voice's float in the variable's first 16-byte slot.
    virtual void InitValue(void* dest) const;
    virtual void AddReference(int offset, int element, int stage);
    virtual int GetReferenceCount() const;
    virtual int GetReferenceOffset(int i) const;
    virtual int GetReferenceElement(int i) const;
    virtual int GetReferenceStage(int i) const;
    virtual void Save(CArchive& ar) const;
    // Reads the record after its kind byte (the caller reads that byte).
    virtual void Load(CArchive& ar, int version);
    virtual int GetDataSize() const { return 16; }
    // A new variable of the same kind holding the same values, storage and references.
    virtual CVar* Copy() const;

    void RemoveReferences();

    const CString& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name; }
    int32_t GetStorage() const { return m_storage; }
    void SetStorage(int32_t storage) { m_storage = storage; }
    BYTE GetKind() const { return m_kind; }
    float GetFloatValue() const;
    int32_t GetIntValue() const { return int32_t(m_value); }

protected:
    void CopyBaseTo(CVar& to) const;
    CString ReferencesText() const;
    void SaveCommon(CArchive& ar, DWORD valueOrCount) const;
    DWORD LoadCommon(CArchive& ar, int version);  // returns the value or count field

    CDWordArray m_codeOffsets;  // byte position of each 32-bit address field in its stage
    CWordArray m_elements;      // float element that the use addresses
    CWordArray m_stages;        // 0 init, 1, 2, 3
    CString m_name;
    int32_t m_storage = 0;      // given by binding: a data-block offset for stream code
    BYTE m_kind = kindNone;
    uint32_t m_value = 0;       // float bits (kind 1) or integer (kind 3)
};

class CVarFloat : public CVar {
public:
    CVarFloat(const char* name, float value);
    CString GetString() const override;
    void InitValue(void* dest) const override;
    CVar* Copy() const override;
};

class CVarInt : public CVar {
public:
    CVarInt(const char* name, int32_t value);
    CString GetString() const override;
    void InitValue(void* dest) const override;
    CVar* Copy() const override;
};

class CVarArray : public CVar {
public:
    enum InitMode : int32_t { initZero = 0, initConstant = 1, initRandom = 2 };

    CVarArray(const char* name, int32_t count);
    CString GetString() const override;
    void InitValue(void* dest) const override;
    void Save(CArchive& ar) const override;
    void Load(CArchive& ar, int version) override;
    int GetDataSize() const override { return 16 * m_count; }
    CVar* Copy() const override;

    int32_t GetCount() const { return m_count; }
    void SetInit(int32_t mode, float constant, float minimum, float maximum);
    int32_t GetInitMode() const { return m_initMode; }
    float GetConstant() const { return m_constant; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }

private:
    int32_t m_initMode = initZero;
    float m_constant = 0.0f;
    float m_minimum = 1.0f;
    float m_maximum = 1.0f;
    int32_t m_count = 0;
};

// A declared value of the code-test base: name, value and the data-block slot given to it.
class CNamedInt : public CObject {
public:
    CNamedInt(const char* name, int32_t value) : m_name(name), m_value(value) {}
    CString m_name;
    int32_t m_value;
    int32_t m_slot = 0;
};
