// Text Load, Text Save, Find Files and Shell Execute: a design reaching the files, folders
// and programs of the machine it runs on.
//
// Shell Execute runs the program its Path names with the arguments its Args text gives,
// split by the Windows command-line rules: no shell reads either, so nothing in them is
// expanded or run. The trigger returns as soon as the program has started; the program's
// output is read and dropped by a waiter thread, which fires Done once the program has
// ended, under the engine lock like every thread of a component. Deleting the component
// ends programs still running. A program that cannot start, or a command line over the
// Windows limit of 1023 characters, is reported and fires nothing.
#pragma once
#include <memory>
#include "components/data/DataCommon.h"
#include "components/data/GraphEntry.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterFileComponents();

// Text Load reads where it is triggered, without the engine lock, and passes its text on there;
// on an audio thread its worker reads the file and the text comes into the design under the lock
// when it is read. A file whose text would be over the bound is reported, naming it.
class CInstTextLoad : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstTextLoad() override;
    void L2R_TriggerId(int id, int in) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    bool TriggersOnLink(int) override { return false; }
    // A file whose text is longer is not loaded.
    static const int kMaxTextBytes = 1 << 26;
    CString m_text;
    kvdata::CDesignWait m_wait;
    kvdata::CGraphWorker m_worker;

private:
    void Loaded(CString&& text);
};

class CInstTextSave : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
};

class CInstFindFiles : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CStringArray* R2L_GetStringArray(int, int) override { return &m_names; }
    int R2L_GetInt(int, int) override { return int(m_names.GetSize()); }
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    bool TriggersOnLink(int) override { return false; }
    CStringArray m_names;
};

class CInstShellExecute : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    ~CInstShellExecute() override;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
    static const int kMaxCommandLine = 1023;

private:
    std::shared_ptr<kvdata::CGraphEntry> m_entry = std::make_shared<kvdata::CGraphEntry>();
};
