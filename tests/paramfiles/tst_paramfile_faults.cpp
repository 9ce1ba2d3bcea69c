// The fault table of the parameter export or of the parameter import (CTest
// runs the program once per operation: DCT_TEST_VARIANT "export" or
// "import", see tests/common/TestVariant.h): on both roads, devices that refuse the login, close or
// drop connections, answer garbage, answer too late or are gone. Every device
// must end in a final status within the bound, the page and the toolbar must
// be free again, and no session may be left open.

#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include "../common/FaultTable.h"
#include "../common/TestVariant.h"
#include "../pages/PagesTestEnv.h"
#include "ParamFileJobs.h"
#include "ParamFilesTestEnv.h"
#include "WorkThreadPool.h"

namespace {

enum Operation { ExportOperation, ImportOperation };
const QList<QByteArray> kVariants = {"export", "import"};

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
    bool exporting() const { return m_variant.index() == ExportOperation; }

    const TestVariant m_variant{kVariants};
    PagesTestEnv m_env;
    QTemporaryDir m_dir;
};

void TestParamFileFaults::initTestCase()
{
    QVERIFY2(m_variant.isValid(), m_variant.error().constData());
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
    if (!m_variant.isValid())
        return;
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
    const int devicesCount = exporting() ? 1 : 3;   // an export works on one device
    QVERIFY2(fleet.start(fault, devicesCount), qPrintable(fleet.error));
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
        if (exporting()) {
            closer.answerFileDialogs(m_dir.filePath(QStringLiteral("exported.txt")));
            page.OnClickExport();
        } else {
            closer.answerFileDialogs(file);
            page.OnClickImport();
        }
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
