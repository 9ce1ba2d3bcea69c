#ifndef WRAPPERLOGINREPLY_H
#define WRAPPERLOGINREPLY_H

#include <string>

// The SDK wrapper's login reply, read once for both sessions that log in
// through it (the batch pages' DeviceInfo and the login page's ZNDevice):
// {"status": "success" | "login_failed_or_block" | "close" | ...,
//  "info": {"cookie", "token", "is_https", "port"}}.
class WrapperLoginReply
{
public:
    enum Status {
        Unreadable,   // no JSON object
        Success,      // the session values below are the reply's
        Refused,      // "login_failed_or_block"
        Closed,       // "close"
        Unknown       // a status this program does not know
    };

    // Members of other types read as empty texts, false and 0.
    static WrapperLoginReply read(const char* text);

    Status status = Unreadable;
    std::string cookie;
    std::string token;
    bool https = false;
    int port = 0;
};

#endif // WRAPPERLOGINREPLY_H
