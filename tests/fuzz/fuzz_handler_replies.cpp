// The device reply parsers of the event handler and the SDK records its
// callbacks keep for the jobs: the first byte of an input picks the parser,
// the rest is what the library or the device hands over. Parsers are only
// ever added at the end, so that the first byte of a corpus input keeps
// naming the same one.
#include "FuzzSupport.h"

#include "DeviceEvents.h"
#include "DeviceInfo.h"
#include "IdentityJobs.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "OsdJobs.h"
#include "StreamJobs.h"
#include "httpRequest.h"

namespace {

// The network SDK's upgrade progress: for code 402 a progress record, read
// into the event's code, value and extra.
void readUpgradeProgress(fuzz::Input& input)
{
    KTNetUpgradeProgress record;
    input.fill(&record, sizeof record);
    const QUpgradeEvent event(UpgradeResult, 402, &record);
    deviceEventCode(&event);
}

// The device's answer to a firmware upload, which ends the upgrade.
void readUploadResult(fuzz::Input& input)
{
    httpRequest::uploadAccepted(input.restBytes());
}

// The network SDK's 132-byte stream record of the stream query, as the
// record callback keeps it; the next byte picks the stream.
void readStreamRecord(fuzz::Input& input)
{
    const int streamIndex = input.byte() % 3;
    DeviceInfo::StreamRecord record;
    input.fill(record.bytes, sizeof record.bytes);
    DeviceInfo::StreamSettings settings;
    StreamJobs::readStreamRecord(record.bytes, streamIndex, &settings);
}

// The network SDK's 1696-byte OSD record.
void readOsdRecord(fuzz::Input& input)
{
    DeviceInfo::OsdRecord record;
    input.fill(record.bytes, sizeof record.bytes);
    OsdJobs::readRecord(record.bytes);
}

// The network SDK's 700-byte version record of the version query.
void readVersionRecord(fuzz::Input& input)
{
    unsigned char record[700];
    input.fill(record, sizeof record);
    DeviceInfo::versionOfRecord(record);
}

// One reply of the SDK wrapper's search after an upgrade, looking for the
// upgraded device's MAC address.
void readUpgradeSearchReply(fuzz::Input& input)
{
    std::string mac, version;
    DeviceInfo::readUpgradeSearchReply(input.restAsCString().c_str(), &mac, &version);
}

// The ONVIF SDK's 460-byte network record, written into a search record.
void readOnvifNetworkRecord(fuzz::Input& input)
{
    KTOnvifNetworkRecord record;
    input.fill(&record, sizeof record);
    SearchDevRsp searchRecord;
    std::memset(&searchRecord, 0, sizeof searchRecord);
    DeviceInfo::takeOnvifNetworkRecord(record, &searchRecord);
}

// The network SDK's 32-byte board record the identity write reads when a
// KeyID or BoardID is left empty, and the record written back from it.
void readBoardRecord(fuzz::Input& input)
{
    const QByteArray record = input.restBytes();
    IdentityJobs::boardRecord(IdentityJobs::boardKeyId(record), IdentityJobs::boardIdBytes(record));
}

// The SDK wrapper's multi-update and multi-activate results: the device named
// and the result text, as codes for this device (in either state the update
// tells apart).
void readMultiReply(fuzz::Input& input, bool activate)
{
    std::string devId, result;
    if (!DeviceInfo::readMultiReply(input.restAsCString().c_str(), &devId, &result))
        return;
    for (int status : {DevStatusMultiNeedAuth, DevStatusWaiting})
        DeviceInfo::statusOfMultiResult(DeviceInfo::multiResultCode(result, activate, status));
}

void readMultiUpdate(fuzz::Input& input)
{
    readMultiReply(input, false);
}

void readMultiActivate(fuzz::Input& input)
{
    readMultiReply(input, true);
}

const fuzz::Reader kReaders[] = {
    readUpgradeProgress,      // 0
    readUploadResult,         // 1
    readStreamRecord,         // 2
    readOsdRecord,            // 3
    readVersionRecord,        // 4
    readUpgradeSearchReply,   // 5
    readOnvifNetworkRecord,   // 6
    readBoardRecord,          // 7
    readMultiUpdate,          // 8
    readMultiActivate,        // 9
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::dispatch(kReaders, data, size);
    return 0;
}
