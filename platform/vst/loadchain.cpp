#include "platform/vst/loadchain.h"

#include <sys/stat.h>

namespace kv {

namespace {
// Plain thread-locals: one with a destructor would keep a plug-in library from unloading. Only
// the innermost load and the depth: an array here would make the compiler align the library's
// thread-local block to 16 bytes and copy into it with aligned 16-byte stores, while the
// loader's block is only as aligned as malloc makes it (memory checkers give 8).
const int kMaxDepth = 64;
thread_local const PluginLoadChain* t_innermost = nullptr;
thread_local int t_depth = 0;

bool Identify(const std::string& path, struct stat& st) { return !path.empty() && stat(path.c_str(), &st) == 0; }
}  // namespace

bool PluginLoadChain::Holds(const PluginLoadChain* innermost, unsigned long long dev, unsigned long long ino) {
    for (const PluginLoadChain* link = innermost; link; link = link->m_outer)
        if (link->m_dev == dev && link->m_ino == ino) return true;
    return false;
}

PluginLoadChain::PluginLoadChain(const std::string& path) {
    struct stat st;
    if (!Identify(path, st)) return;
    // Loads nested this deep are taken for a loop of files as well.
    if (Holds(t_innermost, st.st_dev, st.st_ino) || t_depth == kMaxDepth) {
        m_entered = false;
        return;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_outer = t_innermost;
    t_innermost = this;
    t_depth++;
    m_pushed = true;
}

PluginLoadChain::~PluginLoadChain() {
    if (!m_pushed) return;
    t_innermost = m_outer;
    t_depth--;
}

bool PluginLoadChain::InProgress(const std::string& path) {
    struct stat st;
    return Identify(path, st) && Holds(t_innermost, st.st_dev, st.st_ino);
}

}  // namespace kv
