/*
 * Maps the wrapper's login reply text to a status and, only on "success", to the session values of
 * its "info" object; any other status leaves those at their defaults.
 */
#include "WrapperLoginReply.h"

#include "JsonUtil.h"

WrapperLoginReply WrapperLoginReply::read(const char* text)
{
    WrapperLoginReply reply;
    Json::Value parsed;
    // A null text is read as empty; a reply that is not an object stays Unreadable.
    if (!parseJson(std::string(text ? text : ""), &parsed) || !parsed.isObject())
        return reply;
    const std::string status = jsonString(parsed, "status");
    if (status == "success") {
        reply.status = Success;
        const Json::Value& info = jsonObject(parsed, "info");
        reply.cookie = jsonString(info, "cookie");
        reply.token = jsonString(info, "token");
        reply.https = jsonBool(info, "is_https");
        reply.port = jsonInt(info, "port");
    } else if (status == "login_failed_or_block") {
        reply.status = Refused;
    } else if (status == "close") {
        reply.status = Closed;
    } else {
        reply.status = Unknown;
    }
    return reply;
}
