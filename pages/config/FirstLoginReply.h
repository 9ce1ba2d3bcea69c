#ifndef FIRSTLOGINREPLY_H
#define FIRSTLOGINREPLY_H

#include <QByteArray>

// The answer to the login page's first-login query
// ("/new-cgi-bin/mediaport.cgi"), which anyone at the device's address may
// give. Apart from the page so that it can be read without a window.
class FirstLoginReply
{
public:
    // The first-login flag: the number after "FirstLoginFlag" and one
    // separator ("=" or ":", spaces and quotes around it allowed), at most
    // nine digits; 0 when the reply has none.
    static int flag(const QByteArray& reply);
};

#endif // FIRSTLOGINREPLY_H
