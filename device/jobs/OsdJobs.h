#ifndef OSDJOBS_H
#define OSDJOBS_H

#include <QByteArray>
#include <QString>

#include <json/value.h>

// The jobs of the on-screen display page (operations 17 and 18), queued by
// the event handler once the device's session is open: write the channel
// name and the positions of the name and date overlays, or read them back.
// Each takes the network SDK (command 573) or the device API by the road,
// touches the first channel only, and ends in every outcome by closing the
// session and telling the page the device is done.
class OsdJobs
{
public:
    // Pool jobs; the argument is the DeviceInfo.
    static void setOsd(void* device);
    static void queryOsd(void* device);

    // "x,y", as the tables show a position.
    static QString positionText(int x, int y);
    // The device API's query body: one "CHn" per channel, 1 to channels.
    static QByteArray queryBody(int channels);

    // What a job read from the device or left on it.
    struct Overlay {
        QString name;
        QString namePosition;
        QString datePosition;
    };
    // The first channel's overlay in the network SDK's 1696-byte OSD record.
    static Overlay readRecord(const unsigned char* record);
    // The first channel's overlay in the device API's query reply; false when
    // a value is missing or of another JSON type.
    static bool readChannel(const Json::Value& reply, Overlay* out);
};

#endif // OSDJOBS_H
