#ifndef CUSTOMFACTORYJOBS_H
#define CUSTOMFACTORYJOBS_H

#include <string>

#include <QString>

class DeviceInfo;

// The renaming of the renaming page (operation 23): a custom device name
// and device type, written through the network SDK's identity block or the
// JSON API's custom-factory request. Only the values that are not empty
// are sent, so an empty one stays as the device has it.
class CustomFactoryJobs
{
public:
    // The pool job (argument: the DeviceInfo). Leaves status 35 (refused),
    // 36 (reply unreadable) or 37 (written), tells the renaming page (done
    // false) and closes the session.
    static void setCustomFactory(void* device);

    // Fills the 1032-byte identity block with the name and type: size, the
    // flags of the fields present and each text as UTF-8, cut to 31 bytes at
    // a character boundary.
    static void fillIdentityBlock(unsigned char block[1032], const QString& name, const QString& type);

    // Whether a road writes the text so that it reads back the same: the
    // device API carries any text as UTF-8; the network SDK's identity record
    // holds it as UTF-8 too, in 31 bytes, so a longer text is not carried.
    // A NUL is never carried.
    static bool roadCarries(const QString& text, bool httpRoad);

    // The JSON API road's status of the device's reply text: 37 for a
    // "success" result, 35 for any other, 36 for a text that does not parse.
    static int statusOfReply(const std::string& reply);
};

#endif // CUSTOMFACTORYJOBS_H
