// A minimal host for driver tests: it creates buffers, passes input channel k to output
// channel k (float drivers), and records switches, positions and driver messages.
#pragma once
#include <atomic>
#include <string>
#include <vector>
#include "platform/asio/asiolist.h"

namespace kvtest {

struct TestAsioHost {
    static TestAsioHost& Get();  // callbacks carry no context, so there is one host
    void Reset(bool timeInfo = true);
    // Opens the named driver from a fresh list, inits it and creates buffers.
    ASIOError Open(const std::string& name, int inputs, int outputs, long bufferSize = 0);
    void Close();

    AsioDriverList* list = nullptr;
    int index = -1;
    IASIO* driver = nullptr;
    long size = 0;
    int inputs = 0, outputs = 0;
    std::vector<ASIOBufferInfo> infos;
    ASIOCallbacks callbacks = {};
    bool timeInfo = true;
    std::atomic<long> switches{0};
    std::atomic<long> timeInfoSwitches{0};
    std::atomic<long> resets{0};
    std::atomic<long> rateChanges{0};
    std::atomic<long> lastIndex{-1};
    std::atomic<long> badPositions{0};  // a position that did not follow the previous one
    long long lastPosition = -1;
};

}  // namespace kvtest
