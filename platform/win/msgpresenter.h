// The on-screen half of the message boxes. The message sink records every text; where a box may
// be shown (the window thread with a display open), the window layer's presenter shows it as a
// modal box and the user's answer is the box's answer. Elsewhere nothing is shown and the sink's
// answer stands.
#pragma once

namespace kv {

// Shows the message and answers the user's choice; answers `answer` when it shows nothing.
typedef int (*MessagePresenter)(const char* text, const char* caption, unsigned type, int answer);

// The window layer registers its presenter as it starts; null: none (the sink's answers).
void SetMessagePresenter(MessagePresenter presenter);
MessagePresenter GetMessagePresenter();

// The presenter's answer, or `answer` when there is no presenter.
int PresentMessage(const char* text, const char* caption, unsigned type, int answer);

}  // namespace kv
