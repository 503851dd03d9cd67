// Fixture of the file and program components: a temporary folder, and helpers to write and
// read its files.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include "components/data/FilesAndShell.h"
#include "tests/data/data_fixture.h"

class FilesTest : public DataTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;
    Probe* Sink(CInstBase* c, int out);
    // Waits (up to a generous bound) until pred holds.
    template <class P>
    static bool WaitFor(P pred, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::string m_dir;
};
