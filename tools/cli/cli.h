// The command line of the project's tools, read the same way in every one: "--help" (or "-h")
// prints the usage on standard output and ends with 0; an argument that starts with "-" is an
// option, never a file name; a number outside its range or an unknown option is a usage error
// (exit 2) with one line on standard error that names the program and, for a number, the range.
#pragma once
#include <string>
#include <vector>

namespace kvcli {

// The exit codes of every tool, as kvhost has them.
enum ExitCode
{
    kExitOk = 0,
    kExitInput = 1,    // an input file is missing, cannot be read or holds no usable design
    kExitUsage = 2,    // the command line is wrong
    kExitOutput = 3,   // writing the output failed, or the run itself failed
    kExitDisplay = 4,  // no X display, or the window could not be shown
};

class Args
{
public:
    // program is the name the tool is run as (for example "kv_panelsheet"); usage is the whole
    // text "--help" prints, starting "usage: ".
    Args(const char* program, const char* usage);

    // An option without a value.
    void Flag(const char* name, bool* value);
    // An option with a text value.
    void Text(const char* name, std::string* value);
    // An option with a number from low to high (whole numbers only when whole).
    void Number(const char* name, double* value, double low, double high, bool whole = false);
    void Int(const char* name, int* value, int low, int high);

    // Arguments that are not options, in order: a text, or a whole number in a range. Those
    // after the first optional one are optional too.
    void Positional(const char* what, std::string* value, bool required = false);
    void PositionalInt(const char* what, int* value, int low, int high);

    // Reads the arguments. Returns -1 when the program goes on; otherwise the code to exit
    // with, the help or the message having been printed (0 after "--help", 2 after an error).
    int Parse(int argc, char** argv);

    // "program: message" on standard error, then code; the message is formatted as printf does.
    int Fail(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    const char* Program() const { return m_program; }

private:
    struct Option
    {
        std::string name;
        enum Kind { kFlag, kText, kNumber, kInt } kind;
        void* target;
        double low, high;
        bool whole;
        bool required;
    };
    int UsageError(const std::string& message) const;
    bool Store(const Option& o, const char* text, std::string& error) const;

    const char* m_program;
    const char* m_usage;
    std::vector<Option> m_options;
    std::vector<Option> m_positionals;
};

// "program: message" on standard error (for code outside a tool's main).
void Error(const char* program, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The reason an input file cannot be used: "no such file", "permission denied", ... from errno
// after a failed open, for messages "cannot read FILE: REASON".
std::string Reason(int error);

}  // namespace kvcli
