// One HTTP(S) request sent on a fleet's event loop: the SDK wrapper stand-in's way of
// talking to a device. Only addresses in 127.0.0.0/8 are ever contacted.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct HttpCall {
    std::string ip;
    int port = 80;
    bool https = false;             // TLS without certificate checks (devices are self-signed)
    std::string method = "POST";
    std::string path = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 10000;
    std::string serverName;         // TLS server name sent (SNI); empty: none, as for an address
};

// The server name the SDK wrapper stand-in sends with its logins: a device with the
// behaviour wrapperLoginOtherKey answers those connections with its other side.
constexpr const char* kWrapperLoginServerName = "login.sdk-wrapper.invalid";

struct HttpResult {
    int status = 0;                 // 0: no reply (refused, closed, timed out, not loopback)
    std::map<std::string, std::string> headers;   // names in lower case; the last of each
    std::vector<std::string> setCookies;
    std::string body;
};

} // namespace sim
