// Fixture of the file and program components: a temporary folder, and helpers to write and
// read its files.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include "components/data/FilesAndShell.h"
#include "tests/data/data_fixture.h"
#include "tools/testkit/wait.h"

class FilesTest : public DataTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    Probe* Sink(CInstBase* c, int out);
    // A Text Save whose text (output 0) and path (output 1) come from a probe, and a sink on
    // its "Done".
    struct TextSaveRig {
        CInstTextSave* save;
        Probe* src;
        Probe* done;
    };
    TextSaveRig PlaceTextSave() {
        auto* save = PlaceAs<CInstTextSave>(287);
        const int kString = 1;  // the pin type of texts
        Probe* src = AddProbe({kString, kString});
        Link(src, 0, save, 0);
        Link(src, 1, save, 1);
        return {save, src, Sink(save, 0)};
    }
    std::string m_dir;
};
