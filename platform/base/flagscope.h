// Sets a flag for the lifetime of a scope and gives it back its former value at the scope's end,
// also when an exception leaves the scope.
#pragma once

namespace kv {

template <class T>
class FlagScope {
public:
    FlagScope(T& flag, T value) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    T& m_flag;
    T m_old;
};

}  // namespace kv
