#include <QtTest>
class TestAutoUpgradeFaults : public QObject { Q_OBJECT };
QTEST_MAIN(TestAutoUpgradeFaults)
#include "tst_autoupgradefaults.moc"
