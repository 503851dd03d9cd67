#include "platform/vst/loadchain.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kv {
namespace {
using FileId = std::pair<dev_t, ino_t>;

thread_local std::vector<FileId> t_chain;

bool Identify(const std::string& path, FileId& id) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    id = FileId(st.st_dev, st.st_ino);
    return true;
}
}  // namespace

PluginLoadChain::PluginLoadChain(const std::string& path) {
    FileId id;
    if (!Identify(path, id)) return;
    if (std::find(t_chain.begin(), t_chain.end(), id) != t_chain.end()) {
        m_entered = false;
        return;
    }
    t_chain.push_back(id);
    m_pushed = true;
}

PluginLoadChain::~PluginLoadChain() {
    if (m_pushed) t_chain.pop_back();
}

bool PluginLoadChain::InProgress(const std::string& path) {
    FileId id;
    return Identify(path, id) && std::find(t_chain.begin(), t_chain.end(), id) != t_chain.end();
}

}  // namespace kv
