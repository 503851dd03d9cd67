// Text Load, Text Save and Find Files on files of a temporary folder, through real links.
#include "tests/datafiles/files_fixture.h"
#include "engine/AudioScope.h"
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kS = 1;
}  // namespace

void FilesTest::SetUp() {
    DataTest::SetUp();
    RegisterFileComponents();
    char tmpl[] = "/tmp/kv_files_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    m_dir = tmpl;
}

void FilesTest::TearDown() {
    DataTest::TearDown();
    std::string cmd = "rm -rf '" + m_dir + "'";
    (void)std::system(cmd.c_str());
}

void FilesTest::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
}

std::string FilesTest::ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FilesTest::Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

Probe* FilesTest::Sink(CInstBase* c, int out) {
    Probe* p = AddProbe({}, {c->GetOutput(out)->GetPinType()});
    Link(c, out, p, 0);
    p->triggers.clear();
    return p;
}

TEST_F(FilesTest, TextLoadEndsEveryLineWithCrLf) {
    auto* load = PlaceAs<CInstTextLoad>(288);
    Probe* path = AddProbe({kS});
    Link(path, 0, load, 0);
    Probe* text = Sink(load, 0);
    Probe* done = Sink(load, 1);
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"first\r\nsecond", "first\r\nsecond\r\n"},  // a last line without an end is a line
        {"unix\nends\n", "unix\r\nends\r\n"},
        {"", ""},
        {"cr\r\r\nalone\rx\n", "cr\r\r\nalone\rx\r\n"},
        {std::string("nul\0byte\x1a more\n", 15), std::string("nul\0byte\x1a more\r\n", 16)},
    };
    int n = 0;
    for (const Case& k : cases) {
        WriteFile("in.txt", k.bytes);
        path->s[0] = Path("in.txt");
        Trigger(load, 1, Id());
        EXPECT_EQ(S(load), k.text) << n;
        n++;
        EXPECT_EQ(text->triggers.size(), size_t(n));
        EXPECT_EQ(done->triggers.size(), size_t(n));
        EXPECT_LT(text->triggers.back().first, done->triggers.back().first);  // the text first
    }
    // What cannot be read changes nothing and fires nothing.
    WriteFile("in.txt", "kept\n");
    Trigger(load, 1, Id());
    for (const std::string& bad : {Path("missing.txt"), m_dir, std::string()}) {
        path->s[0] = bad;
        Trigger(load, 1, Id());
        EXPECT_EQ(S(load), "kept\r\n") << bad;
    }
    Trigger(load, 0, Id());  // the path input is no action
    EXPECT_EQ(done->triggers.size(), size_t(n + 1));
    EXPECT_FALSE(load->TriggersOnLink(1));
}

// Only regular files are read: a device or a FIFO never ends (or blocks the opening), and what
// it would give is not a text file's. A file whose text would pass 64 MiB is refused at once.
TEST_F(FilesTest, TextLoadReadsRegularFilesOnlyAndNoneOverItsBound) {
    auto* load = PlaceAs<CInstTextLoad>(288);
    Probe* path = AddProbe({kS});
    Link(path, 0, load, 0);
    Probe* done = Sink(load, 1);
    WriteFile("in.txt", "kept\n");
    path->s[0] = Path("in.txt");
    Trigger(load, 1, Id());
    ASSERT_EQ(done->triggers.size(), 1u);

    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a reader's open does not wait
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "from the fifo\n", 14), 14);
    // A Text Load that waits for the FIFO's end is let go after a while, and then fails the test.
    std::mutex lock;
    std::condition_variable over;
    bool finished = false;
    std::thread release([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!over.wait_for(hold, std::chrono::seconds(60), [&] { return finished; })) close(writer);
    });
    {
        const int big = open(Path("big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(big, 0);
        ASSERT_EQ(ftruncate(big, (off_t(1) << 26) + 1), 0);  // sparse: no line end in 64 MiB
        close(big);
    }
    for (const std::string& bad : {std::string("/dev/null"), std::string("/dev/zero"), fifo, Path("big.txt")}) {
        path->s[0] = bad;
        Trigger(load, 1, Id());
        EXPECT_EQ(S(load), "kept\r\n") << bad;
    }
    EXPECT_EQ(done->triggers.size(), 1u);
    // The file over the bound is named, with the bound; a file that cannot be read says nothing.
    const auto messages = kv::MessageSink::Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"" + Path("big.txt") + "\""), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("67108864 bytes"), std::string::npos) << messages[0];
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    over.notify_all();
    release.join();
    close(writer);
}

// Triggered on the audio thread: that thread does not wait for the file; the text comes in under
// the lock once read, from the component's own thread.
TEST_F(FilesTest, TextLoadOnTheAudioThreadReadsOnItsWorker) {
    auto* load = PlaceAs<CInstTextLoad>(288);
    Probe* path = AddProbe({kS});
    Link(path, 0, load, 0);
    Probe* text = Sink(load, 0);
    Probe* done = Sink(load, 1);
    WriteFile("in.txt", "one\ntwo\n");
    path->s[0] = Path("in.txt");
    {
        SynthAudioScope audio;
        SynthLock lock;
        Trigger(load, 1, Id());
        EXPECT_TRUE(text->triggers.empty());
        EXPECT_TRUE(load->m_worker.WaitIdle(0) == false) << "the text waits for the lock";
    }
    ASSERT_TRUE(load->m_worker.WaitIdle(60000));
    EXPECT_EQ(S(load), "one\r\ntwo\r\n");
    ASSERT_EQ(text->triggers.size(), 1u);
    ASSERT_EQ(done->triggers.size(), 1u);
    EXPECT_LT(text->triggers[0].first, done->triggers[0].first);

    // A file that cannot be read fires nothing; the component deleted before its text came in
    // never fires.
    path->s[0] = Path("missing.txt");
    {
        SynthAudioScope audio;
        SynthLock lock;
        Trigger(load, 1, Id());
    }
    ASSERT_TRUE(load->m_worker.WaitIdle(60000));
    path->s[0] = Path("in.txt");
    {
        SynthAudioScope audio;
        SynthLock lock;
        Trigger(load, 1, Id());
        load->OnRemove();
        m_module->GetSchematic()->RemoveComponent(load);
        delete load;
    }
    EXPECT_EQ(done->triggers.size(), 1u);
}

