// The list of installed drivers.
#include "platform/asio/asiolist.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include "platform/asio/jackdriver.h"
#include "platform/asio/nulldriver.h"

namespace {
// Keeps a process-wide table of named driver factories and opens drivers from copies of it. The
// free functions change or read the table under g_lock, while an AsioDriverList copies it once and
// then works on its own entries without the lock. Its indexes therefore stay valid when drivers
// are registered or removed later. An opened driver belongs to the list and is deleted on close or
// with the list.
struct Registered {
    std::string name;
    AsioDriverFactory create;
    void* context;
};

// Not recursive, and Registry() does not take it: callers lock first and must not call another
// locking function meanwhile.
std::mutex g_lock;

IASIO* CreateNull(void*) { return new NullAsioDriver(NullAsioConfig()); }

// Driver names are kept in settings and designs by position; the built-in ones come first.
std::vector<Registered>& Registry() {
    // Built on first use, so a registration made during static initialisation already finds the
    // built-in entries.
    static std::vector<Registered> registry = {
        {"JACK", CreateJackAsioDriver, nullptr},
        {"Null Audio", CreateNull, nullptr},
    };
    return registry;
}
}  // namespace

void AsioRegisterDriver(const char* name, AsioDriverFactory create, void* context) {
    if (!name || !create) return;
    std::lock_guard<std::mutex> hold(g_lock);
    for (Registered& r : Registry())
        if (r.name == name) {
            // Replaced in place, because erasing and appending would change the position that
            // settings refer to.
            r.create = create;
            r.context = context;
            return;
        }
    Registry().push_back(Registered{name, create, context});
}

void AsioUnregisterDriver(const char* name) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto& registry = Registry();
    // Later entries move down one position. Existing snapshots still hold the factory and context,
    // so the context must outlive them.
    registry.erase(std::remove_if(registry.begin(), registry.end(), [&](const Registered& r) { return r.name == name; }),
                   registry.end());
}

std::vector<std::string> AsioInstalledDriverNames() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> names;
    for (const Registered& r : Registry()) names.push_back(r.name);
    return names;
}

AsioDriverList::AsioDriverList() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Registered& r : Registry()) m_entries.push_back(Entry{r.name, r.create, r.context});
}

AsioDriverList::~AsioDriverList() {
    if (m_open) asioCloseDriver(m_openIndex);
}

long AsioDriverList::asioGetNumDev() const { return long(m_entries.size()); }

long AsioDriverList::asioGetDriverName(int index, char* name, int size) const {
    if (index < 0 || size_t(index) >= m_entries.size() || !name || size <= 0) return DRVERR_DEVICE_NOT_FOUND;
    // Truncates and terminates: size 5 turns "Null Audio" into "Null".
    snprintf(name, size_t(size), "%s", m_entries[size_t(index)].name.c_str());
    return DRVERR_OK;
}

long AsioDriverList::asioOpenDriver(int index, IASIO** driver) {
    if (!driver) return DRVERR_DEVICE_NOT_FOUND;
    *driver = nullptr;
    if (index < 0 || size_t(index) >= m_entries.size()) return DRVERR_DEVICE_NOT_FOUND;
    // Refused even for the index that is already open; *driver is null by now.
    if (m_open) return DRVERR_DEVICE_ALREADY_OPEN;
    const Entry& e = m_entries[size_t(index)];
    m_open = e.create(e.context);
    // m_open stays null when the factory fails, so another open can follow.
    if (!m_open) return DRVERR_DEVICE_NOT_FOUND;
    m_openIndex = index;
    *driver = m_open;
    return DRVERR_OK;
}

long AsioDriverList::asioCloseDriver(int index) {
    if (!m_open || index != m_openIndex) return DRVERR_DEVICE_NOT_FOUND;
    // The pointer handed out by asioOpenDriver dangles from here on.
    delete m_open;
    m_open = nullptr;
    m_openIndex = -1;
    return DRVERR_OK;
}
