// Linked into every program and library of the sanitizer build (KV_SANITIZE, top CMakeLists.txt):
// where the sanitizers' reports go.
//
// - UndefinedBehaviorSanitizer's runtime (libubsan) is a library of its own beside
//   AddressSanitizer's (libasan), each with its own report file. Both export the call that sets
//   it, and libasan, loaded first, answers libubsan's own call of it: UBSAN_OPTIONS's log_path set
//   AddressSanitizer's file, and libubsan's reports went to stderr only. Here libubsan's own copy
//   of the call is looked up in libubsan and given the path.
// - A report ends its process. Its last words are in the report file, where a test that watches
//   the process (a death test, whose message is what the process wrote to stderr) does not look:
//   the dying process copies its report to stderr too.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value of `log_path` in a sanitizer's options ("a=1:log_path=/x/report:b=2"), or "".
void LogPath(const char* options, char* path, size_t size) {
    path[0] = 0;
    for (const char* at = options ? std::strstr(options, "log_path=") : nullptr; at; at = std::strstr(at + 1, "log_path=")) {
        if (at != options && !std::strchr(": ,\t\n", at[-1])) continue;
        at += std::strlen("log_path=");
        const size_t length = std::strcspn(at, ": ,\t\n");
        if (length == 0 || length >= size) return;
        std::memcpy(path, at, length);
        path[length] = 0;
    }
}

char g_asanPath[512], g_ubsanPath[512];

// Copies this process's report file of `path` (path.PID) to stderr.
void CopyReport(const char* path) {
    if (!path[0]) return;
    char name[560];
    std::snprintf(name, sizeof name, "%s.%d", path, int(getpid()));
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static const char kHead[] = "\n*** the sanitizer's report, as written to its file:\n";
    (void)!write(STDERR_FILENO, kHead, sizeof kHead - 1);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) (void)!write(STDERR_FILENO, buffer, size_t(n));
    close(fd);
}

void OnAsanDeath() { CopyReport(g_asanPath); }
void OnUbsanDeath() { CopyReport(g_ubsanPath); }

using SetPath = void (*)(const char*);
using SetDeathCallback = int (*)(void (*)());

__attribute__((constructor)) void RouteSanitizerReports() {
    LogPath(std::getenv("ASAN_OPTIONS"), g_asanPath, sizeof g_asanPath);
    LogPath(std::getenv("UBSAN_OPTIONS"), g_ubsanPath, sizeof g_ubsanPath);
    // A handle of a library finds that library's own definitions first.
    if (void* asan = dlopen("libasan.so.8", RTLD_NOW | RTLD_NOLOAD)) {
        if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(asan, "__sanitizer_set_death_callback"))) set(OnAsanDeath);
        dlclose(asan);
    }
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        if (auto set = reinterpret_cast<SetPath>(dlsym(ubsan, "__sanitizer_set_report_path")); set && g_ubsanPath[0])
            set(g_ubsanPath);
        if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(ubsan, "__sanitizer_set_death_callback"))) set(OnUbsanDeath);
        dlclose(ubsan);
    }
}

}  // namespace
