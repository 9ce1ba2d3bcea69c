// Placeholder bodies until the fleet behind them lands.
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"

// Every entry point below returns 0 and ignores its arguments: nothing is written through pointer
// parameters, no callback or context is used, and no fleet device is consulted.
extern "C" int KTNetInit() { return 0; }
extern "C" int KTNetSetEncription(int on) { return 0; }
extern "C" int KTNetRelease() { return 0; }
// 0 is the same value ConnectionLibrary::open gives when it opens no connection.
extern "C" int KTNetConnectionStartEx(const KTNetConnectReq* request) { return 0; }
// The handle pointed to is left as it was.
extern "C" int KTNetConnectionStop(int* handle) { return 0; }
extern "C" int KTNetGetDevInfo(int handle, void* buffer, int size) { return 0; }
extern "C" int KTNetQueryParam(int handle, const KTNetQueryParamReq* request) { return 0; }
extern "C" int KTNetQueryParamEx(int handle, const KTNetParamExReq* request) { return 0; }
extern "C" int KTNetSetParam(int handle, const KTNetSetParamReq* request) { return 0; }
extern "C" int KTNetSetParamEx(int handle, const KTNetParamExReq* request) { return 0; }
extern "C" int KTNetSetNewDevInfoEx(const KTNetNewDevInfo* request) { return 0; }
extern "C" int KTNetPTZControl(int handle, int command, const KTNetPtzParam* param) { return 0; }
extern "C" int KTNetRemoteTest(int handle, const RemoteTestRequest* request) { return 0; }
extern "C" int KTNetStartRemoteUpgrade(int handle, const KTNetUpgradeReq* request) { return 0; }
extern "C" int KTNetStopRemoteUpgrade(int* upgradeHandle) { return 0; }
// No search starts, so no result or end call ever follows.
extern "C" int KTNetSearchDev(const KTNetSearchReq* request) { return 0; }
extern "C" int KTNetSearchDevPoint2Point(const KTNetP2PSearchReq* request) { return 0; }
extern "C" int KTNetExportBackupNew(int handle, const KTNetExportReq* request) { return 0; }
extern "C" int KTNetRemoteParamImportNew(int handle, const KTNetParamImportRecord* record) { return 0; }
extern "C" int KTNetStartSavePasword(const SavePasswordRequest* request) { return 0; }
extern "C" int KTOnvifInit() { return 0; }
extern "C" int KTOnvifSetSearchTimeout(int probeTimeout, int connectTimeout, int queryTimeout) { return 0; }
extern "C" int KTOnvifRelease() { return 0; }
extern "C" int KTOnvifConnectionStart(const KTOnvifConnectReq* request) { return 0; }
extern "C" int KTOnvifConnectionStop(int* handle) { return 0; }
extern "C" int KTOnvifQueryParamEx(int handle, const KTNetParamExReq* request) { return 0; }
extern "C" int KTOnvifSetParam(int handle, const KTOnvifSetParamReq* request) { return 0; }
extern "C" int KTOnvifSearchDevStart(const KTNetSearchReq* request) { return 0; }
extern "C" int KTOnvifSearchDevStop(int* handle) { return 0; }
extern "C" int kt_create_device() { return 0; }
extern "C" int kt_device_login_ex(const KtLoginRequest* request) { return 0; }
// Device type 0 for any handle.
extern "C" int64_t kt_get_device_type(int deviceHandle) { return 0; }
extern "C" int kt_device_logout(int deviceHandle) { return 0; }
extern "C" int kt_destroy_device(int deviceHandle) { return 0; }
// The callback is neither called nor kept, whatever the request text says.
extern "C" int kt_start_multi_search(const char* request, kt_result_callback callback, void* context) { return 0; }
extern "C" int kt_stop_multi_search(int handle) { return 0; }
extern "C" int kt_start_multi_activate(const char* request, kt_result_callback callback, void* context) { return 0; }
extern "C" int kt_stop_multi_activate(int handle) { return 0; }
extern "C" int kt_start_multi_update(const char* request, kt_result_callback callback, void* context) { return 0; }
extern "C" int kt_stop_multi_update(int handle) { return 0; }
extern "C" int kt_search_device(const char* request, kt_result_callback callback, void* context) { return 0; }
