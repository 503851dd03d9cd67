/*
 * Turns a command line into values in the caller's own variables. The registering methods append a
 * record with an untyped pointer to one of two lists, options or positionals; Parse then walks the
 * arguments, picks the record for each and has Store check the text and write through the pointer.
 * Register everything before Parse, and keep the variables alive until it returns. Messages go to
 * standard error behind the program name, while the help text goes to standard output.
 */
#include "tools/cli/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvcli {

namespace {

void VPrint(const char* program, const char* format, va_list args)
{
    std::fprintf(stderr, "%s: ", program);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// %.10g keeps bounds of up to ten digits out of exponent form: 1000000 prints as such, not as
// 1e+06.
std::string Range(double low, double high, bool whole)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s from %.10g to %.10g", whole ? "a whole number" : "a number", low, high);
    return text;
}

}  // namespace

Args::Args(const char* program, const char* usage) : m_program(program), m_usage(usage) {}

void Args::Flag(const char* name, bool* value) { m_options.push_back({name, Option::kFlag, value, 0, 0, false, false}); }

void Args::Text(const char* name, std::string* value)
{
    m_options.push_back({name, Option::kText, value, 0, 0, false, false});
}

void Args::Number(const char* name, double* value, double low, double high, bool whole)
{
    m_options.push_back({name, Option::kNumber, value, low, high, whole, false});
}

void Args::Int(const char* name, int* value, int low, int high)
{
    m_options.push_back({name, Option::kInt, value, double(low), double(high), true, false});
}

void Args::Positional(const char* what, std::string* value, bool required)
{
    m_positionals.push_back({what, Option::kText, value, 0, 0, false, required});
}

void Args::PositionalInt(const char* what, int* value, int low, int high)
{
    m_positionals.push_back({what, Option::kInt, value, double(low), double(high), true, false});
}

// The target is written only once the text is accepted, so a rejected or absent argument leaves
// the caller's default in place. The kind decides the cast and must match the type that was
// registered.
bool Args::Store(const Option& o, const char* text, std::string& error) const
{
    if (o.kind == Option::kText) {
        *static_cast<std::string*>(o.target) = text;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Rejects in turn empty text, trailing characters ("12x"), overflow ("1e999"), and "inf" or
    // "nan", which strtod accepts. A NaN has to stop here, since it would pass both range
    // comparisons below. "1e3" is a valid whole number.
    const bool number = end != text && *end == 0 && errno == 0 && std::isfinite(v);
    if (!number || v < o.low || v > o.high || (o.whole && v != std::floor(v))) {
        error = o.name + " takes " + Range(o.low, o.high, o.whole) + ", not \"" + text + "\"";
        return false;
    }
    if (o.kind == Option::kInt)
        *static_cast<int*>(o.target) = int(v);
    else
        *static_cast<double*>(o.target) = v;
    return true;
}

int Args::UsageError(const std::string& message) const
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", m_program, message.c_str(), m_program);
    return kExitUsage;
}

int Args::Parse(int argc, char** argv)
{
    size_t next = 0;
    std::string error;
    // Help is looked for first, over all arguments, so it wins over any error elsewhere on the
    // line and nothing is stored.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            std::fputs(m_usage, stdout);
            return kExitOk;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" counts as a positional because of the size test.
        if (arg.size() > 1 && arg[0] == '-') {
            const Option* found = nullptr;
            for (const Option& o : m_options)
                if (o.name == arg) found = &o;
            if (!found) return UsageError("unknown option " + arg);
            if (found->kind == Option::kFlag) {
                *static_cast<bool*>(found->target) = true;
                continue;
            }
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            // The value is taken whatever it starts with, so "-5" can follow a numeric option.
            if (!Store(*found, argv[++i], error)) return UsageError(error);
            continue;
        }
        if (next >= m_positionals.size()) return UsageError("unexpected argument \"" + arg + "\"");
        const Option& p = m_positionals[next++];
        if (!Store(p, arg.c_str(), error)) return UsageError(error);
    }
    // Positionals fill in order, so those from next on got no argument; the first required one
    // among them is reported.
    for (size_t k = next; k < m_positionals.size(); ++k)
        if (m_positionals[k].required) return UsageError("no " + m_positionals[k].name + " given");
    return -1;
}

int Args::Fail(int code, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    VPrint(m_program, format, args);
    va_end(args);
    return code;
}

void Error(const char* program, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(program, format, args);
    va_end(args);
}

std::string Reason(int error)
{
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    default: return std::strerror(error);
    }
}

}  // namespace kvcli
