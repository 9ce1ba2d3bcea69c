// Without a fleet started in the process, the stand-ins start the one that DCT_FLEET names
// (else fleet.json beside the program) at their first use.
#include "Fleet.h"
#include "KTNet.h"
#include "KTSDKWrapper.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <fstream>

class SdkDefaultFleetTest : public QObject {
    Q_OBJECT

private slots:
    void startsNamedFleetOnFirstUse();
};

namespace {

struct Count {
    std::atomic<int> results{0};
    std::atomic<int> ends{0};
    static void onJson(const char* json, void* context)
    {
        auto* self = static_cast<Count*>(context);
        if (json)
            ++self->results;
        else
            ++self->ends;
    }
};

} // namespace

void SdkDefaultFleetTest::startsNamedFleetOnFirstUse()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("fleet.json").toStdString();
    std::ofstream(path) << R"({"devices": [{"name": "A"}, {"name": "B", "https": true, "web_port": 443}, {"roads": ["onvif"]}]})";
    ::setenv("DCT_FLEET", path.c_str(), 1);
    QCOMPARE(QString::fromStdString(sim::Fleet::defaultFleetFile()), QString::fromStdString(path));
    QVERIFY(!sim::Fleet::current());

    QVERIFY(KTNetInit());
    const sim::FleetPtr fleet = sim::Fleet::current();
    QVERIFY(fleet);
    QCOMPARE(int(fleet->devices().size()), 3);

    Count count;
    const int handle = kt_start_multi_search(R"({"delay":200,"timeout":3000})", &Count::onJson, &count);
    QVERIFY(handle != 0);
    QTRY_COMPARE_WITH_TIMEOUT(count.ends.load(), 1, 10000);
    QCOMPARE(count.results.load(), 2);   // the ONVIF-only device does not answer the wrapper
    kt_stop_multi_search(handle);

    // The same fleet serves every later use.
    KTNetRelease();
    QVERIFY(KTNetInit());
    QCOMPARE(sim::Fleet::current(), fleet);
    KTNetRelease();
    fleet->stop();
}

QTEST_GUILESS_MAIN(SdkDefaultFleetTest)
#include "tst_sdk_default_fleet.moc"
