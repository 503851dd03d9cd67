// Fuzz target of the plug-in file's bundle reader: the input is a whole plug-in file. A table
// that reads must name entries inside the file; extracting them never reads past it.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/PluginApp.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_platform/fuzz.h"

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    const char* names[] = {"design.vst", "a", "readme.txt"};
    for (int count = 0; count <= 3; ++count) {
        CMemFile out(1024);
        const char head[] = "\x7F" "ELF template image";
        out.Write(head, sizeof head);
        // Declared before the bundle and so destroyed after it, since the bundle is given their
        // addresses.
        CMemFile sources[3];
        CFileBundle bundle;
        for (int i = 0; i < count; ++i) {
            std::string body(size_t(5 + 40 * i), char('a' + i));
            sources[i].Write(body.data(), unsigned(body.size()));
            sources[i].SeekToBegin();
            bundle.AddEntry(&sources[i], names[i]);
        }
        if (count == 0) {
            // The end of a file without entries is written by hand. The length is given because
            // the text begins with zero bytes.
            out.Write("\0\0\0\0RVLQ", 8);
        } else if (bundle.WriteEntries(out) != kBundleSuccess) {
            continue;
        }
        seeds.emplace_back(out.GetData(), out.GetData() + out.GetLength());
    }
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    const std::string path = kvfuzz::ScratchDir() + "/plugin.so";
    if (!kvfuzz::WriteFileAtomically(path, data, size)) return 0;
    CPluginApp app;
    if (app.ReadTable(path.c_str()) == kBundleSuccess) {
        for (int i = 0; i < app.GetCount(); ++i) {
            const CFileBundleEntry& e = app.GetEntry(i);
            // Added in 64 bits so that a large offset cannot wrap: 0xFFFFFFF0 + 0x20 stays above
            // the file size instead of becoming 0x10.
            if (ULONGLONG(e.m_offset) + e.m_size > size) kvfuzz::Fail("an entry lies outside the file", data, size);
        }
        CFile f;
        if (f.Open(path.c_str(), CFile::modeRead)) {
            try {
                // A CException ends the extraction of the remaining entries and counts as a
                // refused input, not as a failure.
                for (int i = app.GetCount() - 1; i >= 0; --i) app.ExtractEntry(f, i);
            } catch (CException* e) {
                e->Delete();
            }
        }
    }
    // This pointer is global and outlives the input, so it is freed and cleared to let the next
    // input start without it.
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
    kv::MessageSink::Clear();
    return 0;
}
