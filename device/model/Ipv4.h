#ifndef IPV4_H
#define IPV4_H

#include <QByteArray>
#include <QString>

// Strict dotted-quad reader: exactly four decimal parts 0..255 separated by
// single dots, no leading zero before another digit, nothing else. On success
// writes the four parts in text order to out and returns non-zero; otherwise
// returns 0 and leaves out alone.
int parseIpv4(const char* text, unsigned char out[4]);
int parseIpv4(const QByteArray& text, unsigned char out[4]);
int parseIpv4(const QString& text, unsigned char out[4]);
// The address as a 32-bit value in host order (first part highest), for
// sorting; false for a text that parseIpv4 rejects.
bool ipv4Value(const QString& text, quint32* value);
// A text that parseIpv4 accepts.
bool isValidIpv4(const QString& text);
// Formats 4 address bytes as "a.b.c.d" into dest when the text and its NUL
// fit in size bytes; returns dest, or null (writing nothing) when it does not fit.
char* ipv4ToText(const unsigned char* bytes, char* dest, size_t size);
// Copies the Latin-1 bytes of text and a terminating NUL into dest, cut to fit size.
void toLatin1Buffer(const QString& text, char* dest, size_t size);
// The text of a fixed-size 8-bit field up to its first NUL (never past size).
QString latin1Field(const char* field, size_t size);
QByteArray bytesField(const char* field, size_t size);
// True when host is an IPv4 address on the loopback network 127.0.0.0/8.
bool isLoopbackIpv4(const QString& host);

#endif // IPV4_H
