// Message boxes. Every text goes to one process-wide sink that records it (tests read the
// record) and has it written to stderr. AfxMessageBox and MessageBox then hand it to the
// on-screen presenter (msgpresenter.h), which shows a modal box on the window thread with a
// display open; everywhere else nothing blocks and the sink's answer stands.
//
// The record is bounded: it keeps the latest 1000 texts, and a text that comes again right
// after itself is kept once, with its count (a plug-in that reports the same thing every block
// adds nothing). No thread that raises a message writes it: a writer thread of the sink does,
// so the audio thread never waits for stderr, not even when stderr is a pipe nobody reads
// (lines beyond 256 waiting are counted and dropped). A repeated text is written once, and
// its count when another text follows. The writer never blocks for long itself, so that it can
// always be stopped and joined before a plug-in library is unloaded.
#pragma once
#include <string>
#include <vector>

enum : unsigned {
    MB_OK = 0x00000000, MB_OKCANCEL = 0x00000001, MB_YESNOCANCEL = 0x00000003, MB_YESNO = 0x00000004,
    MB_ICONHAND = 0x00000010, MB_ICONERROR = 0x00000010, MB_ICONQUESTION = 0x00000020,
    MB_ICONEXCLAMATION = 0x00000030, MB_ICONWARNING = 0x00000030, MB_ICONINFORMATION = 0x00000040
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

namespace kv {
// One shown message: its text, its caption as given (empty for none), its style, and how
// many times in a row it came.
struct MessageRecord {
    std::string text;
    std::string caption;
    unsigned type;
    int count = 1;
};

class MessageSink {
public:
    // Records the text and answers as a user who accepts: IDOK, or IDYES for yes/no boxes.
    static int Show(const char* text, const char* caption, unsigned type);
    // Each recorded text as often as it came in a row (at most 1000 times).
    static std::vector<std::string> Messages();
    static std::vector<MessageRecord> Records();
    static void Clear();
    static void SetQuiet(bool quiet);  // tests keep stderr clean
    // Waits up to ms milliseconds until every waiting line is written; true when it is.
    static bool Flush(int ms);
    // Stops the writer and joins it (the library's end does this): lines stderr takes are
    // written, the rest dropped once it has had no room for a fifth of a second. Messages
    // afterwards are recorded, not written.
    static void StopWriter();

private:
    // Records the text and hands it to the writer.
    static void Note(const char* text, const char* caption, unsigned type);
};
}  // namespace kv

int AfxMessageBox(const char* text, unsigned type = MB_OK, unsigned helpId = 0);
int MessageBox(void* hwnd, const char* text, const char* caption, unsigned type);
