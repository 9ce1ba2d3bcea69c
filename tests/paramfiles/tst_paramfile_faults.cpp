// The fault table of the parameter export (built with PARAM_EXPORT) or of the
// parameter import: on both roads, devices that refuse the login, close or
// drop connections, answer garbage, answer too late or are gone. Every device
// must end in a final status within the bound, the page and the toolbar must
// be free again, and no session may be left open.

#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../pages/PagesTestEnv.h"
#include "ParamFileJobs.h"
#include "ParamFilesTestEnv.h"
#include "WorkThreadPool.h"

namespace {

#ifdef PARAM_EXPORT
const int kDevices = 1;   // an export works on one device
#else
const int kDevices = 3;
#endif

} // namespace

class TestParamFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void faults_data();
    void faults();

private:
    PagesTestEnv m_env;
    QTemporaryDir m_dir;
};

void TestParamFileFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_env.use(0, 1));
    testsupport::initSdks();
    WorkThreadPool::instance();
    // A network SDK export that is never delivered ends within the bound too.
    ParamFileJobs::setExportReplyTimeout(2500);
}

void TestParamFileFaults::cleanupTestCase()
{
    ParamFileJobs::setExportReplyTimeout(0);
    testsupport::stopPoolAndReleaseSdks();
}

void TestParamFileFaults::cleanup()
{
    QVERIFY(faulttable::retireAll());
}

void TestParamFileFaults::faults_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("fault");
    for (int protocol : {1, 0}) {
        for (int fault = 0; fault < faulttable::FaultCount; ++fault) {
            const QByteArray name = QByteArray(protocol ? "network SDK, " : "web API, ") + faulttable::faultName(fault);
            QTest::newRow(name.constData()) << protocol << fault;
        }
    }
}

void TestParamFileFaults::faults()
{
    QFETCH(int, protocol);
    QFETCH(int, fault);
    QVERIFY(m_env.use(0, protocol));
    faulttable::ShortTimeouts timeouts;
    faulttable::FaultFleet fleet;
    QVERIFY2(fleet.start(fault, kDevices), qPrintable(fleet.error));
    const QList<DeviceInfo*> devices = faulttable::publish(fleet.devices);

    ToolBarFrame toolBar(nullptr);
    {
        ImportExportFrame page;
        page.setToolBar(&toolBar);
        page.reloadDeviceList();
        faulttable::checkAllRows(&page);
        const QString file = m_dir.filePath(QStringLiteral("params.txt"));
        QVERIFY(paramtest::writeFile(file, "[DeviceParameters]\r\nDeviceName=Fault\r\n"));
        faulttable::ModalCloser closer;   // answers the file dialogs and any message
#ifdef PARAM_EXPORT
        closer.answerFileDialogs(m_dir.filePath(QStringLiteral("exported.txt")));
        page.OnClickExport();
#else
        closer.answerFileDialogs(file);
        page.OnClickImport();
#endif
        // Logged in is not an end either: the job still has to come.
        const QSet<int> pending{DevStatusWaiting, DevStatusSessionOpen};
        QVERIFY(toolBar.IsLocked());
        QString why;
        QVERIFY2(faulttable::waitSoundEnd(&page, &toolBar, devices, fleet.devices, pending, 60000, &why),
                 qPrintable(why));
        // A device that failed has no success status.
        if (fault != faulttable::MalformedReply && fault != faulttable::NoReply) {
            for (DeviceInfo* device : devices)
                QVERIFY(device->statusOf(StatusImportExport) != 16 && device->statusOf(StatusImportExport) != 18);
        }
    }
}

QTEST_MAIN(TestParamFileFaults)
#include "tst_paramfile_faults.moc"
