#include <QtTest>
class TestAutoUpgradePage : public QObject { Q_OBJECT };
QTEST_MAIN(TestAutoUpgradePage)
#include "tst_autoupgradepage.moc"
