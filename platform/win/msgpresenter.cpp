/*
 * Keeps one process-wide presenter for message boxes; PresentMessage loads it once, so the pointer
 * tested is the pointer called even if it is replaced meanwhile.
 */
#include "platform/win/msgpresenter.h"

#include <atomic>

namespace kv {
namespace {
std::atomic<MessagePresenter> g_presenter{nullptr};
}

void SetMessagePresenter(MessagePresenter presenter) { g_presenter = presenter; }
MessagePresenter GetMessagePresenter() { return g_presenter; }

int PresentMessage(const char* text, const char* caption, unsigned type, int answer) {
    MessagePresenter presenter = g_presenter;
    return presenter ? presenter(text, caption, type, answer) : answer;
}

}  // namespace kv
