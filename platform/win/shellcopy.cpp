/*
 * Streams a regular file through a 64 KB buffer into a temporary one; the first error ends the
 * copy and is the one returned.
 */
#include "platform/win/shellcopy.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
int ShellCopyFile(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    // Write beside the target and rename, so a failed copy never leaves half a file.
    std::string tmp = std::string(to) + ".partial";
    // A newly created file gets the source's permission bits, less the umask.
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { err = errno; break; }
        if (n == 0) break;
        // write may take fewer bytes than asked: if 1000 of 4096 go out, the next round sends 3096
        // from buf + 1000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) { err = errno; break; }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    // close can report a delayed write error, so it is checked before the rename.
    if (::close(out) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), to) != 0) err = errno;
    if (err) ::unlink(tmp.c_str());
    return err;
}
}  // namespace kv
