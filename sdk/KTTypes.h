// Records shared by the three device libraries (network SDK, ONVIF SDK, SDK wrapper).
// Pointer-free records keep the libraries' exact byte layout; read unaligned fields with memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The device record that every search method fills, 632 bytes, little-endian.
// Bytes 0..451 are the network SDK's own search record; 452..631 come only from the SDK wrapper.
struct SearchDevRsp {
    char szIp[16];              // 0   IPv4 address, dotted text
    char szHostName[36];        // 16
    char szMask[16];            // 52
    char szGateway[16];         // 68
    char szDns1[16];            // 84
    char szDns2[16];            // 100
    int32_t nMediaPort;         // 116 network SDK port
    int32_t nWebPort;           // 120 HTTP port
    int32_t nNetMode;           // 124 0 DHCP, 1 PPPoE, 2 static, 3 3G, 4 Wi-Fi, 5 other
    char szDevType[28];         // 128
    uint64_t ullDevType;        // 156 device type code
    char szSoftVer[36];         // 164
    int32_t nDevNo;             // 200
    char szDevName[36];         // 204
    char szMac[36];             // 240
    int32_t nChannelNum;        // 276
    uint8_t ucProtocolVer;      // 280
    uint8_t ucNetInterface;     // 281
    char szP2PId[38];           // 282
    char szManufacturer[32];    // 320
    uint16_t usRtspPort;        // 352
    int8_t cAnalogChnNum;       // 354 as the network SDK reports it
    uint8_t reserved355;        // 355
    uint16_t usYear;            // 356 device date
    uint8_t ucMonth;            // 358
    uint8_t ucDay;              // 359
    uint8_t reserved360[4];     // 360
    uint8_t ucNotActivated;     // 364 non-zero while the first password is awaited
    uint8_t ucAlarmInNum;       // 365
    uint8_t ucAlarmOutNum;      // 366
    uint8_t ucTalk;             // 367 two-way talk
    uint8_t reserved368[24];    // 368
    int32_t nSysChannelNum;     // 392
    char szSerialNo[32];        // 396
    uint8_t ipv6[16];           // 428 binary IPv6 address
    uint8_t reserved444[8];     // 444
    char szDevId[64];           // 452 SDK-wrapper device identifier
    char szDevKey[64];          // 516 SDK-wrapper device key
    char szIpv6[48];            // 580 IPv6 address text
    int32_t nAnalogChnNum;      // 628
};

#pragma pack(pop)

static_assert(sizeof(SearchDevRsp) == 632, "SearchDevRsp is 632 bytes");
static_assert(offsetof(SearchDevRsp, szHostName) == 16, "layout");
static_assert(offsetof(SearchDevRsp, szMask) == 52, "layout");
static_assert(offsetof(SearchDevRsp, szGateway) == 68, "layout");
static_assert(offsetof(SearchDevRsp, szDns1) == 84, "layout");
static_assert(offsetof(SearchDevRsp, szDns2) == 100, "layout");
static_assert(offsetof(SearchDevRsp, nMediaPort) == 116, "layout");
static_assert(offsetof(SearchDevRsp, nWebPort) == 120, "layout");
static_assert(offsetof(SearchDevRsp, nNetMode) == 124, "layout");
static_assert(offsetof(SearchDevRsp, szDevType) == 128, "layout");
static_assert(offsetof(SearchDevRsp, ullDevType) == 156, "layout");
static_assert(offsetof(SearchDevRsp, szSoftVer) == 164, "layout");
static_assert(offsetof(SearchDevRsp, nDevNo) == 200, "layout");
static_assert(offsetof(SearchDevRsp, szDevName) == 204, "layout");
static_assert(offsetof(SearchDevRsp, szMac) == 240, "layout");
static_assert(offsetof(SearchDevRsp, nChannelNum) == 276, "layout");
static_assert(offsetof(SearchDevRsp, ucProtocolVer) == 280, "layout");
static_assert(offsetof(SearchDevRsp, ucNetInterface) == 281, "layout");
static_assert(offsetof(SearchDevRsp, szP2PId) == 282, "layout");
static_assert(offsetof(SearchDevRsp, szManufacturer) == 320, "layout");
static_assert(offsetof(SearchDevRsp, usRtspPort) == 352, "layout");
static_assert(offsetof(SearchDevRsp, cAnalogChnNum) == 354, "layout");
static_assert(offsetof(SearchDevRsp, usYear) == 356, "layout");
static_assert(offsetof(SearchDevRsp, ucMonth) == 358, "layout");
static_assert(offsetof(SearchDevRsp, ucDay) == 359, "layout");
static_assert(offsetof(SearchDevRsp, ucNotActivated) == 364, "layout");
static_assert(offsetof(SearchDevRsp, ucAlarmInNum) == 365, "layout");
static_assert(offsetof(SearchDevRsp, ucAlarmOutNum) == 366, "layout");
static_assert(offsetof(SearchDevRsp, ucTalk) == 367, "layout");
static_assert(offsetof(SearchDevRsp, nSysChannelNum) == 392, "layout");
static_assert(offsetof(SearchDevRsp, szSerialNo) == 396, "layout");
static_assert(offsetof(SearchDevRsp, ipv6) == 428, "layout");
static_assert(offsetof(SearchDevRsp, szDevId) == 452, "layout");
static_assert(offsetof(SearchDevRsp, szDevKey) == 516, "layout");
static_assert(offsetof(SearchDevRsp, szIpv6) == 580, "layout");
static_assert(offsetof(SearchDevRsp, nAnalogChnNum) == 628, "layout");

// Length of the network SDK's own part of SearchDevRsp.
constexpr std::size_t kNetSdkSearchRecordSize = 452;

// Called once per found device with a record (valid only during the call; a full
// SearchDevRsp of which the searching library fills its own part, the rest zero),
// then once with null when the search is over. May run on several threads at once.
typedef int (*KTSearchCallback)(const SearchDevRsp* record, void* context);

// LAN search request of the network SDK and of the ONVIF SDK (16 bytes on the
// libraries' 32-bit build).
struct KTNetSearchReq {
    KTSearchCallback callback;
    void* context;
    uint8_t protocolType;   // edition-dependent type byte
    uint8_t reserved[7];
};

// Parameter request with a caller buffer: the network SDK's KTNetQueryParamEx and
// KTNetSetParamEx, and the ONVIF SDK's KTOnvifQueryParamEx.
struct KTNetParamExReq {
    int command;
    int subCommand;
    void* data;          // buffer filled by a query, data read by a set
    int size;            // bytes at data
    int64_t reserved;    // 0
    int flag;            // 0 for queries, 1 for KTNetSetParamEx
};
