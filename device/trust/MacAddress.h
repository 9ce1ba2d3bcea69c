#ifndef MACADDRESS_H
#define MACADDRESS_H

#include <QByteArray>
#include <QString>

// The one form in which the program compares MAC addresses, wherever they
// come from (search answers, the pin file, a row's record): letter case
// dropped, spaces, control bytes and bytes outside ASCII dropped, and twelve
// hexadecimal digits written with ':' or '-' between them, or with nothing
// between them, folded to "aa:bb:cc:dd:ee:ff". Any other text (an address
// that keys a pin, a MAC that is not one) keeps its remaining bytes in lower
// case. Two texts name the same device exactly when their forms are equal;
// an empty form names none.
QByteArray canonicalMac(const QByteArray& text);
QString canonicalMac(const QString& text);
// The MAC a field names: its one form when the text reads as a MAC (twelve
// hexadecimal digits once folded), else empty. A field that holds anything
// else (nothing, only spaces or control bytes, look-alike characters outside
// ASCII, too few or too many digits) names no device.
QByteArray macOfField(const QByteArray& text);
QString macOfField(const QString& text);
// Both name one device (neither form is empty).
bool sameMac(const QString& a, const QString& b);

#endif // MACADDRESS_H
