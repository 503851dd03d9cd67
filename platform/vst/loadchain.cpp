#include "platform/vst/loadchain.h"

#include <sys/stat.h>

namespace kv {
namespace {
struct FileId {
    dev_t dev;
    ino_t ino;
};

// Plain thread-locals: one with a destructor would keep a plug-in library from unloading.
const int kMaxDepth = 64;
thread_local FileId t_chain[kMaxDepth];
thread_local int t_depth = 0;

bool Identify(const std::string& path, FileId& id) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

bool InChain(const FileId& id) {
    for (int k = 0; k < t_depth; k++)
        if (t_chain[k].dev == id.dev && t_chain[k].ino == id.ino) return true;
    return false;
}
}  // namespace

PluginLoadChain::PluginLoadChain(const std::string& path) {
    FileId id;
    if (!Identify(path, id)) return;
    // Loads nested this deep are taken for a loop of files as well.
    if (InChain(id) || t_depth == kMaxDepth) {
        m_entered = false;
        return;
    }
    t_chain[t_depth++] = id;
    m_pushed = true;
}

PluginLoadChain::~PluginLoadChain() {
    if (m_pushed) t_depth--;
}

bool PluginLoadChain::InProgress(const std::string& path) {
    FileId id;
    return Identify(path, id) && InChain(id);
}

}  // namespace kv
