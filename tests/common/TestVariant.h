#ifndef TESTVARIANT_H
#define TESTVARIANT_H

// A test program that CTest runs as several entries (one per road, page or
// operation; dct_add_test_variants in cmake/ProjectHelpers.cmake) is built
// once and learns from DCT_TEST_VARIANT which entry it is. The program names
// the values it knows; a missing or unknown value runs nothing: the program's
// initTestCase fails with the values it knows, rather than run some other
// entry's rows under this entry's name. By hand:
//
//   DCT_TEST_VARIANT=sdk QT_QPA_PLATFORM=offscreen bin/tst_passwordfaults
//
//   const TestVariant m_variant{{"api", "sdk"}};
//   void initTestCase() { QVERIFY2(m_variant.isValid(), m_variant.error().constData()); ... }
//   ... m_variant.index() (0 for "api", 1 for "sdk") chooses the road ...

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class TestVariant
{
public:
    explicit TestVariant(const QList<QByteArray>& known)
        : m_known(known),
          m_set(qEnvironmentVariableIsSet(kVariable)),
          m_value(qgetenv(kVariable)),
          m_index(m_set ? known.indexOf(m_value) : -1)
    {
    }

    bool isValid() const { return m_index >= 0; }
    // The position of the value among the known ones; -1 when not valid.
    int index() const { return m_index; }
    QByteArray value() const { return m_value; }

    // Why the program refuses to run, naming the values it knows.
    QByteArray error() const
    {
        QByteArray known;
        for (const QByteArray& name : m_known)
            known += (known.isEmpty() ? "" : ", ") + name;
        const QByteArray what = m_set ? QByteArray(kVariable) + "=\"" + m_value + "\" names no variant of this program"
                                      : QByteArray(kVariable) + " is not set";
        return what + "; it must be one of: " + known + " (CTest sets it for each entry of this program)";
    }

private:
    static constexpr const char* kVariable = "DCT_TEST_VARIANT";

    QList<QByteArray> m_known;
    bool m_set;
    QByteArray m_value;
    int m_index;
};

#endif // TESTVARIANT_H
