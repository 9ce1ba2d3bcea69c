#ifndef SHELLTESTENV_H
#define SHELLTESTENV_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "LanguageTable.h"
#include "ZNAppSetting.h"

// Points APPDATA at a temporary folder and loads a config.xml of the given
// edition from it, with the given language files listed (the shipped ENU.xml
// and CHS.xml exist beside the test; other names give empty texts).
class ShellTestEnv
{
public:
    ShellTestEnv()
    {
        qputenv("APPDATA", m_dir.path().toLocal8Bit());
    }

    bool useEdition(int company, const QStringList& files = {QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")},
                    int cursel = 0, int curpro = 0)
    {
        QString names;
        for (const QString& file : files)
            names += QStringLiteral("    <Language name=\"%1\"/>\n").arg(file);
        const QString xml = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Config>\n"
                                "  <Company>%1</Company>\n"
                                "  <Version>9.8.7</Version>\n"
                                "  <Languages cursel=\"%2\">\n%3  </Languages>\n"
                                "  <Protocol curpro=\"%4\"/>\n"
                                "  <DefaultUser>admin</DefaultUser>\n"
                                "  <DefaultPassword>secret</DefaultPassword>\n"
                                "  <PresetPassword></PresetPassword>\n"
                                "</Config>\n")
                                .arg(company)
                                .arg(cursel)
                                .arg(names)
                                .arg(curpro);
        QFile file(ZNAppSetting::ConfigFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(xml.toUtf8());
        file.close();
        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LoadConfig();
        settings->LoadLanguage();
        return settings->GetCompany() == company;
    }

    // Delivers the broadcasts posted so far.
    static void deliverPosted()
    {
        QCoreApplication::sendPostedEvents();
    }

private:
    QTemporaryDir m_dir;
};

// Counts the broadcast events that reach it.
class BroadcastProbe : public QObject
{
public:
    QList<int> types;

protected:
    void customEvent(QEvent* event) override { types.append(event->type()); }
};

#endif // SHELLTESTENV_H
