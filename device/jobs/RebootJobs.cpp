// The reboot jobs of the reboot page (operation 21) and of the restore
// page's reboot button (operation 22): the network SDK's remote test 303, or
// the device API's reboot with the secondary authentication, over the session
// the device holds.
#include "DeviceInfo.h"

#include "HttpClient.h"
#include "KTNet.h"
#include "SecuredPost.h"

void DeviceInfo::rebootDevice(void* argument)
{
    if (auto* device = static_cast<DeviceInfo*>(argument))
        device->runReboot(PageReboot);
}

void DeviceInfo::recoveryReboot(void* argument)
{
    if (auto* device = static_cast<DeviceInfo*>(argument))
        device->runReboot(PageRecovery);
}

void DeviceInfo::runReboot(int pageKind)
{
    HttpClient::markReplies();
    switch (sessionRoad()) {
    case RoadNetSdk: {
        RemoteTestRequest request{};
        request.command = 303;
        request.context = this;
        request.callback = &remoteTestCallback;
        setStatus(KTNetRemoteTest(m_sessionHandle.load(), &request) ? DevStatusRebootAccepted
                                                                    : DevStatusRebootFailed);
        break;
    }
    case RoadWrapper: {
        std::unique_ptr<HttpClient> client = makeHttpClient();
        SecuredPost reboot(client.get(), apiBase(), loginPassword);
        int status = DevStatusRebootKeyFailed;
        if (reboot.authenticate())
            status = reboot.post("/API/Maintenance/DeviceReboot/Set", Json::Value(Json::objectValue))
                ? DevStatusRebootAccepted
                : DevStatusRebootFailed;
        // A reply the device sent but that could not be read tells nothing
        // of the key or the reboot: the row says what happened.
        if (status != DevStatusRebootAccepted && HttpClient::unreadableSinceMark())
            status = DevStatusReplyUnreadable;
        setStatus(status);
        break;
    }
    default:   // an ONVIF session has no reboot
        setStatus(DevStatusRebootFailed);
        break;
    }
    notifyWatcher(pageKind, false);
    disconnectDevice();
}
