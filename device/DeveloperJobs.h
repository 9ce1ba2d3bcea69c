#ifndef DEVELOPERJOBS_H
#define DEVELOPERJOBS_H

#include <QString>

namespace Json {
class Value;
}

// The developer page's jobs (operations 24 and 25): read and write the
// telnet and log-export switches over the device's JSON API. Only a session
// of the SDK wrapper reaches that API; on any other road nothing is sent and
// the device ends "not supported". Each job runs on a worker thread, closes
// the session and tells the developer page (done false: the page's poll
// ends its work).
class DeveloperJobs
{
public:
    static void queryDeveloperMode(void* device);
    static void setDeveloperMode(void* device);

    // A switch of a reply as a text: a text as it stands, a boolean as
    // "true" or "false", a number as its digits, anything else empty.
    static QString switchText(const Json::Value& value);
};

#endif // DEVELOPERJOBS_H
