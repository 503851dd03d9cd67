// Bus Create and Bus Extract: one Bus link carries many named channels. Bus Create answers
// bus requests (R2L_BusGet..., channel name first) from the input of that channel; Bus
// Extract turns plain requests at its channel outputs into bus requests over its Bus input.
// Both take their channel names from a comma-separated String input.
#pragma once
#include "components/data/Routers.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterBusComponents();

// The channel list and its connectors, shared by the two components.
class CInstBusBase : public CInstDynPinsBase {
public:
    static const char* const kNotApplicable;  // the name of a connector beyond the list

    using CInstDynPinsBase::CInstDynPinsBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void AfterLoad() override;

    // Reads the names from input 0 (fresh request id); false when the text is empty.
    bool ReadChannelNames();
    void GrowChannels();
    void TrimChannels();
    void NameChannels();
    // Read, grow, trim and name: the reaction to a new list.
    void RereadChannels();

    int GetChannelCount() const;
    CString ChannelName(int channel) const;  // the list's name; empty beyond it

    CStringArray m_names;

protected:
    // Channel connectors: Bus Create's inputs from 1, Bus Extract's outputs from 0.
    virtual bool ChannelsAreInputs() const = 0;
    int FirstChannel() const { return ChannelsAreInputs() ? 1 : 0; }
    CObject* Channel(int channel) const;
    int LinkCount(CObject* conn) const;
    int LinkedType(CObject* conn);  // the type its link gives; untyped without one
    void SetCode(CObject* conn, int code) const;
    void SetName(CObject* conn, const CString& name) const;
    void Renumber(CObject* conn, int index) const;
    void AppendChannel(CObject* conn);
    CObject* RemoveLastChannel();
    CObject* NewChannel(int index);

    // Channel labels and the connectors over the grey body of the given height.
    void DrawChannels(Gdiplus::Graphics* g, float px, float py, float zoom, float height);
    void LoadChannelCount(int count);
};

class CInstBusCreate : public CInstBusBase {
public:
    using CInstBusBase::CInstBusBase;

    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override { BoundsFor(x, y, w, h, zoom, 2); }
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    CConnIn* GetInConn(int index) override;
    CConnIn* GetInConnAt(short index) override;
    void OnInLinksChanged(int in) override;
    void L2R_TriggerId(int id, int in) override;

    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString* R2L_BusGetString(CString* result, CString bus, int id, int out) override;
    CAreaF* R2L_BusGetArea(CString bus, int id, int out) override;
    UINT* R2L_BusGetColor(CString bus, int id, int out) override;
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override;
    CPenHolder* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    CStringArray* R2L_BusGetStringArray(CString bus, int id, int out) override;
    int R2L_BusGetOffset(CString bus, int out) override;
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override;
    void R2L_BusInitData(CString bus, int id, CSoundProcess* process, int lane, int out) override;
    void R2L_BusInitSound(CString bus, int id, CVoiceSection* list, int out) override;
    void R2L_BusCompile(CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int out) override;

    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_Compile(int id, int in) override;
    void L2R_OffsetChange(int id, int in) override;

protected:
    bool ChannelsAreInputs() const override { return true; }

private:
    // The input of the first channel of that name, or null.
    CConnIn* FirstInputOf(const CString& bus);
    // The channel name behind input in, or false for input 0 and inputs beyond the list.
    bool NameBehind(int in, CString* name);
};

class CInstBusExtract : public CInstBusBase {
public:
    using CInstBusBase::CInstBusBase;

    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override { BoundsFor(x, y, w, h, zoom, 3); }
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    CConnOut* GetOutConnAt(short index) override;
    void OnOutLinksChanged(int out) override;
    void L2R_TriggerId(int id, int in) override;

    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CAreaF* R2L_GetArea(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CPenHolder* R2L_GetPen(int id, float zoom, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    CStringArray* R2L_GetStringArray(int id, int out) override;
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    void R2L_InitSound(int id, CVoiceSection* list, int out) override;
    void R2L_Compile(int id, void* ctx, int stage, BYTE* code, int* length, int out) override;
    int R2L_GetOffset(int out) override;

    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray* list, int in) override;
    void L2R_BusReLink(CString bus, int id, int in) override;
    void L2R_BusOffsetChange(int id, CString bus, int in) override;

protected:
    bool ChannelsAreInputs() const override { return false; }

private:
    CConnIn* Bus() { return GetInput(1); }
    // The channel name behind output out, or false beyond the list.
    bool NameAt(int out, CString* name);
    void FireChannels(int id);
};
