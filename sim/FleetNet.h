// Internal: the fleet's event loop and the devices' listeners, kept in one translation
// unit (FleetNet.cpp) so that Boost.Asio/Beast is compiled once.
#pragma once

#include "Device.h"
#include "HttpCall.h"

#include <functional>
#include <memory>
#include <string>

namespace sim {
namespace detail {

struct IoRuntime;
struct DeviceServer;

std::shared_ptr<IoRuntime> startIoRuntime(int threads);
void stopIoRuntime(IoRuntime& io);
int ioThreadCount(const IoRuntime& io);
void ioRunAfter(IoRuntime& io, int delayMs, std::function<void()> f);
void ioHttpCall(IoRuntime& io, const HttpCall& call, std::function<void(HttpResult)> done);

enum class BindResult { Ok, AddressInUse, Port80Denied, WebPortDenied, Failed };

// Binds the device's web port (HTTP or HTTPS by its state) and, when port80 is set and the
// web port is not 80, a plain listener on port 80 for the first-login query. On
// Port80Denied the web listener is kept and the caller may go on without port 80;
// WebPortDenied: the process may not bind the (privileged) web port itself.
BindResult bindDeviceServer(IoRuntime& io, const DevicePtr& device, bool port80,
                            std::shared_ptr<DeviceServer>* server, std::string* error);
// Closes the listeners and every open connection of the device.
void closeDeviceServer(DeviceServer& server);

} // namespace detail
} // namespace sim
