// Device sides of the network SDK's and the ONVIF SDK's parameter commands: a registry
// keyed by the kind of call and the command number, consulted by the SDK stand-ins.
//
// A later operation adds its device side in a file of its own under sim/:
//
//   static sim::SdkRegistrar users(sim::SdkCall::NetQuery, 505,
//       [](sim::Device&, sim::DeviceState& s, const sim::SdkRequest& r) {
//           sim::SdkReply reply;
//           reply.header.assign(48, 0);
//           for (const sim::User& u : s.users) { std::vector<uint8_t> rec(272, 0); ...; reply.records.push_back(rec); }
//           reply.result = 1;
//           return reply;
//       });
//
// Handlers run on the caller's thread with the device's state locked: they fill the reply
// and do not call Device or Fleet functions (put that into SdkReply::after or ::commit). A
// call whose command has no handler fails (result 0). Commands registered with -1 serve
// every command of that kind that has no handler of its own.
#pragma once

#include "DeviceState.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Device;

enum class SdkCall {
    NetQuery,           // KTNetQueryParam: header and records delivered through callbacks
    NetQueryEx,         // KTNetQueryParamEx: fill out/outSize
    NetSet,             // KTNetSetParam: block (in) or records (records, recordCount)
    NetSetEx,           // KTNetSetParamEx: in/inSize
    NetRemoteTest,      // KTNetRemoteTest: command 303 reboots
    NetPtz,             // KTNetPTZControl: in = the 44-byte block
    NetUpgrade,         // KTNetStartRemoteUpgrade: text = file path, number = upgrade type; events = progress
    NetExport,          // KTNetExportBackupNew: block = the exported block (data 40 bytes in)
    NetImport,          // KTNetRemoteParamImportNew: in = the import record
    NetNewDevInfo,      // KTNetSetNewDevInfoEx: in = the 744-byte record (no connection: found by MAC)
    NetSavePassword,    // KTNetStartSavePasword: text = the new password; events = codes for the callback
    OnvifQuery,         // KTOnvifQueryParamEx: fill out/outSize
    OnvifSet,           // KTOnvifSetParam: in = the record
};

struct SdkRequest {
    SdkCall call = SdkCall::NetQuery;
    int command = 0;
    int subCommand = 0;
    const void* in = nullptr;           // input block, set data or record
    std::size_t inSize = 0;             // known size of in (0 when the caller gave none)
    const void* records = nullptr;      // NetSet list form
    int recordCount = 0;
    void* out = nullptr;                // query buffer
    std::size_t outSize = 0;
    std::string text;
    int number = 0;
    std::string user;                   // the connection's login user
};

struct SdkEvent {
    int delayMs = 0;                    // after the call returned (cumulative order kept)
    int code = 0;
    std::vector<uint8_t> data;          // passed as a pointer when not empty
    long long number = 0;               // passed in the pointer argument when data is empty
};

struct SdkReply {
    int result = 0;
    std::vector<uint8_t> header;                    // NetQuery: header block
    std::vector<std::vector<uint8_t>> records;      // NetQuery: records
    std::vector<uint8_t> block;                     // NetExport: block for the callback
    std::vector<SdkEvent> events;                   // later callbacks
    std::function<void()> after;                    // runs after the call, without the lock
    // Like after, for a change that can still fail once the device's lock is
    // released (a move to another address); false turns the result into 0.
    std::function<bool()> commit;
};

using SdkHandler = std::function<SdkReply(Device&, DeviceState&, const SdkRequest&)>;

void registerSdkCommand(SdkCall call, int command, SdkHandler handler);
// The handler for a call and command (the -1 one when there is none), or an empty function.
SdkHandler findSdkCommand(SdkCall call, int command);

struct SdkRegistrar {
    SdkRegistrar(SdkCall call, int command, SdkHandler handler)
    {
        registerSdkCommand(call, command, std::move(handler));
    }
};

// Device sides of the SDK wrapper's multi-device operations (kt_start_multi_activate,
// kt_start_multi_update). The handler gets the fleet and the request text, runs on a
// stand-in thread without any lock held (lock each device through Device::withState),
// and returns the result texts that the callback receives, in order.
class Fleet;

enum class WrapperMulti { Activate, Update };

struct WrapperResult {
    int delayMs = 0;                    // after the previous result
    std::string json;
};

using WrapperHandler = std::function<std::vector<WrapperResult>(Fleet&, const std::string& request)>;

void registerWrapperMulti(WrapperMulti kind, WrapperHandler handler);
WrapperHandler findWrapperMulti(WrapperMulti kind);

struct WrapperRegistrar {
    WrapperRegistrar(WrapperMulti kind, WrapperHandler handler) { registerWrapperMulti(kind, std::move(handler)); }
};

} // namespace sim
