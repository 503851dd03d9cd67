// Test fixture: a fresh settings store folder per test, and helpers to fill it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/msgsink.h"
#include "platform/win/registry.h"

// Points the settings store at a new folder for each test through the KORVALUMEN_CONFIG_DIR
// variable. TearDown removes the variable and the folder; collected messages stay until the next
// SetUp clears them.
class StoreTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the six X characters in place.
        char tmpl[] = "/tmp/kv-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        setenv("KORVALUMEN_CONFIG_DIR", m_dir.c_str(), 1);
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }

    void TearDown() override
    {
        unsetenv("KORVALUMEN_CONFIG_DIR");
        // FTW_DEPTH visits a folder after its contents, so remove finds it empty; FTW_PHYS keeps
        // the walk from following symbolic links out of the folder.
        nftw(m_dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    }

    // Creates the key when needed and stores one value in it.
    static void Put(HKEY root, const char* key, const char* name, DWORD type, const std::string& bytes)
    {
        // A failed ASSERT returns from Put, not from the calling test, which goes on.
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 DWORD(bytes.size())),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    }

    static std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
    static std::string F64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
    // The terminator is part of the bytes, so Put counts it: "ab" is stored with size 3.
    static std::string Sz(const std::string& s) { return s + '\0'; }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Runs body in a child process, as a second program using the same store would.
    static bool InChild(const std::function<bool()>& body)
    {
        // Empties pending stdio output, which the child would otherwise inherit and could print a
        // second time.
        fflush(nullptr);
        pid_t pid = fork();
        // _exit skips exit handlers and the test runner's shutdown. The parent learns just body's
        // result; a gtest failure recorded in the child does not reach it.
        if (pid == 0)
            _exit(body() ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string m_dir;
};
