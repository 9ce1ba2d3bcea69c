// Stand-in for the device maker's ONVIF SDK (KTOnvifs), served by the simulated fleet.
// Handles are plain integers, 0 meaning none; callbacks come from the library's own
// threads and never after a stop or after KTOnvifRelease has returned.
#pragma once

#include "KTTypes.h"

typedef void (*KTOnvifStatusCallback)(int code, void* context);

// Connection request of KTOnvifConnectionStart (44 bytes on the library's 32-bit
// build): the network SDK's connection request up to the status callback.
struct KTOnvifConnectReq {
    const char* ip;
    int port;                        // web port
    const char* user;
    const char* password;
    int reserved16;
    int reserved20;
    void* context;
    int reserved28;
    void* reserved32;                // no message callback
    int reserved36;
    KTOnvifStatusCallback statusCallback;
};

// KTOnvifSetParam request (20 bytes on the 32-bit build).
struct KTOnvifSetParamReq {
    int command;
    void* data;
    int reserved[3];
};

#pragma pack(push, 1)

// Network record of ONVIF command 511, 460 bytes.
struct KTOnvifNetworkRecord {
    int32_t size;                    // 460
    uint8_t ip[4];                   // 4 network order
    uint8_t mask[4];                 // 8
    uint8_t gateway[4];              // 12
    int32_t reserved16;
    int32_t webPort;                 // 20
    uint8_t netMode;                 // 24
    uint8_t reserved25[435];
};

#pragma pack(pop)

static_assert(sizeof(KTOnvifNetworkRecord) == 460, "ONVIF network record is 460 bytes");
static_assert(offsetof(KTOnvifNetworkRecord, ip) == 4, "layout");
static_assert(offsetof(KTOnvifNetworkRecord, gateway) == 12, "layout");
static_assert(offsetof(KTOnvifNetworkRecord, webPort) == 20, "layout");
static_assert(offsetof(KTOnvifNetworkRecord, netMode) == 24, "layout");

extern "C" {

int KTOnvifInit(void);
// Returns non-zero when the extended query is available.
int KTOnvifSetSearchTimeout(int probeTimeout, int connectTimeout, int queryTimeout);
int KTOnvifRelease(void);

int KTOnvifConnectionStart(const KTOnvifConnectReq* request);
int KTOnvifConnectionStop(int* handle);

// 1 on success.
int KTOnvifQueryParamEx(int handle, const KTNetParamExReq* request);
int KTOnvifSetParam(int handle, const KTOnvifSetParamReq* request);

// ONVIF discovery: returns a search handle; one callback per device (bytes 0..281 of
// the record count), then one with null.
int KTOnvifSearchDevStart(const KTNetSearchReq* request);
int KTOnvifSearchDevStop(int* handle);

} // extern "C"
