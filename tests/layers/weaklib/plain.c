// A library that takes its symbols as usual.
int kv_answer(void) { return 42; }
