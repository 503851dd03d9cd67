// Idling a plug-in's editor as a host does until what it drew is on the screen: the panel is drawn
// on the editor's drawer thread and shown by a later idle.
#pragma once
#include <chrono>
#include <thread>

#include "plugin/PluginEditor.h"

namespace shelltest {

// Idles once, then on until the editor has settled (a minute at most); answers whether it did.
inline bool IdleUntilShown(AEffect* e) {
    auto* editor = static_cast<CVstEditor*>(static_cast<AudioEffect*>(e->object)->getEditor());
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (editor && !editor->Settled()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.f);
    }
    return true;
}

}  // namespace shelltest
