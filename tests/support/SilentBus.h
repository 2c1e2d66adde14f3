#pragma once
// A socket that stands where a bus should be and never behaves as one: it takes connections and
// then says nothing (the hang a broken session bus causes), or says too little. Its address is a
// bus address of the unix transport, for DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.

#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>

namespace mavrel::test {

class SilentBus
{
public:
    enum class Behaviour
    {
        kNeverAccepts,         // connections wait in the socket's queue; nothing is read or sent
        kAuthenticatesOnly,    // accepts, answers the authentication with OK, never answers Hello
        kRefusesAuthentication // accepts, answers the authentication with REJECTED
    };

    explicit SilentBus(Behaviour behaviour);
    ~SilentBus();
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // False when the socket could not be made.
    bool listening() const { return fListener >= 0; }
    const std::string& address() const { return fAddress; }
    // Connections taken so far (none while it never accepts).
    int connections() const { return fConnections.load(); }

private:
    void serve();

    Behaviour fBehaviour;
    ScopedTempDir fFolder;
    std::string fAddress;
    int fListener = -1;
    int fStop[2] = {-1, -1};
    std::thread fThread;
    std::atomic<int> fConnections{0};
};

} // namespace mavrel::test
