#ifndef SHELLTESTENV_H
#define SHELLTESTENV_H

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/TestConfig.h"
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
        TestConfig config;
        config.company = company;
        config.languages = files;
        config.cursel = cursel;
        config.curpro = curpro;
        config.version = QStringLiteral("9.8.7");
        config.defaultPassword = QStringLiteral("secret");
        return config.apply();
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
