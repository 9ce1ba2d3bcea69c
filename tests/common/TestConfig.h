#ifndef TESTCONFIG_H
#define TESTCONFIG_H

#include <QFile>
#include <QString>
#include <QStringList>

#include "ZNAppSetting.h"

// A config.xml for tests: written to where the settings object reads it
// (APPDATA points at a test's temporary folder) and loaded. The credentials
// are test values, as a config.xml of the edition would carry them.
struct TestConfig
{
    int company = 0;
    int curpro = 0;
    int cursel = 0;
    QStringList languages{QStringLiteral("ENU.xml")};
    QString version = QStringLiteral("1.0.0");
    QString defaultPassword = QStringLiteral("vemol");
    QString presetPassword;
    bool loadLanguage = true;

    // Writes and loads the file; true when the settings took its edition.
    bool apply() const
    {
        QString names;
        for (const QString& file : languages)
            names += QStringLiteral("    <Language name=\"%1\"/>\n").arg(file);
        const QString xml = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Config>\n"
                                "  <Company>%1</Company>\n"
                                "  <Version>%2</Version>\n"
                                "  <Languages cursel=\"%3\">\n%4  </Languages>\n"
                                "  <Protocol curpro=\"%5\"/>\n"
                                "  <DefaultUser>admin</DefaultUser>\n"
                                "  <DefaultPassword>%6</DefaultPassword>\n"
                                "  <PresetPassword>%7</PresetPassword>\n"
                                "</Config>\n")
                                .arg(company)
                                .arg(version)
                                .arg(cursel)
                                .arg(names)
                                .arg(curpro)
                                .arg(defaultPassword, presetPassword);
        QFile file(ZNAppSetting::ConfigFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(xml.toUtf8());
        file.close();
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LoadConfig();
        if (loadLanguage)
            settings->LoadLanguage();
        return settings->GetCompany() == company;
    }
};

#endif // TESTCONFIG_H
