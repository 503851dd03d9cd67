// A lower layer asking a higher one through a weak reference.
extern "C" __attribute__((weak, visibility("hidden"))) const char* kv_answer(const char* name);
