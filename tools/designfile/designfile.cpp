/*
 * Builds a live design module from a file's bytes and hands it over only once it has been read in
 * full. Checks on the file come first, then a bare module is created and filled from the archive,
 * and last it joins the schematic and is linked. Each failure sets the error text and returns null
 * before the schematic step.
 */
#include "tools/designfile/designfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "tools/cli/cli.h"

namespace kvtools {

namespace {
const WORD kModuleType = 1;
}  // namespace

CInstCustom* LoadDesignFile(CSynth& synth, const std::string& path, std::string& error) {
    // Opened once with the C library for the cause of a failure, then read through the archive.
    errno = 0;
    if (FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        error = "cannot read " + path + ": " + kvcli::Reason(errno);
        return nullptr;
    }
    CFile in;
    if (!in.Open(path.c_str(), CFile::modeRead)) {
        error = "cannot read " + path;
        return nullptr;
    }
    if (in.GetLength() == 0) {
        error = path + " does not hold a design: the file is empty";
        return nullptr;
    }
    CInstCustom* root = synth.m_pRootModule;
    CInstCustom* module = static_cast<CInstCustom*>(CreateComponent(&synth, root, kModuleType, 10, 10));
    if (!module) {
        error = "no module component";
        return nullptr;
    }
    try {
        CArchive ar(&in, CArchive::load, 4096);
        WORD type = 0;
        ar >> type;
        // The type word stands ahead of the record and is consumed here, so Load starts at the
        // record itself.
        if (type != kModuleType) AfxThrowArchiveException(CArchiveException::badIndex);
        module->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CArchiveException* e) {
        // The cause is copied out first, as Delete frees the exception.
        const bool cut = e->m_cause == CArchiveException::endOfFile;
        e->Delete();
        // Not yet in the schematic, the module is still this function's to delete.
        delete module;
        error = path + (cut ? " does not hold a design: it ends too early" : " does not hold a design: it is damaged or of another kind");
        // CArchiveException derives from CException, so this wider handler has to come second.
        return nullptr;
    } catch (CException* e) {
        e->Delete();
        delete module;
        error = path + " does not hold a design: it is damaged or of another kind";
        return nullptr;
    }
    root->GetSchematic()->AddComponent(module);
    synth.RelinkWirelessAll();
    module->AfterLoad();
    synth.RelinkWirelessAll();
    return module;
}

}  // namespace kvtools
