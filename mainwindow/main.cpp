#include <QApplication>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <curl/curl.h>

#include "AppFont.h"
#include "DeviceInfoMng.h"
#include "KTNet.h"
#include "KeyPinStore.h"
#include "KTOnvifs.h"
#include "MainFrame.h"
#include "MiniDumper.h"
#include "PoolTask.h"
#include "TestHooks.h"
#include "WorkThreadPool.h"
#include "ZNAppSetting.h"

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    MiniDumper dumper(true, 0);
    if (QTextCodec* utf8 = QTextCodec::codecForName("utf8"))
        QTextCodec::setCodecForLocale(utf8);

    int result = 0;
    {
        QApplication app(argc, argv);

        // A missing resource leaves the application without a style sheet.
        QFile styleFile(QStringLiteral(":/qss/Resource/Vorlan.qss"));
        styleFile.open(QIODevice::ReadOnly);
        QTextStream styleStream(&styleFile);
        app.setStyleSheet(styleStream.readAll());
        styleFile.close();

        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LoadConfig();
        settings->LoadLanguage();

        // Qt's own texts (standard dialogs, context menus) for the language
        // chosen at start-up; a later switch keeps this one.
        QTranslator qtTranslator;
        const QString qtTranslation = settings->GetQtTranslation();
        if (!qtTranslation.isEmpty()
            && qtTranslator.load(qtTranslation, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
            app.installTranslator(&qtTranslator);

        QApplication::setFont(AppFont::GetInstance()->GetFont());

        KTNetInit();
        KTNetSetEncription(1);
        KTOnvifInit();
        settings->SetOnvifQueryEx(false);
        if (KTOnvifSetSearchTimeout(2, 2, 2))
            settings->SetOnvifQueryEx(true);

        // Once for the process, before any thread that could use libcurl.
        curl_global_init(CURL_GLOBAL_ALL);

        WorkThreadPool* pool = WorkThreadPool::instance();
        // The pinned HTTPS keys go into memory on a worker: the GUI thread's
        // reads of them then find them there.
        runPoolTask(&KeyPinStore::preload);

        auto* mainFrame = new MainFrame(nullptr);
        mainFrame->setAttribute(Qt::WA_QuitOnClose);
        mainFrame->setWindowTitle(GetText(0));
        mainFrame->show();

        const int quitAfterMs = platform::testQuitAfterMs();
        if (quitAfterMs >= 0)
            QTimer::singleShot(quitAfterMs, mainFrame, &QWidget::close);

        result = app.exec();

        // No task may still run when the pages, devices and SDKs go.
        pool->shutdown();
        pool->waitForDone();
        delete mainFrame;
        KTNetRelease();
        KTOnvifRelease();
        // No callback can reach a device from here on.
        DeviceInfoMng::GetInstance()->releaseAll();
        curl_global_cleanup();
        settings->FreeLanguageTable();
    }
    return result;
}
