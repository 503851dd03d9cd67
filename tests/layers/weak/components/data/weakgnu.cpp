// The standard attribute form.
[[gnu::weak]] int kv_answer();
