/*
 * Provides the fuzz targets with a scratch folder, whole-file replacement and a stop that keeps
 * the input. The folder is made on the first request, carries the process id so that parallel runs
 * stay apart, and is removed by a static object's destructor. A failed check traps, which skips
 * that destructor and leaves the folder behind.
 */
#include "tools/fuzz_platform/fuzz.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kvfuzz {

namespace {
// The folder and everything in it go when the process ends normally.
struct Scratch {
    std::string path;
    Scratch() {
        const char* tmp = getenv("TMPDIR");
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        path = base + "/kv-fuzz-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
    }
    ~Scratch() {
        // FTW_DEPTH visits the contents before their folder, which remove needs because it refuses
        // a folder that is not empty. FTW_PHYS keeps the walk from following symbolic links out of
        // it.
        nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
};
}  // namespace

const std::string& ScratchDir() {
    static const Scratch scratch;
    return scratch.path;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
    std::string tmp = path + ".new";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may fail only at this point.
    ok = fclose(f) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

void Fail(const char* what, const uint8_t* data, size_t size) {
    if (FILE* f = fopen("fuzz-failure.bin", "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    fprintf(stderr, "fuzz check failed: %s; input in fuzz-failure.bin\n", what);
    __builtin_trap();
}

}  // namespace kvfuzz
