#ifndef RECORDTEXT_H
#define RECORDTEXT_H

#include <QByteArray>
#include <QString>

#include <cstddef>

// The one encoding of the names and other texts the program writes to
// devices and reads back from their 8-bit records: UTF-8. Records written by
// older tools may hold Latin-1 instead, so a reader falls back to Latin-1
// where the bytes are not UTF-8. Every cut to a field's byte limit ends on a
// character boundary, so that what is written reads back as UTF-8.
class RecordText
{
public:
    // The text of a fixed-size 8-bit field up to its first NUL (never past
    // size): UTF-8 when the bytes are well-formed UTF-8, else Latin-1. A
    // character cut short by the field's end (a field filled to its limit by
    // a writer that cut inside it) is dropped rather than taken as Latin-1.
    static QString fromRecord(const char* field, std::size_t size);

    // The longest prefix of text's UTF-8 form that fits maxBytes without
    // splitting a character.
    static QByteArray utf8Prefix(const QString& text, int maxBytes);

    // How many of the length bytes to keep to fit maxBytes: when the bytes
    // are well-formed UTF-8 the cut steps back to a character boundary;
    // other bytes (Latin-1) are cut at maxBytes.
    static int cutLength(const char* bytes, int length, int maxBytes);
};

#endif // RECORDTEXT_H
