#ifndef RESETRANGEREPLY_H
#define RESETRANGEREPLY_H

#include <string>
#include <vector>

#include <json/value.h>

// The device API's reset range reply ("/API/Maintenance/Reset/Range"): the
// reset categories its "data" names and the factory reset types it offers.
// Read once for the restore jobs and the configuration panel's defaults page.
class ResetRangeReply
{
public:
    // Members of other types than expected read as absent.
    static ResetRangeReply read(const std::string& text);

    bool parsed = false;    // the text is JSON
    bool success = false;   // its "result" is "success"
    // data.factory_type is there (not null): the device resets by type.
    bool hasFactoryType = false;
    // data.factory_type.items is an array; types holds its texts in order.
    bool typesListed = false;
    std::vector<std::string> types;

    // data names the category with a value other than null.
    bool names(const char* category) const;

    // Whether a reset request's members (the "data" of the device API's
    // reset, secondary authentication aside) make the device renew its HTTPS
    // key: a factory reset by type, or every category asked for, the network
    // settings included. A reset of some categories keeps the key.
    static bool renewsKey(const Json::Value& members);
    // The same for the 24-byte restore record of the network SDK: every group
    // byte set to 1 (the network's "all"); the pairing byte aside.
    static bool restoreRecordRenewsKey(const unsigned char* record, int size);

private:
    Json::Value m_data;
};

#endif // RESETRANGEREPLY_H
