#ifndef DEVICEIDENTITY_H
#define DEVICEIDENTITY_H

#include <QString>

// Which device a row is, as the job gate, the pin key, the pages and every
// job read it: the MAC in its one form (macOfField; empty when the row names
// none), the IPv4 address text and the SDK wrapper's device ID in the one
// form of MACs (canonicalMac; empty: none). A row's is computed in one place,
// DeviceInfo::identity, from its record.
struct DeviceIdentity {
    QString mac;
    QString ip;
    QString deviceId;
    // The device ID as the device writes it: the record's field with the
    // spaces around it removed (not compared anywhere; only sent).
    QByteArray deviceIdWriting;

    // The same identity in texts of its own, shared with no other copy: an
    // identity handed to another thread never shares a text whose last
    // reference the thread that keeps the original may drop inside Qt.
    DeviceIdentity detached() const
    {
        return DeviceIdentity{ownText(mac), ownText(ip), ownText(deviceId),
                              QByteArray(deviceIdWriting.constData(), deviceIdWriting.size())};
    }
    static QString ownText(const QString& text) { return QString(text.unicode(), text.size()); }

    // The text a call that reaches the device by its MAC sends: the
    // identity's one form written in upper case, as the devices write theirs
    // ("AA:BB:CC:DD:EE:FF"). Upper case maps the one form to one text and
    // back, so that a call goes to exactly the device the gate and the pin
    // judged, never by a field as an answer wrote it. Empty when the
    // identity names none (nothing may be sent by it then).
    QByteArray macToSend() const { return sendForm(mac); }
    static QByteArray sendForm(const QString& form) { return form.toLatin1().toUpper(); }
    // The text a call that reaches the device by its device ID sends: the
    // device's own writing, since the device compares the ID it receives
    // with its own text byte for byte (a device whose ID has lower-case
    // letters is reached by no other writing). Sent only where that writing
    // folds to the device ID the gate judged; empty (nothing may be sent by
    // it) when the identity names none or the writing names another.
    QByteArray deviceIdToSend() const;
};

#endif // DEVICEIDENTITY_H
