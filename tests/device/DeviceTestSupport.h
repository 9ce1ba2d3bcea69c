// Shared set-up of the device tests: settings in a temporary folder with a
// chosen edition and protocol, a numbered language table ("T<n>"), and a
// page that records what it is told.
#pragma once

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include "DeviceInfo.h"
#include "DevicePage.h"
#include "LanguageTable.h"
#include "ZNAppSetting.h"

namespace testsupport {

// Call before the settings object is first used.
inline void useTemporarySettings(QTemporaryDir& dir)
{
    qputenv("APPDATA", dir.path().toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QFile language(dir.filePath(QStringLiteral("texts.xml")));
    QVERIFY(language.open(QIODevice::WriteOnly));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Strings>\n";
    for (int i = 0; i < 320; ++i)
        xml += "<string>T" + QByteArray::number(i) + "</string>\n";
    xml += "</Strings>\n";
    language.write(xml);
    language.close();
    LanguageTable::Create(language.fileName());
}

// Rewrites config.xml with an edition and a protocol and reloads it.
inline void configure(int edition, int protocol, const QString& presetPassword = QString())
{
    QFile file(ZNAppSetting::ConfigFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n<Company>%1</Company>\n<Version>1</Version>\n"
        "<Languages cursel=\"0\"><Language name=\"ENU.xml\"/></Languages>\n<Protocol curpro=\"%2\"/>\n"
        "<DefaultUser>admin</DefaultUser>\n<DefaultPassword>vemol</DefaultPassword>\n"
        "<PresetPassword>%3</PresetPassword>\n</Config>\n")
                            .arg(edition)
                            .arg(protocol)
                            .arg(presetPassword);
    file.write(xml.toUtf8());
    file.close();
    ZNAppSetting::GetInstance()->LoadConfig();
    QCOMPARE(ZNAppSetting::GetInstance()->GetCompany(), edition);
    QCOMPARE(ZNAppSetting::GetInstance()->GetCurProtocol(), protocol);
}

// A page that records its reports; reports may come from any thread.
class RecordingPage : public DevicePage
{
public:
    explicit RecordingPage(int kind) : m_kind(kind) {}
    int devicePageKind() const override { return m_kind; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override
    {
        QMutexLocker lock(&m_mutex);
        m_reports.append({device, done, false, device ? device->status() : -2});
    }
    void onDeviceTaskDone(DeviceInfo* device, bool wholeRow, bool done) override
    {
        QMutexLocker lock(&m_mutex);
        m_reports.append({device, done, wholeRow, device ? device->status() : -2});
    }
    struct Report {
        DeviceInfo* device;
        bool done;
        bool wholeRow;
        int status;
    };
    QVector<Report> reports() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }
    int doneCount() const
    {
        int n = 0;
        for (const Report& r : reports())
            n += r.done ? 1 : 0;
        return n;
    }
    int count() const { return reports().size(); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_reports.clear();
    }

private:
    int m_kind;
    mutable QMutex m_mutex;
    QVector<Report> m_reports;
};

} // namespace testsupport
