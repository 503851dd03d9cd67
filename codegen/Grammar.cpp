// The process-wide lock of the code grammars.
#include "codegen/Grammar.h"

std::recursive_mutex& GrammarMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
