/*
 * Reads the first-login flag by scanning raw bytes: the first occurrence of the key, optional
 * spaces, tabs or quotes, one separator, then leading digits.
 */
#include "FirstLoginReply.h"

int FirstLoginReply::flag(const QByteArray& reply)
{
    static const QByteArray kKey("FirstLoginFlag");
    const int found = reply.indexOf(kKey);
    if (found < 0)
        return 0;
    int pos = found + kKey.size();
    auto skipFill = [&] {
        while (pos < reply.size() && (reply.at(pos) == ' ' || reply.at(pos) == '\t' || reply.at(pos) == '"'))
            ++pos;
    };
    skipFill();
    if (pos >= reply.size() || (reply.at(pos) != '=' && reply.at(pos) != ':'))
        return 0;
    ++pos;
    skipFill();
    int flag = 0;
    int digits = 0;
    // Nine digits at most keep the flag within int (999999999 at most); for example
    // FirstLoginFlag: "12" reads 12, and no digit gives 0.
    while (pos < reply.size() && reply.at(pos) >= '0' && reply.at(pos) <= '9' && digits < 9) {
        flag = flag * 10 + (reply.at(pos) - '0');
        ++pos;
        ++digits;
    }
    return flag;
}
