// A fake Windows Runtime for the Mobile Hotspot binding: an activation factory that hands out
// NetworkInformation and tethering-manager statics over a scripted world (connection profiles,
// the start's outcome, operational state, clients), access point configurations for
// RoActivateInstance, and asynchronous operations that finish after a set number of polls.
// Strings are the real combase's. Every object is counted, so a test sees what leaked.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/win/tethering/combase_functions.h"
#include "platform/win/tethering/winrt_tethering_abi.h"

namespace fakewinrt {

using namespace winrt_abi;

struct ProfileSpec {
    GUID adapterId;
    std::u16string name;
    INT32 capability = TetheringCapability_Enabled;
};

struct ClientSpec {
    std::u16string mac;
    std::vector<std::u16string> names;
};

// What the fakes show and what they were asked; one at a time (g_world).
struct World {
    const CombaseFunctions* strings = nullptr;  // the real string functions
    HRESULT factoryResult = S_OK;               // of RoGetActivationFactory
    std::vector<ProfileSpec> profiles;
    int internet = 0;             // index into profiles; -1: no Internet connection
    HRESULT createResult = S_OK;  // of CreateFromConnectionProfile
    UINT32 maxClients = 10;
    INT32 state = 2;  // TetheringOperationalState: Off
    std::u16string storedSsid = u"Windows-1234";
    std::u16string storedPassphrase = u"stored-key-42";
    // The start's outcome: the operation's status and error code, the result's status and text.
    AsyncStatus startAsync = Completed;
    HRESULT startError = S_OK;
    INT32 startStatus = TetheringOperationStatus_Success;
    std::u16string startMessage;
    int pollsBeforeDone = 2;  // get_Status answers Started this many times first
    std::vector<ClientSpec> clients;

    // Seen by the test.
    std::vector<std::u16string> createdFor;  // profile names managers were made for
    std::u16string configuredSsid;
    std::u16string configuredPassphrase;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    std::atomic<int> liveObjects{0};
    std::atomic<int> apartments{0};  // RoInitialize not yet balanced
};

extern World* g_world;

// The functions the binding is handed: the fake factory with the real strings.
CombaseFunctions FakeFunctions(const CombaseFunctions& real);

}  // namespace fakewinrt
