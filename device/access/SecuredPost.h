#ifndef SECUREDPOST_H
#define SECUREDPOST_H

#include <string>

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include "DeviceCrypto.h"

class HttpClient;

// One maintenance request of the device API that carries the secondary
// authentication: the TransKey query, then a post of
// {"data": {members..., "base_secondary_authentication": {cipher, seq}}, "version": "1.0"}
// (compact, members in key order) over the job's client.
class SecuredPost
{
public:
    SecuredPost(HttpClient* client, const QByteArray& apiBase, const QString& password);

    // Asks the device for a key and derives the authentication from the
    // password; false when the query failed or its reply is unusable.
    bool authenticate();
    // Posts path with the members and the authentication; true only when the
    // device answered with HTTP 200 and "result" "success" (a success body
    // under another status, or an error body under 200, is no success).
    // Call after authenticate() succeeded.
    bool post(const char* path, const Json::Value& members);
    // The post was answered with HTTP 200.
    bool answered() const { return m_answered; }
    // The reply parsed as JSON.
    bool replyParsed() const { return m_replyParsed; }

    // Reads a reply to such a post (a reboot's or a restore's): true when it
    // says "result" "success"; parsed (if given) tells whether it was JSON.
    static bool readResult(const std::string& reply, bool* parsed = nullptr);

private:
    HttpClient* m_client;
    QByteArray m_apiBase;
    QString m_password;
    Json::Value m_auth;
    bool m_answered = false;
    bool m_replyParsed = false;
};

#endif // SECUREDPOST_H
