// Stand-in for the device maker's SDK wrapper (KTSDKWrapper), served by the simulated
// fleet. JSON texts in and out; handles are plain integers, 0 meaning none. Callbacks
// run on the wrapper's own threads and never after the matching stop, logout or destroy
// has returned.
#pragma once

#include "KTTypes.h"

// Result texts of searches, activations and updates; null ends a search.
typedef void (*kt_result_callback)(const char* json, void* context);
// The login reply: {"status": "success" | "login_failed_or_block" | "close" | ...,
//                   "info": {"cookie", "token", "is_https", "port"}}.
typedef void (*kt_login_reply_callback)(const char* json, void* context);
typedef void (*kt_login_event_callback)(int event, const char* text, void* context);

// Login request of kt_device_login_ex (280 bytes on the wrapper's 32-bit build).
struct KtLoginRequest {
    int deviceHandle;
    const char* loginJson;           // the login object text
    kt_login_reply_callback replyCallback;
    kt_login_event_callback eventCallback;
    int reserved16;
    void* context;
    uint8_t reserved[256];
};

extern "C" {

int kt_create_device(void);
// 0 when the login has been started; the reply comes through the reply callback.
int kt_device_login_ex(const KtLoginRequest* request);
// The device type reported at login (0 before a successful login).
int64_t kt_get_device_type(int deviceHandle);
int kt_device_logout(int deviceHandle);
int kt_destroy_device(int deviceHandle);

int kt_start_multi_search(const char* request, kt_result_callback callback, void* context);
int kt_stop_multi_search(int handle);
int kt_start_multi_activate(const char* request, kt_result_callback callback, void* context);
int kt_stop_multi_activate(int handle);
int kt_start_multi_update(const char* request, kt_result_callback callback, void* context);
int kt_stop_multi_update(int handle);

// Point-to-point search over an address range: {"oem type", "start ip", "stop ip"}.
int kt_search_device(const char* request, kt_result_callback callback, void* context);

} // extern "C"
