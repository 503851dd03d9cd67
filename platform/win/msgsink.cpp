#include "platform/win/msgsink.h"

#include "platform/win/msgpresenter.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_lock;
std::vector<kv::MessageRecord>& Record() {
    static std::vector<kv::MessageRecord> record;
    return record;
}
bool g_quiet = false;
}  // namespace

namespace kv {
int MessageSink::Show(const char* text, const char* caption, unsigned type) {
    std::lock_guard<std::mutex> hold(g_lock);
    Record().push_back(MessageRecord{text ? text : "", caption ? caption : "", type});
    if (!g_quiet) fprintf(stderr, "[%s] %s\n", caption ? caption : "Korvalumen", text ? text : "");
    unsigned buttons = type & 0xF;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

std::vector<std::string> MessageSink::Messages() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<std::string> texts;
    for (const MessageRecord& r : Record()) texts.push_back(r.text);
    return texts;
}

std::vector<MessageRecord> MessageSink::Records() {
    std::lock_guard<std::mutex> hold(g_lock);
    return Record();
}

void MessageSink::Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    Record().clear();
}

void MessageSink::SetQuiet(bool quiet) { g_quiet = quiet; }
}  // namespace kv

int AfxMessageBox(const char* text, unsigned type, unsigned) {
    return kv::PresentMessage(text, nullptr, type, kv::MessageSink::Show(text, nullptr, type));
}
int MessageBox(void*, const char* text, const char* caption, unsigned type) {
    return kv::PresentMessage(text, caption, type, kv::MessageSink::Show(text, caption, type));
}
