/*
 * Reads a JSON reply into a ResetRangeReply: whether it parsed, whether "result" is "success", the
 * data object, and the string items of data.factory_type.items; names() tells whether data holds a
 * non-null member for a category.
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
    const Json::Value& factory = data.isObject() ? data["factory_type"] : Json::Value::nullSingleton();
    reply.hasFactoryType = !factory.isNull();
    const Json::Value& items = factory.isObject() ? factory["items"] : Json::Value::nullSingleton();
    // An empty items array still counts as listed; non-string items are skipped, so types can be
    // shorter than items.
    reply.typesListed = items.isArray();
    if (reply.typesListed) {
        for (const Json::Value& item : items) {
            if (item.isString())
                reply.types.push_back(item.asString());
        }
    }
    return reply;
}

bool ResetRangeReply::names(const char* category) const
{
    return m_data.isObject() && m_data.isMember(category) && !m_data[category].isNull();
}
