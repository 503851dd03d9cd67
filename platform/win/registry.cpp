// Registry API over the per-root-key settings store files.
//
// Store file layout (ASCII text, one record per line):
//   KVREG 1                                 header
//   K =<path>                               a key; the root itself is "K ="
//   V <type> <bytes> <hex|-> =<name>        a value of the key above ("=" alone: the default value)
//   END <n>                                 n = number of K and V lines; a file without it is cut
// <path> and <name> escape '%', control characters, bytes >= 0x7F and a final space as %XX.
// A file that breaks any of these rules reads as empty keys; it is moved aside to
// "<file>.damaged" before the store is next written, so nothing in it is lost.
#include "platform/win/registry.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Files past 2 GB, and stat and folder reads on large file systems, need 64-bit offsets.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

namespace {

// A handle from kRootBase to kRootBase + 3 is a root key, and its offset is the index into
// kRootFiles, so the order of the names there must follow the order of the roots.
constexpr uintptr_t kRootBase = 0x80000000UL;
constexpr int kRootCount = 4;  // HKEY_CLASSES_ROOT .. HKEY_USERS
// A file of exactly this size is still read; a larger one is treated as damaged without being
// opened.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;
constexpr const char* kRootFiles[kRootCount] = {"hkey_classes_root.kvreg",
                                                "hkey_current_user.kvreg",
                                                "hkey_local_machine.kvreg", "hkey_users.kvreg"};

// The name keeps the spelling it was created with and is compared in folded form. The data is raw
// bytes whatever the type says.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

// A key knows nothing of its parent or children; the tree exists only in the paths that index
// Hive::keys.
struct Key {
    std::string path;  // as first created
    std::vector<Value> values;

    Value* Find(const std::string& folded);
};

// Identity of the file a hive was read from; a change means another writer replaced it.
struct Stamp {
    // A missing file leaves every field at its default, so two looks at a file that is still
    // absent compare equal and cause no new read.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;

