/*
 * Turns a device's state into what it reports on each search path. The network SDK's fixed-size
 * search record and device information block are zeroed and then filled field by field with
 * truncated, NUL-terminated text. The wrapper's JSON answers use their own key names. Helpers name
 * the net mode, format the date, and derive the flood MACs and successive addresses that answerAs
 * uses.
 */
#include "SearchRecords.h"

#include "KTNet.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Copies at most N-1 bytes and always terminates: a 20-character text in a 16-byte field keeps 15
// characters.
template <std::size_t N>
void putText(char (&field)[N], const std::string& text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Any mode outside 0..4, negative ones included, is reported as "other".
const char* netModeText(int mode)
{
    switch (mode) {
    case 0: return "dhcp";
    case 1: return "pppoe";
    case 2: return "static";
    case 3: return "3g";
    case 4: return "wifi";
    default: return "other";
    }
}

// No zero padding: month 3 and day 5 end in "-3-5".
std::string dateText(const DeviceState& s)
{
    return std::to_string(s.year) + "-" + std::to_string(s.month) + "-" + std::to_string(s.day);
}

} // namespace

void fillSearchRecord(const DeviceState& s, SearchDevRsp* r, bool withWrapperPart)
{
    // Zeroing first leaves every field that is not set, including the wrapper part when
    // withWrapperPart is false, as zero bytes.
    std::memset(r, 0, sizeof *r);
    putText(r->szIp, s.ip);
    putText(r->szHostName, s.hostName);
    putText(r->szMask, s.mask);
    putText(r->szGateway, s.gateway);
    putText(r->szDns1, s.dns1);
    putText(r->szDns2, s.dns2);
    r->nMediaPort = s.mediaPort;
    r->nWebPort = s.webPort;
    r->nNetMode = s.netMode;
    putText(r->szDevType, s.typeText);
    r->ullDevType = s.typeCode;
    putText(r->szSoftVer, s.software);
    r->nDevNo = s.devNo;
    putText(r->szDevName, s.deviceName);
    putText(r->szMac, s.mac);
    r->nChannelNum = s.channels;
    r->ucProtocolVer = uint8_t(s.protocolVersion);
    r->ucNetInterface = uint8_t(s.netInterface);
    putText(r->szP2PId, s.p2pId);
    putText(r->szManufacturer, s.manufacturer);
    r->usRtspPort = uint16_t(s.rtspPort);
    r->cAnalogChnNum = int8_t(s.analogChannels);
    r->usYear = uint16_t(s.year);
    r->ucMonth = uint8_t(s.month);
    r->ucDay = uint8_t(s.day);
    r->ucNotActivated = s.activated ? 0 : 1;
    r->ucAlarmInNum = uint8_t(s.alarmIn);
    r->ucAlarmOutNum = uint8_t(s.alarmOut);
    r->ucTalk = s.twoWayTalk ? 1 : 0;
    r->nSysChannelNum = s.sysChannels;
    putText(r->szSerialNo, s.serial);
    // The binary address is copied only when the text parses as IPv6; otherwise those 16 bytes
    // stay zero.
    if (!s.ipv6.empty()) {
        in6_addr a{};
        if (inet_pton(AF_INET6, s.ipv6.c_str(), &a) == 1)
            std::memcpy(r->ipv6, &a, 16);
    }
    if (withWrapperPart) {
        putText(r->szDevId, s.devId);
        putText(r->szDevKey, s.devKey);
        putText(r->szIpv6, s.ipv6);
        r->nAnalogChnNum = s.analogChannels;
    }
}

void fillOnvifSearchRecord(const DeviceState& s, SearchDevRsp* r)
{
    fillSearchRecord(s, r, false);
    // Everything from byte 282 to the end is cleared after the full fill; media port and net mode
    // are then overridden, so the mode reads as 2 ("static").
    std::memset(reinterpret_cast<char*>(r) + 282, 0, sizeof *r - 282);
    r->nMediaPort = 0;
    r->nNetMode = 2;
}

