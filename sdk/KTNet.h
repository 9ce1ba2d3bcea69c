// Stand-in for the device maker's network SDK (KTNet), served by the simulated fleet.
// Handles are plain integers, 0 meaning none. Callbacks run on the library's own
// threads (blocking queries call back before they return); none comes after a stop
// or after KTNetRelease has returned.
#pragma once

#include "KTTypes.h"

// Connection state callback: 101 when the connection is up, another code on failure
// (3 unreachable, 104 refused, 105 wrong user or password, 112 closed by the device).
typedef void (*KTNetStatusCallback)(int code, void* context);
// Message callback: a device message code (113: the device asks to re-login) and two values.
typedef void (*KTNetMessageCallback)(int code, int value1, int value2, void* context);
// Header and record callbacks of KTNetQueryParam.
typedef void (*KTNetDataCallback)(const void* data, void* context);
// Remote upgrade progress: for code 402 data points at a progress record, for any
// other code data carries a plain number.
typedef void (*KTNetUpgradeCallback)(int code, void* data, void* context);
// Remote test (reboot) completion: command code, result, data, context.
typedef void (*KTNetRemoteTestCallback)(int code, int result, void* data, void* context);
// Parameter export: the block (data starts 40 bytes in) and the data length.
typedef void (*KTNetExportCallback)(const char* block, int length, void* context);
// First-password save: a connection-style code (101 saved, others failed).
typedef void (*KTNetSavePasswordCallback)(int code, void* context);

// Connection request of KTNetConnectionStartEx (56 bytes on the library's 32-bit build).
struct KTNetConnectReq {
    const char* ip;                  // dotted IPv4 text
    int port;                        // media (SDK) port
    const char* user;                // UTF-8
    const char* password;            // UTF-8
    int reserved16;
    int reserved20;
    void* context;
    int reserved28;
    KTNetMessageCallback messageCallback;
    int reserved36;
    KTNetStatusCallback statusCallback;
    int reserved44;
    int reserved48;
    uint16_t reserved52;
    uint8_t protocolType;            // edition-dependent type byte
    uint8_t reserved55;
};

// Point-to-point search request of KTNetSearchDevPoint2Point (396 bytes on the 32-bit build).
struct KTNetP2PSearchReq {
    KTSearchCallback callback;
    void* context;
    uint8_t type;                    // 7
    uint8_t reserved9[3];
    char startIp[16];                // 12 on the 32-bit build
    uint8_t reserved28[48];
    char stopIp[16];                 // 76 on the 32-bit build
    uint8_t reserved92[304];
};

// KTNetQueryParam request (32 bytes on the 32-bit build). The header callback gets
// one block of headerSize bytes (when headerSize > 0 and the callback is set), the
// record callback one call per record of recordSize bytes.
struct KTNetQueryParamReq {
    int command;
    const void* input;               // input block such as a channel selection, or null
    int headerSize;
    KTNetDataCallback headerCallback;
    int recordSize;
    KTNetDataCallback recordCallback;
    void* context;
    int reserved;
};

// KTNetSetParam request (20 bytes on the 32-bit build): list form (command, null,
// first record, count) or block form (command, block, null, 0).
struct KTNetSetParamReq {
    int command;
    const void* block;
    const void* records;
    int count;
    int reserved;
};

// KTNetRemoteTest request (24 bytes on the 32-bit build); command 303 reboots.
struct RemoteTestRequest {
    int command;
    int reserved4;
    int reserved8;
    void* context;
    KTNetRemoteTestCallback callback;
    int reserved20;
};

// KTNetStartRemoteUpgrade request (20 bytes on the 32-bit build).
struct KTNetUpgradeReq {
    const char* filePath;            // UTF-8
    KTNetUpgradeCallback callback;
    void* context;
    int type;                        // 7 or 3
    int reserved;
};

// KTNetExportBackupNew request.
struct KTNetExportReq {
    void* context;
    KTNetExportCallback callback;
};

// KTNetStartSavePasword request (552 bytes on the 32-bit build).
struct SavePasswordRequest {
    const char* address;             // UTF-8 IPv4 text
    uint32_t port;
    int reserved8;
    int reserved12;
    void* context;
    KTNetSavePasswordCallback callback;
    const void* data;                // points at dataLength below
    int dataSize;                    // 516
    int reserved32;
    int32_t dataLength;              // 516: the data block's own length word
    char password[256];              // UTF-8, NUL-padded
    uint8_t reserved[256];
};

#pragma pack(push, 1)

// Device information block of KTNetGetDevInfo, 1232 bytes.
struct KTNetDevInfo {
    uint8_t devType[8];              // 0   64-bit type word; low nibble of byte 5: device kind
    uint8_t reserved8[220];
    uint8_t featureFlags;            // 228 bit 0x08: long user passwords
    uint8_t reserved229[5];
    char devClass;                   // 234 '2' or '4': second restore class
    uint8_t reserved235[181];
    uint32_t extFeatures;            // 416 bit 0x08: intelligent analysis
    uint8_t reserved420[132];
    uint32_t capabilities[8];        // 552 256 capability bits, bit n in word n / 32
    uint8_t reserved584[648];
};

