// The driver over a JACK server (the server JACK_DEFAULT_SERVER names, else the default).
#pragma once
#include "platform/asio/asio.h"

IASIO* CreateJackAsioDriver(void* context);