void fillDeviceInfo(const DeviceState& s, KTNetDevInfo* info)
{
    std::memset(info, 0, sizeof *info);
    const uint64_t type = s.typeCode;
    // The type code goes in as 8 raw bytes in host byte order.
    std::memcpy(info->devType, &type, 8);
    info->featureFlags = s.featureFlags;
    info->devClass = s.devClass;
    info->extFeatures = s.extFeatures;
    for (int i = 0; i < 8; ++i)
        info->capabilities[i] = s.capabilities[i];
    // Readable identity in the reserved area, for logs and tests.
    std::strncpy(reinterpret_cast<char*>(info->reserved8), s.deviceName.c_str(), 31);
    // Each copy stops one byte short of the next field (name 0..30, software 32..66, serial
    // 68..98), so the zeroed byte after each keeps it terminated.
    std::strncpy(reinterpret_cast<char*>(info->reserved8) + 32, s.software.c_str(), 35);
    std::strncpy(reinterpret_cast<char*>(info->reserved8) + 68, s.serial.c_str(), 31);
    info->reserved8[100] = uint8_t(s.channels);
}

std::string addressAfter(const std::string& ip, int n)
{
    unsigned parts[4];
    char tail = 0;
    if (std::sscanf(ip.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return ip;
    uint32_t value = 0;
    for (unsigned part : parts) {
        if (part > 255)
            return ip;
        value = (value << 8) | part;
    }
    value += uint32_t(n);
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 255) + '.'
        + std::to_string((value >> 8) & 255) + '.' + std::to_string(value & 255);
}

std::string floodMac(int variant)
{
    char text[18];
    // Leading 02 sets the locally administered bit; variant's four bytes follow high to low, so
    // variant 1 gives 02:00:00:00:00:01 (17 characters and the terminator fill the buffer).
    std::snprintf(text, sizeof text, "02:00:%02X:%02X:%02X:%02X", (variant >> 24) & 255, (variant >> 16) & 255,
                  (variant >> 8) & 255, variant & 255);
    return text;
}

Json::Value multiSearchAnswer(const DeviceState& s)
{
    Json::Value v;
    v["wired ip"] = s.ip;
    v["wired mask"] = s.mask;
    v["wired gateway"] = s.gateway;
    v["wired dns1"] = s.dns1;
    v["wired dns2"] = s.dns2;
    v["media port"] = s.mediaPort;
    v["web port"] = s.webPort;
    // The "dhcp" key carries the mode name, not a boolean.
    v["dhcp"] = netModeText(s.netMode);
    v["dev type"] = s.typeText;
    v["software"] = s.software;
    v["dev name"] = s.deviceName;
    v["mac"] = s.mac;
    v["channel num"] = s.channels;
    v["p2pid"] = s.p2pId;
    v["manufacture"] = s.manufacturer;
    v["rtsp port"] = s.rtspPort;
    v["dev data"] = dateText(s);
    v["activated"] = s.activated;
    v["sys channel num"] = s.sysChannels;
    v["serial number"] = s.serial;
    v["dev id"] = s.devId;
    v["dev enc"] = s.devKey;
    v["ipv6"] = s.ipv6;
    v["analog num"] = s.analogChannels;
    v["https"] = s.https;
    return v;
}

Json::Value pointSearchAnswer(const DeviceState& s)
{
    Json::Value v;
    v["ip"] = s.ip;
    v["host name"] = s.hostName;
    v["netmask"] = s.mask;
    v["gateway"] = s.gateway;
    v["dns1"] = s.dns1;
    v["dns2"] = s.dns2;
    v["media port"] = s.mediaPort;
    v["web port"] = s.webPort;
    v["network mode"] = netModeText(s.netMode);
    v["device type"] = s.typeText;
    v["device type ull"] = Json::UInt64(s.typeCode);
    v["device version"] = s.software;
    v["device id"] = s.devNo;
    v["device name"] = s.deviceName;
    v["mac addr"] = s.mac;
    v["channel number"] = s.channels;
    v["version"] = s.protocolVersion;
    v["net interface"] = s.netInterface;
    v["p2p id"] = s.p2pId;
    v["manufacture"] = s.manufacturer;
    v["rtsp port"] = s.rtspPort;
    // Inverts activated: a device not yet activated reports 1.
    v["is first login"] = s.activated ? 0 : 1;
    v["input pin count"] = s.alarmIn;
    v["output pin count"] = s.alarmOut;
    v["support two way talk"] = s.twoWayTalk ? 1 : 0;
    v["sys_channel_num"] = s.sysChannels;
    v["analogy channel number"] = s.analogChannels;
    return v;
}

} // namespace sim
