# In what writes assembly.
string(APPEND s "\t.weakref ${fn}, kv_${fn}\n")
