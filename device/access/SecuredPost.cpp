/*
 * Sends one device request that carries a secondary authentication: authenticate() fetches a
 * TransKey and derives m_auth from the password, and post() refuses to send until m_auth is an
 * object. post() nests the members with that authentication under "data" and records the HTTP
 * answer and the reply's parse for answered() and replyParsed().
 */
#include "SecuredPost.h"

#include "HttpClient.h"
#include "JsonUtil.h"

SecuredPost::SecuredPost(HttpClient* client, const QByteArray& apiBase, const QString& password)
    : m_client(client)
    , m_apiBase(apiBase)
    , m_password(password)
{
}

bool SecuredPost::authenticate()
{
    TransKey key;
    return m_client && queryTransKey(m_client, m_apiBase, false, &key)
        && makeSecondaryAuthentication(m_password, key, &m_auth);
}

bool SecuredPost::post(const char* path, const Json::Value& members)
{
    // Cleared first, so a refused post leaves no flags from an earlier one.
    m_answered = false;
    m_replyParsed = false;
    if (!m_client || !m_auth.isObject())
        return false;
    Json::Value data = members.isObject() ? members : Json::Value(Json::objectValue);
    data["base_secondary_authentication"] = m_auth;
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    m_answered = m_client->postJson(m_apiBase + path + QByteArray::fromStdString(writeCompactJson(body)));
    const bool success = readResult(m_client->lastResponse().toStdString(), &m_replyParsed);
    return m_answered && success;
}

bool SecuredPost::readResult(const std::string& reply, bool* parsed)
{
    Json::Value value;
    const bool isJson = parseJson(reply, &value);
    if (parsed)
        *parsed = isJson;
    return isJson && jsonString(value, "result") == "success";
}
