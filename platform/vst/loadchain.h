// The plug-in files whose load runs on this thread. A plug-in file whose design hosts the same
// file (under another name, through a link, from the plug-in folder) would load itself again
// from inside its own load, without end: such a load is refused.
#pragma once
#include <string>

namespace kv {

class PluginLoadChain {
public:
    // Enters the file, known by its identity on disk, into this thread's chain for the
    // object's life. Entered() is false, and nothing entered, when the file's load is in
    // progress further up already (or 64 loads are); a file that cannot be found is entered
    // as nothing.
    explicit PluginLoadChain(const std::string& path);
    ~PluginLoadChain();
    PluginLoadChain(const PluginLoadChain&) = delete;
    PluginLoadChain& operator=(const PluginLoadChain&) = delete;
    bool Entered() const { return m_entered; }

    // Whether the file's load is in progress on this thread.
    static bool InProgress(const std::string& path);

private:
    bool m_entered = true;
    bool m_pushed = false;
    // The file's identity, and the load this one is nested in (the chain lives on the stack of
    // the loading thread).
    unsigned long long m_dev = 0, m_ino = 0;
    const PluginLoadChain* m_outer = nullptr;
    // Whether the chain from `innermost` outwards holds the file.
    static bool Holds(const PluginLoadChain* innermost, unsigned long long dev, unsigned long long ino);
};

}  // namespace kv
