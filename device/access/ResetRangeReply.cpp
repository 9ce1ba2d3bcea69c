/*
 * Reads the reset-range reply into flags and a type list. It also decides, from a reset request or
 * a network-SDK restore record, whether the reset renews the device's HTTPS key. read never fails:
 * unparsable text gives parsed false and everything empty.
 */
#include "ResetRangeReply.h"

#include "JsonUtil.h"

ResetRangeReply ResetRangeReply::read(const std::string& text)
{
    ResetRangeReply reply;
    Json::Value parsed;
    if (!parseJson(text, &parsed))
        return reply;
    reply.parsed = true;
    reply.success = jsonString(parsed, "result") == "success";
    reply.m_data = jsonObject(parsed, "data");
    const Json::Value& data = reply.m_data;
    // Keys are looked up only when the value is an object, because jsoncpp's keyed operator[] is
    // not defined for other non-null types.
    const Json::Value& factory = data.isObject() ? data["factory_type"] : Json::Value::nullSingleton();
    reply.hasFactoryType = !factory.isNull();
    const Json::Value& items = factory.isObject() ? factory["items"] : Json::Value::nullSingleton();
    reply.typesListed = items.isArray();
    if (reply.typesListed) {
        for (const Json::Value& item : items) {
            // Non-string items are skipped, so types can be shorter than the array.
            if (item.isString())
                reply.types.push_back(item.asString());
        }
    }
    return reply;
}

bool ResetRangeReply::renewsKey(const Json::Value& members)
{
    if (!members.isObject() || members.empty())
        return false;
    if (members.isMember("factory_type"))
        return true;
    if (!members.isMember("network"))
        return false;
    // Example: {"network": true, "display": true, "except_network_param": false} gives true. The
    // same with "display": false, or with except_network_param true, gives false.
    // Secondary-authentication members are skipped whatever their value.
    for (const std::string& name : members.getMemberNames()) {
        const Json::Value& value = members[name];
        if (name == "base_secondary_authentication" || name == "secondary_authentication")
            continue;
        // "except network" asks to keep the network settings: they go back only when it is false.
        if (name == "except_network_param") {
            if (!value.isBool() || value.asBool())
                return false;
            continue;
        }
        if (!value.isBool() || !value.asBool())
            return false;
    }
    return true;
}

bool ResetRangeReply::restoreRecordRenewsKey(const unsigned char* record, int size)
{
    // Its size, then the groups: display, record, network, alarm, device,
    // system, advanced, intelligent, pairing.
    if (!record || size < 13)
        return false;
    // Bytes 0 to 3 hold the size and bytes 4 to 11 the eight groups from display to intelligent;
    // byte 12, pairing, must exist but is not checked.
    for (int i = 4; i < 12; ++i) {
        if (record[i] != 1)
            return false;
    }
    return true;
}

bool ResetRangeReply::names(const char* category) const
{
    return m_data.isObject() && m_data.isMember(category) && !m_data[category].isNull();
}
