// A library that takes a symbol through a weak reference.
extern int kv_answer(void) __attribute__((weak));
int kv_ask(void) { return kv_answer ? kv_answer() : 0; }
