// The list of installed drivers: the JACK driver, then the null driver, then drivers that
// code registers (tests register null drivers with their own shapes).
#pragma once
#include <string>
#include <vector>
#include "platform/asio/asio.h"

typedef IASIO* (*AsioDriverFactory)(void* context);

// Adds a driver under a name (a driver of the same name is replaced).
void AsioRegisterDriver(const char* name, AsioDriverFactory create, void* context);
void AsioUnregisterDriver(const char* name);
std::vector<std::string> AsioInstalledDriverNames();

enum : long { DRVERR_OK = 0, DRVERR_DEVICE_NOT_FOUND = -1001, DRVERR_DEVICE_ALREADY_OPEN = -1002 };

// A snapshot of the installed drivers, taken when it is made; it owns the driver it opens.
class AsioDriverList {
public:
    AsioDriverList();
    ~AsioDriverList();
    AsioDriverList(const AsioDriverList&) = delete;
    AsioDriverList& operator=(const AsioDriverList&) = delete;

    long asioGetNumDev() const;
    // Copies at most size - 1 characters of the name; DRVERR_DEVICE_NOT_FOUND outside the list.
    long asioGetDriverName(int index, char* name, int size) const;
    // Creates driver index; one driver is open at a time.
    long asioOpenDriver(int index, IASIO** driver);
    long asioCloseDriver(int index);

private:
    struct Entry {
        std::string name;
        AsioDriverFactory create;
        void* context;
    };
    std::vector<Entry> m_entries;
    IASIO* m_open = nullptr;
    int m_openIndex = -1;
};
