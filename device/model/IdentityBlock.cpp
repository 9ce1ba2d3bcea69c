/*
 * Builds and reads the identity record as a raw byte array. A table maps each text field to its
 * offset and width, and every setter writes its bytes and ORs the field's bit into the mask at
 * byte 4, so the mask grows with each field set. The constructor zeroes the block and writes the
 * size into its first four bytes. fromBytes starts from that default block, and readers decode
 * fields straight from the array.
 */
#include "IdentityBlock.h"

#include <cstring>

#include "RecordText.h"

namespace {

struct TextField {
    IdentityBlock::Field field;
    int offset;
    int width;   // including the terminating NUL
};

// Fields lie back to back: 16+56=72, 72+64=136, 136+32=168, 168+32=200, and 200+32=232 is where
// the 8-byte function code starts. Changing one width therefore shifts every later field.
const TextField kTextFields[] = {
    {IdentityBlock::MainBoardName, 16, 56},
    {IdentityBlock::ProductType, 72, 64},
    {IdentityBlock::DeviceType, 136, 32},
    {IdentityBlock::DeviceName, 168, 32},
    {IdentityBlock::CustomType, 200, 32},
};

const int kMaskOffset = 4;
const int kFunctionCodeOffset = 232;

// Returns null for FunctionCode or any value not in the table; setText, carries and text then do
// nothing, return false or return empty.
const TextField* findField(IdentityBlock::Field field)
{
    for (const TextField& entry : kTextFields) {
        if (entry.field == field)
            return &entry;
    }
    return nullptr;
}

} // namespace

IdentityBlock::IdentityBlock()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
    const qint32 size = kSize;
    std::memcpy(m_bytes, &size, sizeof size);
}

IdentityBlock IdentityBlock::fromBytes(const void* bytes)
{
    IdentityBlock block;
    // A null pointer leaves the default block, with only the size set.
    if (bytes)
        std::memcpy(block.m_bytes, bytes, sizeof block.m_bytes);
    return block;
}

void IdentityBlock::setText(Field field, const QString& text)
{
    const TextField* entry = findField(field);
    if (!entry)
        return;
    // The limit of width-1 always leaves a NUL at the end, so DeviceName takes at most 31 bytes.
    // Zeroing the whole width first clears what remains of a longer earlier text.
    const QByteArray bytes = RecordText::utf8Prefix(text, entry->width - 1);
    std::memset(m_bytes + entry->offset, 0, size_t(entry->width));
    std::memcpy(m_bytes + entry->offset, bytes.constData(), size_t(bytes.size()));
    // ORing into the current mask keeps the bits of fields set earlier.
    const quint32 bits = mask() | field;
    std::memcpy(m_bytes + kMaskOffset, &bits, sizeof bits);
}

bool IdentityBlock::carries(Field field, const QString& text)
{
    const TextField* entry = findField(field);
    if (!entry || text.contains(QChar(0)))
        return false;
    // A lone surrogate has no UTF-8 form and would read back changed.
    const QByteArray bytes = text.toUtf8();
    // For DeviceName, a 31-byte UTF-8 text passes and a 32-byte one fails. Round-tripping through
    // UTF-8 rejects text that would read back changed.
    return bytes.size() <= entry->width - 1 && QString::fromUtf8(bytes) == text;
}

void IdentityBlock::setFunctionCode(qint64 code)
{
    std::memcpy(m_bytes + kFunctionCodeOffset, &code, sizeof code);
    const quint32 bits = mask() | FunctionCode;
    std::memcpy(m_bytes + kMaskOffset, &bits, sizeof bits);
}

quint32 IdentityBlock::mask() const
{
    quint32 bits = 0;
    std::memcpy(&bits, m_bytes + kMaskOffset, sizeof bits);
    return bits;
}

QString IdentityBlock::text(Field field) const
{
    const TextField* entry = findField(field);
    if (!entry)
        return QString();
    const char* start = reinterpret_cast<const char*>(m_bytes + entry->offset);
    // Reading is bounded by the field width, so a field with no NUL still stops at its end.
    return RecordText::fromRecord(start, size_t(entry->width));
}

qint64 IdentityBlock::functionCode() const
{
    qint64 code = 0;
    std::memcpy(&code, m_bytes + kFunctionCodeOffset, sizeof code);
    return code;
}