// Network change record of KTNetSetNewDevInfoEx, 744 bytes.
struct KTNetNewDevInfo {
    char version[16];                // "12"
    char user[64];
    char password[64];
    uint8_t currentIp[4];            // 144 network order
    uint8_t newIp[4];                // 148
    uint8_t mask[4];                 // 152
    uint8_t gateway[4];              // 156
    uint8_t dns1[4];                 // 160
    uint8_t dns2[4];                 // 164
    char mac[36];                    // 168
    uint8_t reserved204[4];
    uint64_t devType;                // 208
    int32_t mediaPort;               // 216
    int32_t webPort;                 // 220
    uint8_t netMode;                 // 224
    uint8_t flag;                    // 225 1
    uint8_t reserved226[518];
};

// Parameter import record of KTNetRemoteParamImportNew, 393,256 bytes.
struct KTNetParamImportRecord {
    uint32_t size;                   // 393256
    uint32_t dataLength;
    char name[32];
    uint8_t data[393216];
};

// Progress record handed to the upgrade callback with code 402.
struct KTNetUpgradeProgress {
    uint8_t reserved0[4];
    int32_t extra;                   // 4
    int8_t code;                     // 8
    int8_t value;                    // 9
    uint8_t reserved10[6];
};

// The 44-byte parameter block of KTNetPTZControl.
struct KTNetPtzParam {
    uint8_t data[44];
};

#pragma pack(pop)

static_assert(sizeof(KTNetDevInfo) == 1232, "KTNetDevInfo is 1232 bytes");
static_assert(offsetof(KTNetDevInfo, featureFlags) == 228, "layout");
static_assert(offsetof(KTNetDevInfo, devClass) == 234, "layout");
static_assert(offsetof(KTNetDevInfo, extFeatures) == 416, "layout");
static_assert(offsetof(KTNetDevInfo, capabilities) == 552, "layout");
static_assert(sizeof(KTNetNewDevInfo) == 744, "KTNetNewDevInfo is 744 bytes");
static_assert(offsetof(KTNetNewDevInfo, user) == 16, "layout");
static_assert(offsetof(KTNetNewDevInfo, password) == 80, "layout");
static_assert(offsetof(KTNetNewDevInfo, currentIp) == 144, "layout");
static_assert(offsetof(KTNetNewDevInfo, newIp) == 148, "layout");
static_assert(offsetof(KTNetNewDevInfo, mask) == 152, "layout");
static_assert(offsetof(KTNetNewDevInfo, gateway) == 156, "layout");
static_assert(offsetof(KTNetNewDevInfo, dns1) == 160, "layout");
static_assert(offsetof(KTNetNewDevInfo, dns2) == 164, "layout");
static_assert(offsetof(KTNetNewDevInfo, mac) == 168, "layout");
static_assert(offsetof(KTNetNewDevInfo, devType) == 208, "layout");
static_assert(offsetof(KTNetNewDevInfo, mediaPort) == 216, "layout");
static_assert(offsetof(KTNetNewDevInfo, webPort) == 220, "layout");
static_assert(offsetof(KTNetNewDevInfo, netMode) == 224, "layout");
static_assert(offsetof(KTNetNewDevInfo, flag) == 225, "layout");
static_assert(sizeof(KTNetParamImportRecord) == 393256, "KTNetParamImportRecord is 393,256 bytes");
static_assert(offsetof(KTNetParamImportRecord, name) == 8, "layout");
static_assert(offsetof(KTNetParamImportRecord, data) == 40, "layout");
static_assert(sizeof(KTNetPtzParam) == 44, "PTZ block is 44 bytes");
static_assert(offsetof(KTNetUpgradeProgress, extra) == 4, "layout");
static_assert(offsetof(KTNetUpgradeProgress, code) == 8, "layout");
static_assert(offsetof(KTNetUpgradeProgress, value) == 9, "layout");

extern "C" {

// Once at start-up, in this order; KTNetRelease at exit (it waits for running callbacks).
int KTNetInit(void);
int KTNetSetEncription(int on);
int KTNetRelease(void);

// Returns the connection handle, 0 on failure; the status callback reports later.
int KTNetConnectionStartEx(const KTNetConnectReq* request);
// Closes the connection; no callback of it comes after the return. The caller zeroes the handle.
int KTNetConnectionStop(int* handle);

// Fills the 1232-byte device information; non-zero on success.
int KTNetGetDevInfo(int handle, void* buffer, int size);

// Blocking parameter calls; non-zero on success (see the calling code for exact values).
int KTNetQueryParam(int handle, const KTNetQueryParamReq* request);
int KTNetQueryParamEx(int handle, const KTNetParamExReq* request);
int KTNetSetParam(int handle, const KTNetSetParamReq* request);
int KTNetSetParamEx(int handle, const KTNetParamExReq* request);
int KTNetSetNewDevInfoEx(const KTNetNewDevInfo* request);
int KTNetPTZControl(int handle, int command, const KTNetPtzParam* param);
int KTNetRemoteTest(int handle, const RemoteTestRequest* request);

// Remote upgrade: returns an upgrade handle, progress through the callback.
int KTNetStartRemoteUpgrade(int handle, const KTNetUpgradeReq* request);
int KTNetStopRemoteUpgrade(int* upgradeHandle);

// LAN search and point-to-point search: one callback per device, then one with null.
int KTNetSearchDev(const KTNetSearchReq* request);
int KTNetSearchDevPoint2Point(const KTNetP2PSearchReq* request);

// Parameter export (text through the callback) and import (1 on success).
int KTNetExportBackupNew(int handle, const KTNetExportReq* request);
int KTNetRemoteParamImportNew(int handle, const KTNetParamImportRecord* record);

// Saves a device's first password; a save handle (0 = failure), the outcome through the callback.
int KTNetStartSavePasword(const SavePasswordRequest* request);

} // extern "C"
