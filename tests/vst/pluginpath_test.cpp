// Plug-in file names from a design resolve only inside the plug-in folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include "platform/vst/pluginpath.h"

namespace {

// root/VST holds the plug-ins; root/VST2 and root/outside lie beside it.
class PluginFolder : public ::testing::Test
{
protected:
    // Runs before each test, so every case starts from its own fresh tree; a failed ASSERT here
    // keeps the test body from running.
    void SetUp() override
    {
        // A writable array, since mkdtemp puts the chosen name over the X's in place.
        char pattern[] = "/tmp/kv_pluginpath_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        // The tests compare paths as text, so root must already be free of symlinks, as when /tmp
        // is itself a link. realpath allocates the result here, hence the free below.
        char* real = realpath(pattern, nullptr);
        ASSERT_TRUE(real);
        root = real;
        std::free(real);
        folder = root + "/VST";
        // Parents come first: mkdir makes one level only, so /VST must precede /VST/sub.
        for (const char* sub : {"/VST", "/VST/sub", "/VST2", "/outside"})
            ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
        // The path of /VST2/evil.so begins with the text of folder, so a bare prefix comparison
        // would take it for a file inside.
        for (const char* file : {"/VST/a.so", "/VST/sub/b.so", "/VST2/evil.so", "/outside/x.so"})
            std::ofstream(root + file) << "x";
        ASSERT_EQ(symlink("a.so", (folder + "/link_in.so").c_str()), 0);
        ASSERT_EQ(symlink((root + "/outside/x.so").c_str(), (folder + "/link_out.so").c_str()), 0);
        // A relative target counts from the link's own directory: VST/../VST2/evil.so is
        // root/VST2/evil.so.
        ASSERT_EQ(symlink("../VST2/evil.so", (folder + "/link_sibling.so").c_str()), 0);
        ASSERT_EQ(symlink("../outside", (folder + "/sublink").c_str()), 0);
        ASSERT_EQ(symlink(folder.c_str(), (root + "/folderlink").c_str()), 0);
    }
    // rm removes the links themselves and does not follow them.
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string root, folder;
};

TEST_F(PluginFolder, NamesResolveInsideAndNeverOutside)
{
    struct Case
    {
        const char* name;
        // Names the link's target, not the link: link_in.so gives a.so. A ".." is refused even
        // where the path would end inside, as in sub/../a.so.
        const char* resolved;  // below the folder; null when refused
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"a.so",              "a.so",     nullptr},
        {"sub/b.so",          "sub/b.so", nullptr},
        {"sub\\b.so",         "sub/b.so", nullptr},
        {"./sub//b.so",       "sub/b.so", nullptr},
        {"link_in.so",        "a.so",     nullptr},
        {"../outside/x.so",   nullptr, "climbs out of the plug-in folder"},
        {"..\\outside\\x.so", nullptr, "climbs out of the plug-in folder"},
        {"sub/../a.so",       nullptr, "climbs out of the plug-in folder"},
        {"sub/..",            nullptr, "climbs out of the plug-in folder"},
        {"link_out.so",       nullptr, "leads out of the plug-in folder"},
        {"link_sibling.so",   nullptr, "leads out of the plug-in folder"},
        {"sublink/x.so",      nullptr, "leads out of the plug-in folder"},
        {"\\outside\\x.so",   nullptr, "is an absolute path"},
        {"missing.so",        nullptr, "does not exist"},
        {"",                  nullptr, "no plug-in file name given"},
    };
    // clang-format on
    const std::string absolute = root + "/outside/x.so";
    // Three spellings of one folder; each must give the same resolved path, without the link's
    // name or a doubled slash.
    for (const std::string& base : {folder, root + "/folderlink", folder + "/"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(base + " + " + c.name);
            // Filled beforehand so that a refusal has to clear it.
            std::string path = "left over", error;
            bool ok = kv::ResolvePluginPath(base, c.name, path, error);
            if (c.resolved) {
                EXPECT_TRUE(ok) << error;
                EXPECT_EQ(path, folder + "/" + c.resolved);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(path, "");
                EXPECT_NE(error.find(c.message), std::string::npos) << error;
            }
        }
        std::string path, error;
        // This file exists, so the refusal comes from the form of the name.
        EXPECT_FALSE(kv::ResolvePluginPath(base, absolute, path, error));
        EXPECT_NE(error.find("is an absolute path"), std::string::npos) << error;
    }
}

TEST_F(PluginFolder, AMissingFolderRefusesEveryName)
{
    for (const std::string& base : {root + "/none", std::string()}) {
        std::string path, error;
        EXPECT_FALSE(kv::ResolvePluginPath(base, "a.so", path, error));
        EXPECT_NE(error.find("the plug-in folder \"" + base + "\" does not exist"),
                  std::string::npos)
            << error;
    }
}

}  // namespace
