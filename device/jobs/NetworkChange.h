#ifndef NETWORKCHANGE_H
#define NETWORKCHANGE_H

#include <string>

class DeviceInfo;
struct KTNetNewDevInfo;
struct KTOnvifNetworkRecord;

// The network settings change of a device (address, mask, gateway, DNS
// servers, ports, address mode) on its three roads, from the values a page
// stored with DeviceInfo::setNetworkParams:
//   - operation 0 without a session: the network SDK's change record, which
//     answers within the call, or the SDK wrapper's multi-update, whose result
//     comes later as event 1023 (handled by the device's event handler);
//   - operation 8 on an open ONVIF session: the ONVIF network record, set
//     by a pool job (the query and the set wait for the device).
// An address, mask or gateway that is no dotted IPv4 address is never sent as
// 0.0.0.0: the device fails (status 6) without anything being sent.
// Every outcome is final: the search page and the device information page
// are told done, so they unlock.
class NetworkChange
{
public:
    // Operation 0, on a worker thread.
    static void modifyNetwork(DeviceInfo* device);
    // Operation 8, the pool job queued once the ONVIF session is open; it
    // closes the session, whatever the outcome, and tells every watcher.
    static void onvifModifyNetworkJob(void* device);

    // The multi-update's two halves around kt_start_multi_update: replies are
    // taken from begin on, since the wrapper may answer on its own threads
    // before the call has returned. store hands over the returned handle: a
    // handle of 0 fails the device at once; a result that was handled already
    // stops the update again; otherwise the result is awaited for at most
    // multiUpdateTimeout(), after which the device ends with "no response".
    static void beginMultiUpdate(DeviceInfo* device);
    static void storeMultiUpdateHandle(DeviceInfo* device, int handle);
    // The event handler's end of a multi-update (any result, GUI thread):
    // stops the update; on success the search record takes the new values.
    static void finishMultiUpdate(DeviceInfo* device, bool success);

    // The 744-byte record, the device named by the job's identity (its MAC
    // in the form every call sends); false (nothing to send) when a text
    // does not parse or the identity names no MAC.
    static bool fillNetSdkRecord(const DeviceInfo& device, KTNetNewDevInfo* record);
    // The nested multi-update request text handed to kt_start_multi_update,
    // the device named by the job's identity's device ID (in the form every
    // call sends).
    static std::string multiUpdateRequest(const DeviceInfo& device);

    // The multi-update's result code for a reply that could not be read.
    static constexpr int kUpdateReplyUnreadable = -11000;
    // The row's status after a multi-update's result code: where the device
    // said why, in the words every page uses for the cause (a refused user
    // name or password, a reply that cannot be read).
    static int statusOfUpdateResult(int code);

    // How long a multi-update may go without a result; tests shorten it. The
    // default leaves the wrapper its own 8-second time-out and some more.
    static void setMultiUpdateTimeout(int ms);
    static int multiUpdateTimeout();
};

#endif // NETWORKCHANGE_H