TEST_F(FilesTest, TextSaveWritesTheBytesAndTextLoadReadsThemBack) {
    auto [save, src, done] = PlaceTextSave();
    auto* load = PlaceAs<CInstTextLoad>(288);
    Link(src, 1, load, 0);

    src->s[0] = "line one\r\nline two\r\n";
    src->s[1] = Path("out.txt");
    Trigger(save, 2, Id());
    EXPECT_EQ(ReadFile("out.txt"), "line one\r\nline two\r\n");  // no line-end translation
    Trigger(load, 1, Id());
    EXPECT_EQ(S(load), "line one\r\nline two\r\n");
    src->s[0] = "short\n";
    Trigger(save, 2, Id());
    EXPECT_EQ(ReadFile("out.txt"), "short\n");  // truncated, not overwritten in place
    EXPECT_EQ(done->triggers.size(), 2u);

    // A folder that does not exist, or a folder as the file: nothing written, nothing fired.
    for (const std::string& bad : {Path("no/such/folder/out.txt"), m_dir}) {
        src->s[1] = bad;
        Trigger(save, 2, Id());
    }
    EXPECT_EQ(done->triggers.size(), 2u);
    Trigger(save, 0, Id());
    Trigger(save, 1, Id());
    EXPECT_EQ(done->triggers.size(), 2u);
}

// Text Save writes regular files only: a FIFO with a reader does not take the text, and one
// without a reader does not hold the saving thread until a reader comes.
TEST_F(FilesTest, TextSaveWritesRegularFilesOnly) {
    auto [save, src, done] = PlaceTextSave();
    src->s[0] = "not for a fifo\r\n";
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    src->s[1] = fifo;
    {
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Trigger(save, 2, Id());
        char got[64];
        EXPECT_EQ(read(reader, got, sizeof got), 0);  // nothing arrived, and no writer is left
        close(reader);
        ASSERT_EQ(done->triggers.size(), 0u);
    }
    Trigger(save, 2, Id());  // no reader at all
    EXPECT_EQ(done->triggers.size(), 0u);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was

    src->s[1] = Path("after.txt");  // and a regular file still takes it
    Trigger(save, 2, Id());
    EXPECT_EQ(ReadFile("after.txt"), "not for a fifo\r\n");
    EXPECT_EQ(done->triggers.size(), 1u);
}

TEST_F(FilesTest, FindFilesListsMatchesWithTheDotsEntries) {
    auto* find = PlaceAs<CInstFindFiles>(271);
    Probe* filter = AddProbe({kS});
    Link(filter, 0, find, 0);
    Probe* names = Sink(find, 0);
    Probe* count = Sink(find, 1);
    Probe* done = Sink(find, 2);
    mkdir(Path("dir").c_str(), 0755);
    mkdir(Path("dir/sub.d").c_str(), 0755);
    for (const char* f : {"dir/b.txt", "dir/A.TXT", "dir/c.wav", "dir/noext"}) WriteFile(f, "x");
    struct Case {
        std::string filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {Path("dir/*.txt"), {"A.TXT", "b.txt"}},
        {Path("dir/*.*"), {".", "..", "A.TXT", "b.txt", "c.wav", "noext", "sub.d"}},
        {Path("dir/?.WAV"), {"c.wav"}},
        {Path("dir/*.mp3"), {}},
        {Path("nowhere/*.*"), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.filter);
        filter->s[0] = k.filter;
        Trigger(find, 1, Id());
        CStringArray* got = find->GetOutput(0)->R2L_GetStringArray(Id());
        ASSERT_NE(got, nullptr);
        std::vector<std::string> list;
        std::string lines;
        for (int i = 0; i < int(got->GetSize()); i++) {
            list.push_back((*got)[i].str());
            lines += (*got)[i].str() + "\r\n";
        }
        EXPECT_EQ(list, k.names);
        EXPECT_EQ(I(find, 1), int(k.names.size()));
        CString text;
        find->R2L_GetString(&text, Id(), 0, nullptr);
        EXPECT_EQ(text.str(), lines);
        find->R2L_GetString(&text, Id(), 1, nullptr);
        EXPECT_EQ(text.str(), "");
    }
    // Every search fires its three outputs in order, a failed one too.
    EXPECT_EQ(names->triggers.size(), 5u);
    EXPECT_EQ(count->triggers.size(), 5u);
    EXPECT_EQ(done->triggers.size(), 5u);
    EXPECT_LT(names->triggers[4].first, count->triggers[4].first);
    EXPECT_LT(count->triggers[4].first, done->triggers[4].first);
}
