#pragma once
// Third-party plug-ins come from the system's packages (tools/setup.sh installs them). A test
// whose plug-in file is missing is skipped when the package registry lacks the package, and
// fails when the registry has it (the set-up was not run).
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace kvtest {

// Whether the package registry offers the package: apt-cache names a candidate version. Asked
// once per package and run; policy gets apt-cache's answer.
inline bool InPackageRegistry(const std::string& package, std::string& policy)
{
    static std::map<std::string, std::string> asked;
    auto known = asked.find(package);
    if (known == asked.end()) {
        std::string answer;
        std::string command = "apt-cache policy '" + package + "' 2>/dev/null";
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe))
                answer += line;
            pclose(pipe);
        }
        known = asked.emplace(package, answer).first;
    }
    policy = known->second;
    size_t at = policy.find("Candidate:");
    return at != std::string::npos && policy.compare(at, 17, "Candidate: (none)") != 0;
}

enum class PluginFile { Present, NotInRegistry, Missing };

// Whether the package's plug-in file is there; why not in `reason` when it is not.
inline PluginFile FindPluginFile(const std::string& path, const std::string& package, std::string& reason)
{
    if (access(path.c_str(), R_OK) == 0)
        return PluginFile::Present;
    std::string policy;
    if (!InPackageRegistry(package, policy)) {
        reason = package + " is not in the package registry, so " + path + " cannot be hosted here";
        return PluginFile::NotInRegistry;
    }
    reason = package + " is in the package registry but " + path + " is missing: run tools/setup.sh\n" + policy;
    return PluginFile::Missing;
}

}  // namespace kvtest

// In a test's SetUp: skips or fails unless the package's plug-in file is there.
#define KV_REQUIRE_PLUGIN_FILE(path, package)                                       \
    do {                                                                            \
        std::string kvReason_;                                                      \
        switch (kvtest::FindPluginFile(path, package, kvReason_)) {                 \
        case kvtest::PluginFile::Present: break;                                    \
        case kvtest::PluginFile::NotInRegistry: GTEST_SKIP() << kvReason_; return;  \
        case kvtest::PluginFile::Missing: FAIL() << kvReason_; return;              \
        }                                                                           \
    } while (0)
