// A child process for tests that must see a process live or end, or its stdout and stderr.
#pragma once
#include <functional>
#include <string>

// Runs body in a child process with its stdout and stderr caught in files: status is the
// child's exit status (body's answer), -1 when it did not end normally.
struct ChildRun {
    int status = -1;
    std::string out, err;
    bool timedOut = false;
};
// With a bound in seconds, a child still running then is killed (status -1, timedOut set).
ChildRun RunInChild(const std::function<int()>& body, int boundSeconds = 0);
