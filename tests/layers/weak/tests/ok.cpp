// Tests may stand in for a definition with a weak one.
extern "C" __attribute__((weak)) int kv_answer();
