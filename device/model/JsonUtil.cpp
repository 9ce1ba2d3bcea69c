/*
 * Thin wrappers over jsoncpp. parseJson turns a whole text into a value. The typed readers take
 * one member of an object and give a fallback instead of throwing. Two writers turn a value back
 * into text. A reply is parsed once and then read member by member with these helpers.
 */
#include "JsonUtil.h"

#include <memory>

bool parseJson(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* out,
               std::string* errors)
{
    if (!out)
        return false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string messages;
    Json::Value value;
    const char* begin = text.data();
    bool ok = false;
    // The reader fills a local value, so out is left untouched on any failure, and an exception
    // from the reader counts as a failure.
    try {
        ok = reader->parse(begin, begin + text.size(), &value, &messages);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        if (errors)
            *errors = messages;
        return false;
    }
    *out = std::move(value);
    return true;
}

bool parseJson(const std::string& text, Json::Value* out)
{
    Json::CharReaderBuilder builder;
    return parseJson(builder, text, out, nullptr);
}

std::string jsonString(const Json::Value& object, const char* key, const std::string& fallback)
{
    if (!object.isObject())
        return fallback;
    const Json::Value& v = object[key];
    return v.isString() ? v.asString() : fallback;
}

int jsonInt(const Json::Value& object, const char* key, int fallback)
{
    if (!object.isObject())
        return fallback;
    const Json::Value& v = object[key];
    // A number beyond int's range, such as 3000000000, fails isInt and yields the fallback rather
    // than a wrapped value.
    return v.isInt() ? v.asInt() : fallback;
}

bool jsonBool(const Json::Value& object, const char* key, bool fallback)
{
    if (!object.isObject())
        return fallback;
    const Json::Value& v = object[key];
    return v.isBool() ? v.asBool() : fallback;
}

const Json::Value& jsonObject(const Json::Value& object, const char* key)
{
    // Returned by reference, so it must outlive every caller; a function-local static does.
    static const Json::Value null;
    if (!object.isObject())
        return null;
    const Json::Value& v = object[key];
    return v.isObject() ? v : null;
}

std::string writeCompactJson(const Json::Value& value)
{
    // The compact writer is what the devices were written against; its
    // deprecation only concerns new code that could use the builder.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

std::string writeStyledJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, value);
}
