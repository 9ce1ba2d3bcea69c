#ifndef IDENTITYBLOCK_H
#define IDENTITYBLOCK_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The 1032-byte identity record of the network SDK's command 216,
// sub-command 700: size, a mask of the fields it carries, then the text
// fields and the function code at fixed offsets (little-endian, every byte
// not written zero). The device takes only the fields named in the mask, so
// a field left out keeps its value on the device.
class IdentityBlock
{
public:
    enum Field : quint32 {
        MainBoardName = 0x01,
        ProductType = 0x08,
        DeviceType = 0x10,
        DeviceName = 0x20,
        CustomType = 0x40,
        FunctionCode = 0x80
    };
    static constexpr int kSize = 1032;
    // The network SDK command and sub-command that read and write it.
    static constexpr int kCommand = 216;
    static constexpr int kSubCommand = 700;

    // All zero but the size field.
    IdentityBlock();
    // A copy of a block as it was written or read (kSize bytes).
    static IdentityBlock fromBytes(const void* bytes);

    // Stores a text field as UTF-8, cut to the field's limit at a character
    // boundary, and sets its mask bit. Field must be one of the text fields.
    void setText(Field field, const QString& text);
    void setFunctionCode(qint64 code);
    // Whether a text field holds the text whole, so that it reads back as
    // written: no NUL, and its UTF-8 form within the field's limit.
    static bool carries(Field field, const QString& text);

    quint32 mask() const;
    QString text(Field field) const;
    qint64 functionCode() const;
    const unsigned char* data() const { return m_bytes; }

private:
    unsigned char m_bytes[kSize];
};

#endif // IDENTITYBLOCK_H
