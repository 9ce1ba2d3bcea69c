#include <QApplication>
#include <QTextCodec>
#include <QTimer>
#include <QTranslator>

#include "AppFont.h"
#include "AppStyleSheet.h"
#include "MainFrame.h"
#include "MiniDumper.h"
#include "ProgramServices.h"
#include "TestHooks.h"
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

        ZNAppSetting* settings = ZNAppSetting::GetInstance();
        settings->LoadConfig();
        settings->LoadLanguage();

        // The shared style sheet and the edition's own, before the first
        // widget; a missing resource leaves that part out.
        app.setStyleSheet(AppStyleSheet::ForEdition(settings->GetCompany()));

        // Qt's own texts (standard dialogs, context menus) for the language
        // chosen at start-up; a later switch keeps this one.
        QTranslator qtTranslator;
        const QString qtTranslation = settings->GetQtTranslation();
        if (!qtTranslation.isEmpty()
            && qtTranslator.load(qtTranslation, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
            app.installTranslator(&qtTranslator);

        QApplication::setFont(AppFont::GetInstance()->GetFont());

        startDeviceServices();

        auto* mainFrame = new MainFrame(nullptr);
        mainFrame->setAttribute(Qt::WA_QuitOnClose);
        mainFrame->setWindowTitle(GetText(0));
        mainFrame->show();

        const int quitAfterMs = platform::testQuitAfterMs();
        if (quitAfterMs >= 0)
            QTimer::singleShot(quitAfterMs, mainFrame, &QWidget::close);

        result = app.exec();

        endProgram(mainFrame);
    }
    return result;
}
