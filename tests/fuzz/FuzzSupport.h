// What the fuzz targets share: the process set-up the parsers expect (a Qt
// application object, settings in a temporary application-data folder, a
// language table) and a reader that splits one fuzz input into the choices
// and the bytes a target feeds its parser.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "LanguageTable.h"
#include "ZNAppSetting.h"

namespace fuzz {

// Once per process, before the first input: the settings object reads and
// writes its config.xml below a temporary folder, never the user's.
inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // In memory where the system offers it: a target that writes its input
    // to a file would otherwise wait on the disk for every run.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                            : QDir::tempPath();
    static QTemporaryDir* folder = new QTemporaryDir(base + QStringLiteral("/dct-fuzz-XXXXXX"));
    qputenv("APPDATA", folder->path().toUtf8());
    qputenv("HOME", folder->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder->path().toUtf8());
    // Qt's warnings about malformed input would flood the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app)
    LanguageTable::Create(QString());
    // The folder goes at exit; the objects above stay for the whole run.
    std::atexit([] { folder->remove(); });
}

// Loads a config.xml of the given edition and protocol value, as the program
// reads it at start-up; repeated calls with the same values do nothing.
inline void useSettings(int edition, int protocol)
{
    static int lastEdition = -1;
    static int lastProtocol = -1;
    if (edition == lastEdition && protocol == lastProtocol)
        return;
    lastEdition = edition;
    lastProtocol = protocol;
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n  <Company>"
        + QByteArray::number(edition) + "</Company>\n  <Languages cursel=\"0\"><Language name=\"ENU.xml\"/></Languages>\n"
        "  <Protocol curpro=\"" + QByteArray::number(protocol) + "\"/>\n  <DefaultUser>admin</DefaultUser>\n"
        "  <DefaultPassword>fuzz</DefaultPassword>\n</Config>\n";
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    ZNAppSetting::GetInstance()->LoadConfigFrom(&buffer);
}

// Takes choice bytes from the front of an input; what is left is the data.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next byte, 0 once the input is used up.
    uint8_t byte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }

    // One of count choices (count > 0).
    template <typename T, size_t N>
    const T& pick(const T (&choices)[N])
    {
        return choices[byte() % N];
    }

    // The rest as bytes, and as a text that ends at its first NUL as a C
    // string handed over by a library would.
    std::string rest() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }
    std::string restAsCString() const { return std::string(rest().c_str()); }
    QByteArray restBytes() const { return QByteArray(reinterpret_cast<const char*>(m_data), int(m_size)); }

    // Copies the rest into a fixed-size record: cut to its size, zero-filled
    // behind, as a library hands over a record of its own size.
    void fill(void* record, size_t recordSize) const
    {
        std::memset(record, 0, recordSize);
        std::memcpy(record, m_data, std::min(recordSize, m_size));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// The targets that serve several parsers: the first byte picks one of them,
// which reads the rest.
using Reader = void (*)(Input&);

template <size_t N>
void dispatch(const Reader (&readers)[N], const uint8_t* data, size_t size)
{
    Input input(data, size);
    input.pick(readers)(input);
}

} // namespace fuzz
