#ifndef DEVELOPERJOBS_H
#define DEVELOPERJOBS_H

#include <string>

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

    // The outcome of a reply text: the query's 42 with both switch texts (40
    // when the device did not say "success", 41 for a reply that is no JSON
    // object); the set's 5 (success), 6 or 41.
    static int readQueryReply(const std::string& text, QString* telnet, QString* logExport);
    static int readSetReply(const std::string& text);
};

#endif // DEVELOPERJOBS_H