    bool operator==(const Stamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtimeNs == o.mtimeNs;
    }
};

// Clearing loaded is how a caller discards the memory state: LoadHive then reads the file again
// even when the stamp matches.
struct Hive {
    bool loaded = false;
    bool damaged = false;  // the file on disk did not parse; keep it aside before writing
    Stamp stamp;
    std::map<std::string, Key> keys;  // by folded path; "" is the root key and always exists
};

// Holds a file and a path rather than a pointer to a Key, because a reload replaces all keys of
// the hive. Each call looks the key up anew and answers ERROR_KEY_DELETED when it is gone.
struct OpenKey {
    std::string file;  // the hive file at the time of opening
    std::string path;  // folded key path
    REGSAM access = 0;
};

// The mutex guards all the other members. The API functions take it before they touch the store
// and hold it until they return, since they work with references into the hives.
struct Store {
    std::mutex mutex;
    std::map<std::string, Hive> hives;
    std::unordered_map<uintptr_t, OpenKey> handles;
    uintptr_t nextHandle = 0x1000;
};

// Never destroyed at exit: keys may still be closed from other objects' destructors then. A
// plug-in library frees it when it is unloaded, after those destructors.
kv::FreedAtUnload<Store> g_store;

Store& TheStore() { return g_store.Get(); }

// Folds ASCII letters only, whatever the locale, so that paths already used as map keys keep
// matching. Bytes from 0x80 up stay as they are.
char FoldChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string Fold(const std::string& s)
{
    std::string r(s);
    for (char& c : r)
        c = FoldChar(c);
    return r;
}

// The argument must be folded already. The pointer is good only until a value is added to the key,
// as the vector may then move its elements.
Value* Key::Find(const std::string& folded)
{
    for (Value& v : values)
        if (Fold(v.name) == folded)
            return &v;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// File format
// ---------------------------------------------------------------------------------------------

const char kHex[] = "0123456789abcdef";

// Escaping line breaks keeps each record on one line, and escaping a final space keeps it visible
// in the file. The name "50% " becomes 50%25%20. Spaces inside need no escape, because the path or
// name is the last field of its line.
std::string Escape(const std::string& s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        bool finalSpace = c == ' ' && i + 1 == s.size();
        if (c == '%' || c < 0x20 || c >= 0x7F || finalSpace) {
            r += '%';
            r += kHex[c >> 4];
            r += kHex[c & 15];
        } else {
            r += char(c);
        }
    }
    return r;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict: a '%' without two hex digits after it fails. In "a%4" the '%' is at 1 and the size is 3,
// so 1 + 2 >= 3 refuses it. After a failure out holds only the part decoded so far.
bool Unescape(const std::string& s, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Takes digits only, with no sign or blank. The limit of ten digits keeps the 64-bit sum from
// overflowing before the range check: 4294967295 passes, 4294967296 does not.
bool ParseU32(const std::string& s, unsigned long& out)
{
    if (s.empty() || s.size() > 10)
        return false;
    unsigned long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFFFFFFULL)
        return false;
    out = (unsigned long)v;
    return true;
}

// Splits off the next space-separated token; the rest keeps everything after one space.
bool NextToken(std::string& rest, std::string& token)
{
    size_t sp = rest.find(' ');
    // A token counts only with a space after it. The last field therefore stays in rest, where it
    // may contain spaces of its own.
    if (sp == std::string::npos)
        return false;
    token = rest.substr(0, sp);
    rest.erase(0, sp + 1);
    return true;
}

// Parses a whole file; on failure gives the 1-based line that broke the rules.
bool ParseHive(const std::string& text, std::map<std::string, Key>& keys, int& badLine)
{
    keys.clear();
    keys[""] = Key();
    // Points into the map, whose elements stay in place while other keys are inserted, so it
    // remains good until the next K line moves it.
    Key* current = nullptr;
    unsigned long records = 0;
    bool ended = false;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The last line may come without its newline.
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        // Set before any check, so each failing return below already reports the right line.
        badLine = lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (ended)
            return false;  // nothing may follow the end line
        if (lineNo == 1) {
            if (line != "KVREG 1")
                return false;
            continue;
        }
        std::string tag, rest = line;
        if (!NextToken(rest, tag))
            return false;
        if (tag == "END") {
            unsigned long n = 0;
            // The count catches lines lost from the middle, which the mere presence of the END
            // line would not show.
            if (!ParseU32(rest, n) || n != records)
                return false;
            ended = true;
        } else if (tag == "K") {
            std::string path;
            if (rest.empty() || rest[0] != '=' || !Unescape(rest.substr(1), path))
                return false;
            std::string folded = Fold(path);
            if (folded.empty()) {
                // The root exists from the start, so its K line selects it instead of creating it.
                // For any other path a second K line is an error, also when it differs only in the
                // case of ASCII letters.
                current = &keys[""];
            } else {
                if (keys.count(folded))
                    return false;
                current = &keys[folded];
                current->path = path;
            }
            ++records;
        } else if (tag == "V") {
            std::string typeText, sizeText, hex;
            unsigned long type = 0, size = 0;
            // In "V 1 4 61626300 =Name" the three tokens are type 1, size 4 and eight hex digits,
            // and rest is left as "=Name". A value before the first K line has no key to go to and
            // fails.
            if (!current || !NextToken(rest, typeText) || !NextToken(rest, sizeText) ||
                !NextToken(rest, hex) || !ParseU32(typeText, type) || !ParseU32(sizeText, size))
                return false;
            Value v;
            v.type = DWORD(type);
            // Size 0 requires "-", size 4 requires exactly eight digits. Checking this before the
            // resize means that a wrong size cannot ask for more memory than the line itself
            // accounts for.
            if (!(size == 0 ? hex == "-" : hex.size() == size_t(size) * 2))
                return false;
            if (size) {
                v.data.resize(size);
                for (unsigned long i = 0; i < size; ++i) {
                    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
                    if (hi < 0 || lo < 0)
                        return false;
                    v.data[i] = char(hi * 16 + lo);
                }
            }
            if (rest.empty() || rest[0] != '=' || !Unescape(rest.substr(1), v.name))
                return false;
            // Names that differ only in case are the same value, so a second one is refused rather
            // than letting one hide the other.
            if (current->Find(Fold(v.name)))
                return false;
            current->values.push_back(std::move(v));
            ++records;
        } else {
            return false;
        }
    }
    badLine = lineNo + 1;
    return ended;
}

// Writes what ParseHive reads back. The empty path sorts first, so the root's record leads, and
// each key is followed by its own values. A hive with only an empty root gives the three lines
// "KVREG 1", "K =" and "END 1".
std::string FormatHive(const std::map<std::string, Key>& keys)
{
    std::string out = "KVREG 1\n";
    unsigned long records = 0;
    for (const auto& [folded, key] : keys) {
        out += "K =" + Escape(key.path) + "\n";
        ++records;
        for (const Value& v : key.values) {
            // Two numbers of up to ten digits, the tag, the spaces and the terminator need at most
            // 25 bytes.
            char head[40];
            snprintf(head, sizeof head, "V %lu %lu ", (unsigned long)v.type,
                     (unsigned long)v.data.size());
            out += head;
            if (v.data.empty()) {
                out += '-';
            } else {
                for (unsigned char c : v.data) {
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
            }
            out += " =" + Escape(v.name) + "\n";
            ++records;
        }
    }
    out += "END " + std::to_string(records) + "\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

Stamp StatFile(const std::string& file)
{
    // Any failure of stat, not only a missing file, gives a stamp that says the file does not
    // exist.
    Stamp s;
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    return s;
}

void ReportDamage(const std::string& file, const char* why)
{
    std::string text = "The settings file " + file + " is damaged (" + why +
                       "); its settings are ignored and it will be kept as " + file +
                       ".damaged when settings are next saved.";
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

// Reads the hive again when its file changed since the last look.
Hive& LoadHive(Store& store, const std::string& file)
{
    // The first use of a file creates its entry here with loaded false, which forces the read
    // below.
    Hive& hive = store.hives[file];
    // Taken before the file is read: if another process replaces the file in the meantime, the
    // stamp kept is the old one and the next call reads again.
    Stamp now = StatFile(file);
    if (hive.loaded && hive.stamp == now)
        return hive;
    // Set before the outcome is known, so a damaged file is reported once for each change of the
    // file and not at every registry call.
    hive.loaded = true;
    hive.damaged = false;
    hive.stamp = now;
    hive.keys.clear();
    hive.keys[""] = Key();
    // No file yet means an empty root key, which is the normal state before the first save.
    if (!now.exists)
        return hive;
    if (now.size > kMaxFileSize) {
        hive.damaged = true;
        ReportDamage(file, "too large");
        return hive;
    }
    std::string text;
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) {
        // Unreadable is not damaged: keep no copy, but say why the settings are missing.
        std::string msg = "The settings file " + file + " cannot be read: " + strerror(errno);
        AfxMessageBox(msg.c_str(), MB_OK | MB_ICONWARNING);
        return hive;
    }
    text.resize(size_t(now.size));
    // A file that shrank since the stat gives fewer bytes; the text is cut to what was read, and
    // ParseHive then judges it by its END line.
    size_t got = text.empty() ? 0 : fread(&text[0], 1, text.size(), f);
    fclose(f);
    text.resize(got);
    int badLine = 0;
    // ParseHive may have filled in some keys before it failed. They are dropped, so callers see
    // either the whole file or nothing of it.
    if (!ParseHive(text, hive.keys, badLine)) {
        hive.keys.clear();
        hive.keys[""] = Key();
        hive.damaged = true;
        std::string why = "line " + std::to_string(badLine);
        ReportDamage(file, why.c_str());
    }
    return hive;
}

bool MakeFolders(const std::string& folder)
{
    // Makes each level in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 skips the
    // leading slash, and a level that already exists is no error. New folders are open to their
    // owner only.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Writes the hive to a temporary file next to the store file and renames it over the old one,
// so a reader never sees a half-written file.
bool SaveHive(Hive& hive, const std::string& file)
{
    // Goes from folder to damaged file to temporary file to rename, and returns false at the first
    // step that fails. The memory state may then be ahead of the file, so callers clear loaded
    // after a failure.
    size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(file.substr(0, slash)))
        return false;
    if (hive.damaged) {
        // An earlier damaged copy is kept too.
        std::string aside = file + ".damaged";
        struct stat st;
        for (int n = 1; stat(aside.c_str(), &st) == 0 && n < 1000; ++n)
            aside = file + ".damaged" + std::to_string(n);
        // ENOENT is accepted because a damaged file that has since been removed leaves nothing to
        // keep.
        if (rename(file.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return false;
        hive.damaged = false;
    }
    std::string text = FormatHive(hive.keys);
    // The process id keeps two processes from writing the same temporary file, and the store's
    // mutex does so for threads. Being in the same folder keeps the rename within one file system,
    // where it replaces the old file in one step.
    std::string tmp = file + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where it stopped; a signal
    // just repeats the call.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool ok = done == text.size() && fsync(fd) == 0;
    // close stands first so that the descriptor is closed even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    // Takes the stamp of the file just written, so the next LoadHive does not read our own change
    // back.
    hive.stamp = StatFile(file);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

int RootIndex(HKEY h)
{
    uintptr_t v = uintptr_t(h);
    return (v >= kRootBase && v < kRootBase + kRootCount) ? int(v - kRootBase) : -1;
}

// The file, folded path and rights behind a handle; false for an unknown handle.
bool Resolve(Store& store, HKEY h, OpenKey& out)
{
    // Roots need no open handle and carry every right. Their file is worked out on each call, so a
    // change of the configuration folder shows at once here, while opened keys keep the file they
    // were opened in.
    int root = RootIndex(h);
    if (root >= 0) {
        out.file = kv::RegistryStoreFile(h);
        out.path.clear();
        out.access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = store.handles.find(uintptr_t(h));
    if (it == store.handles.end())
        return false;
    out = it->second;
    return true;
}

// Splits a sub key into its names; a leading backslash or an empty name inside is refused,
// a trailing backslash is ignored.
bool SplitSubKey(LPCSTR sub, std::vector<std::string>& names)
{
    // Null or empty text gives no names, which means the key itself. "A\B\" gives A and B; "\A"
    // and "A\\B" are refused.
    names.clear();
    if (!sub || !*sub)
        return true;
    if (*sub == '\\')
        return false;
    std::string s(sub);
    if (s.back() == '\\')
        s.pop_back();
    size_t start = 0;
    while (true) {
        size_t bs = s.find('\\', start);
        std::string name = s.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        if (name.empty())
            return false;
        names.push_back(name);
        if (bs == std::string::npos)
            return true;
        start = bs + 1;
    }
}

// The root's path is empty, so its direct children must not start with a backslash.
std::string Join(const std::string& parent, const std::string& name)
{
    return parent.empty() ? name : parent + "\\" + name;
}

HKEY NewHandle(Store& store, const OpenKey& key)
{
    // Handles run 0x1000, 0x1004, 0x1008 and so on. A number is not put back on close, so a stale
    // handle is not taken for a key opened later.
    uintptr_t id = store.nextHandle;
    store.nextHandle += 4;
    store.handles[id] = key;
    return HKEY(id);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// API
// ---------------------------------------------------------------------------------------------

namespace kv {

std::string RegistryStoreFolder()
{
    // The application's own variable wins and is used as given, then XDG_CONFIG_HOME if it is an
    // absolute path, then the home folder. Nothing is cached.
    const char* dir = getenv("KORVALUMEN_CONFIG_DIR");
    if (dir && *dir)
        return dir;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/korvalumen";
    const char* home = getenv("HOME");
    std::string h = home ? home : "";
    // Without a usable HOME the home folder comes from the user database.
    if (h.empty()) {
        struct passwd pw, *res = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res)
            h = res->pw_dir;
    }
    return h + "/.config/korvalumen";
}

std::string RegistryStoreFile(HKEY root)
{
    // Any handle that is not a root gives an empty string.
    int i = RootIndex(root);
    return i < 0 ? std::string() : RegistryStoreFolder() + "/" + kRootFiles[i];
}

} // namespace kv

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    // Every key is saved to the file, so a request for another kind of key is refused rather than
    // quietly made permanent.
    if (dwOptions != REG_OPTION_NON_VOLATILE)
        return ERROR_CALL_NOT_IMPLEMENTED;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey parent;
    if (!Resolve(store, hKey, parent))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (!SplitSubKey(lpSubKey, names))
        return ERROR_BAD_PATHNAME;
    Hive& hive = LoadHive(store, parent.file);
    // The handle can outlive its key, as when another process has replaced the file with one that
    // lacks it.
    auto parentIt = hive.keys.find(parent.path);
    if (parentIt == hive.keys.end())
        return ERROR_KEY_DELETED;

    std::string folded = parent.path;
    bool missing = false;
    // This pass only looks, so that the right to create is checked before the hive is changed.
    // When nothing is missing the call merely opens the key and needs no such right.
    for (const std::string& name : names) {
        folded = Join(folded, Fold(name));
        missing = missing || !hive.keys.count(folded);
    }
    if (missing) {
        if (!(parent.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Missing levels take the caller's spelling; existing ones keep theirs.
        std::string path = parent.path, shown = parentIt->second.path;
        // With "Software" in the store, "SOFTWARE\New" is stored under "software\new" and shown as
        // "Software\New". An empty k.path marks a level that the line above has just created.
        for (const std::string& name : names) {
            path = Join(path, Fold(name));
            Key& k = hive.keys[path];
            if (k.path.empty())
                k.path = Join(shown, name);
            shown = k.path;
        }
        // The handle is given out only after the new keys are on disk.
        if (!SaveHive(hive, parent.file)) {
            hive.loaded = false;  // memory no longer matches the file; read it again next time
            return ERROR_WRITE_FAULT;
        }
    }
    if (lpdwDisposition)
        *lpdwDisposition = !missing ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = NewHandle(store, OpenKey{parent.file, folded, samDesired});
    return ERROR_SUCCESS;
}

// Never creates or saves anything. The rights asked for are only noted in the handle; the query,
// set and create calls check them when the handle is used.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey parent;
    if (!Resolve(store, hKey, parent))
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (!SplitSubKey(lpSubKey, names))
        return ERROR_BAD_PATHNAME;
    Hive& hive = LoadHive(store, parent.file);
    std::string folded = parent.path;
    for (const std::string& name : names)
        folded = Join(folded, Fold(name));
    // Tells a sub key that is not there from a parent that has itself gone; the root always
    // exists.
    if (!hive.keys.count(folded))
        return parent.path.empty() || hive.keys.count(parent.path) ? ERROR_FILE_NOT_FOUND
                                                                    : ERROR_KEY_DELETED;
    *phkResult = NewHandle(store, OpenKey{parent.file, folded, samDesired});
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!Resolve(store, hKey, key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Hive& hive = LoadHive(store, key.file);
    auto it = hive.keys.find(key.path);
    if (it == hive.keys.end())
        return ERROR_KEY_DELETED;
    // A null name means the default value, stored under the empty name. The pointer stays good
    // because the mutex is held until the copy is done.
    const Value* v = it->second.Find(Fold(lpValueName ? lpValueName : ""));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (lpType)
        *lpType = v->type;
    if (!lpcbData)
        return ERROR_SUCCESS;
    // The full size is reported in every case from here on, so a caller can ask with no buffer
    // first and then allocate. For a value of 4 bytes and room for 2, the caller gets size 4 and
    // ERROR_MORE_DATA, and its buffer is untouched.
    DWORD size = DWORD(v->data.size());
    DWORD room = *lpcbData;
    *lpcbData = size;
    if (!lpData)
        return ERROR_SUCCESS;
    if (room < size)
        return ERROR_MORE_DATA;
    if (size)
        memcpy(lpData, v->data.data(), size);
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!Resolve(store, hKey, key))
        return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Loading first picks up what other processes saved, so that the whole-file write below
    // carries their values along.
    Hive& hive = LoadHive(store, key.file);
    auto it = hive.keys.find(key.path);
    if (it == hive.keys.end())
        return ERROR_KEY_DELETED;
    std::string name = lpValueName ? lpValueName : "";
    // An existing value keeps its first spelling; only its type and data are replaced.
    Value* v = it->second.Find(Fold(name));
    if (!v) {
        it->second.values.push_back(Value());
        v = &it->second.values.back();
        v->name = name;
    }
    // Type and bytes are stored as given: no terminator is added and the size is not checked
    // against the type.
    v->type = dwType;
    if (lpData)
        v->data.assign(reinterpret_cast<const char*>(lpData), cbData);
    else
        v->data.clear();
    // After a failed save the change must not linger in memory, where later queries would see a
    // value that the file does not have.
    if (!SaveHive(hive, key.file)) {
        hive.loaded = false;
        return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hKey)
{
    // Every change is already on disk when the call that made it returns.
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    // Only the handle is checked.
    return Resolve(store, hKey, key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegCloseKey(HKEY hKey)
{
    // Root handles are not in the table, so closing one succeeds and changes nothing.
    if (RootIndex(hKey) >= 0)
        return ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Only the handle goes; the hive stays loaded for other handles. Closing the same handle twice
    // gives ERROR_INVALID_HANDLE the second time.
    return store.handles.erase(uintptr_t(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
