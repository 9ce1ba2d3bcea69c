/*
 * Keeps a fixed-size byte block of identity data: the size goes at offset 0 as a 32-bit value,
 * NUL-terminated UTF-8 texts sit at the fixed offsets of kTextFields, and a 64-bit function code
 * sits at offset 232. Each setter ORs its field's value into the 32-bit mask at offset 4, so the
 * mask records which fields were written.
 */
#include "IdentityBlock.h"

#include <cstring>

namespace {

struct TextField {
    IdentityBlock::Field field;
    int offset;
    int width;   // including the terminating NUL
};

const TextField kTextFields[] = {
    {IdentityBlock::MainBoardName, 16, 56},
    {IdentityBlock::ProductType, 72, 64},
    {IdentityBlock::DeviceType, 136, 32},
    {IdentityBlock::DeviceName, 168, 32},
    {IdentityBlock::CustomType, 200, 32},
};

const int kMaskOffset = 4;
const int kFunctionCodeOffset = 232;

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
    // Every block, fromBytes included, starts zeroed with its own size in front.
    const qint32 size = kSize;
    std::memcpy(m_bytes, &size, sizeof size);
}

IdentityBlock IdentityBlock::fromBytes(const void* bytes)
{
    IdentityBlock block;
    // A null pointer gives the empty default block; otherwise sizeof m_bytes bytes are read from
    // it.
    if (bytes)
        std::memcpy(block.m_bytes, bytes, sizeof block.m_bytes);
    return block;
}

QByteArray IdentityBlock::utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (maxBytes <= 0)
        return QByteArray();
    if (bytes.size() <= maxBytes)
        return bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that would be split.
    int cut = maxBytes;
    // bytes.at(cut) is in range because the text is longer than maxBytes. For example, "aé" is 61
    // C3 A9, and with maxBytes 2, byte A9 is a continuation byte, so cut becomes 1 and only "a" is
    // kept.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

void IdentityBlock::setText(Field field, const QString& text)
{
    const TextField* entry = findField(field);
    if (!entry)
        return;
    // Keeping width - 1 bytes leaves room for the terminating NUL.
    const QByteArray bytes = utf8Prefix(text, entry->width - 1);
    // The whole field is cleared first, so no tail of a longer earlier text remains.
    std::memset(m_bytes + entry->offset, 0, size_t(entry->width));
    std::memcpy(m_bytes + entry->offset, bytes.constData(), size_t(bytes.size()));
    const quint32 bits = mask() | field;
    std::memcpy(m_bytes + kMaskOffset, &bits, sizeof bits);
}

bool IdentityBlock::carries(Field field, const QString& text)
{
    const TextField* entry = findField(field);
    // True only when the text would be stored whole: no truncation, and no NUL that would end it
    // early when read back.
    return entry && !text.contains(QChar(0)) && text.toUtf8().size() <= entry->width - 1;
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
    // qstrnlen stops at the field's width even when the field has no NUL.
    return QString::fromUtf8(start, int(qstrnlen(start, uint(entry->width))));
}

qint64 IdentityBlock::functionCode() const
{
    qint64 code = 0;
    std::memcpy(&code, m_bytes + kFunctionCodeOffset, sizeof code);
    return code;
}
