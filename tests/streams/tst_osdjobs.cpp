#include <QtTest>
class TestOsdJobs : public QObject { Q_OBJECT };
QTEST_MAIN(TestOsdJobs)
#include "tst_osdjobs.moc"
