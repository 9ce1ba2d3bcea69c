#ifndef DEVICEROAD_H
#define DEVICEROAD_H

#include <QString>

// Per-edition facts of the device roads, kept as tables.

// The road of a device: ONVIF when found by ONVIF discovery; the network SDK
// when the edition is neither 43 nor 44 and the protocol setting is not 0;
// the SDK wrapper with the JSON API otherwise (DeviceRoad).
int deviceRoadFor(bool foundByOnvif, int edition, int protocol);
// The SDK-wrapper (HTTP) road for a device not found by ONVIF.
bool isHttpRoad(int edition, int protocol);
// Protocol type byte of the network SDK connection request.
unsigned char protocolTypeByte(int edition);
// Vendor code ("oem type") of the SDK-wrapper login object.
QString oemTypeCode(int edition);
// The renaming (custom name and type) speaks the JSON API in a few editions
// whatever the protocol setting; its session opens on that road then.
bool renamingUsesHttp(int edition, int protocol);
// Device type code of the network SDK search after an upgrade.
unsigned char upgradeSearchTypeCode(int edition);

// The current edition and protocol setting.
int currentEdition();
int currentProtocol();
// isHttpRoad for the current edition and protocol setting.
bool currentRoadIsHttp();

#endif // DEVICEROAD_H
