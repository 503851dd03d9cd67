#pragma once
// What the own-kind test library records of the host's calls; the tests read it through the
// library's exported OwnPluginCalls.

struct OwnPluginCallRecord {
    int objects;       // plug-in objects made by main
    int processes[4];  // process calls per lane
    int lastFrames;
    int triggers;
    int lastTriggerInput;
    int lastTriggerId;
    float lastTriggerValue;  // what the triggered input carried, -1 for nothing
    int allocated;
    int initialised[4];
    int outputOffset;   // the host's answer for output 0 at the last allocation
    int missingOffset;  // the host's answer for output 5, which does not exist
};

// Copies the record (when calls is not null) and clears it when reset is not 0.
typedef void (*OwnPluginCallsProc)(OwnPluginCallRecord* calls, int reset);
