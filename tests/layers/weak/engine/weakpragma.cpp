// The same through the pragma.
#pragma weak kv_answer
