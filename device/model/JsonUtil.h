#ifndef JSONUTIL_H
#define JSONUTIL_H

#include <string>

#include <json/json.h>

// The JSON reader used for every reply of the SDK wrapper and the device API.
// True when the whole text parses; the value is then in out, and errors (if
// given) receives the reader's messages otherwise.
bool parseJson(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* out,
               std::string* errors);
bool parseJson(const std::string& text, Json::Value* out);

// Typed reads that never throw: a missing member or one of another type
// gives the fallback.
std::string jsonString(const Json::Value& object, const char* key, const std::string& fallback = std::string());
int jsonInt(const Json::Value& object, const char* key, int fallback = 0);
bool jsonBool(const Json::Value& object, const char* key, bool fallback = false);
// The member as an object; a null value when it is missing or not an object.
const Json::Value& jsonObject(const Json::Value& object, const char* key);

// Compact text, members in key order, ending with a line feed (device API bodies).
std::string writeCompactJson(const Json::Value& value);
// The stream writer's default, indented form (SDK-wrapper request texts).
std::string writeStyledJson(const Json::Value& value);

#endif // JSONUTIL_H
