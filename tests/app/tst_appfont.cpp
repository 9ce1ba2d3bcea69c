// The application font: Open Sans from the resources in edition 57, Arial in
// every other edition; no hinting. One font object per process, so the
// edition comes from the environment (CTest runs this program per edition).

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include "AppFont.h"
#include "ZNAppSetting.h"

class TestAppFont : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fontOfEdition();

private:
    QTemporaryDir m_appData;
    int m_edition = 57;
};

void TestAppFont::initTestCase()
{
    QVERIFY(m_appData.isValid());
    m_edition = qEnvironmentVariableIsSet("TST_EDITION") ? qEnvironmentVariableIntValue("TST_EDITION") : 57;
    qputenv("APPDATA", QFile::encodeName(m_appData.path()));
    QFile config(ZNAppSetting::ConfigFilePath());
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<Config><Company>" + QByteArray::number(m_edition)
                 + "</Company><L cursel=\"0\"><F name=\"ENU.xml\"/></L></Config>");
    config.close();
    ZNAppSetting::GetInstance()->LoadConfig();
    QCOMPARE(ZNAppSetting::GetInstance()->GetCompany(), m_edition);
}

void TestAppFont::fontOfEdition()
{
    AppFont* appFont = AppFont::GetInstance();
    QCOMPARE(AppFont::GetInstance(), appFont);
    const QFont font = appFont->GetFont();
    QCOMPARE(font.hintingPreference(), QFont::PreferNoHinting);
    QCOMPARE(font.family(), appFont->GetFamily(50));
    QCOMPARE(font.pointSizeF(), QFont().pointSizeF());

    if (m_edition == 57) {
        QCOMPARE(appFont->families.keys(), QList<int>({50, 57, 75}));
        for (int weight : {50, 57, 75})
            QVERIFY2(appFont->GetFamily(weight).startsWith(QStringLiteral("Open Sans")),
                     qPrintable(appFont->GetFamily(weight)));
        // Registered faces are open to the style sheets by family name.
        QVERIFY(QFontDatabase().families().contains(appFont->GetFamily(50)));
    } else {
        QCOMPARE(appFont->families.keys(), QList<int>({50}));
        QCOMPARE(appFont->GetFamily(50), QStringLiteral("Arial"));
    }
    // Arial is a Windows font: where it is missing, the program's Open Sans
    // stands in, not whatever face the system would choose.
    if (!QFontDatabase().families().contains(QStringLiteral("Arial"), Qt::CaseInsensitive))
        QVERIFY2(QFontInfo(QFont(QStringLiteral("Arial"))).family().startsWith(QStringLiteral("Open Sans")),
                 qPrintable(QFontInfo(QFont(QStringLiteral("Arial"))).family()));
}

QTEST_MAIN(TestAppFont)
#include "tst_appfont.moc"
