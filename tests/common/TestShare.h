#ifndef TESTSHARE_H
#define TESTSHARE_H

// A test program whose functions spend most of their time waiting (for a
// device's restart, for the automatic upgrade's timers) runs as several CTest
// entries side by side, each with a share of its test functions
// (dct_add_test's SHARES in cmake/ProjectHelpers.cmake). DCT_TEST_SHARE="k/n"
// runs the functions whose place among the test functions, in the order the
// class declares them, leaves k over n; initTestCase and cleanupTestCase run
// in every share. Unset, or with a test function named on the command line,
// the program runs as QTEST_MAIN would run it. A value that does not read as
// a share runs nothing and fails. By hand:
//
//   DCT_TEST_SHARE=1/3 QT_QPA_PLATFORM=offscreen bin/tst_autoupgradechain
//
// In place of QTEST_MAIN(TestClass): DCT_TEST_MAIN_SHARED(TestClass).

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace testshare {

// The test functions of object, as QtTest finds them: its own private slots
// without arguments, less the fixtures and the data functions.
inline QList<QByteArray> testFunctions(const QObject* object)
{
    static const QList<QByteArray> kFixtures = {"initTestCase", "cleanupTestCase", "init", "cleanup"};
    const QMetaObject* meta = object->metaObject();
    QList<QByteArray> names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0)
            continue;
        const QByteArray name = method.name();
        if (!kFixtures.contains(name) && !name.endsWith("_data"))
            names.append(name);
    }
    return names;
}

// Runs object's share of its test functions (see above).
inline int exec(QObject* object, int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DCT_TEST_SHARE"))
        return QTest::qExec(object, argc, argv);
    const QByteArray value = qgetenv("DCT_TEST_SHARE");
    const QList<QByteArray> parts = value.split('/');
    bool indexOk = false;
    bool countOk = false;
    const int index = parts.size() == 2 ? parts.at(0).toInt(&indexOk) : -1;
    const int count = parts.size() == 2 ? parts.at(1).toInt(&countOk) : 0;
    if (!indexOk || !countOk || count < 1 || index < 0 || index >= count) {
        std::fprintf(stderr, "DCT_TEST_SHARE=\"%s\" is not a share: it reads k/n, 0 <= k < n (CTest sets it)\n",
                     value.constData());
        return 1;
    }
    const QList<QByteArray> functions = testFunctions(object);
    std::vector<QByteArray> arguments(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        // A function named by hand (NAME or NAME:row) runs as asked.
        const QByteArray argument(argv[i]);
        if (functions.contains(argument.left(argument.indexOf(':'))))
            return QTest::qExec(object, argc, argv);
    }
    for (int i = index; i < functions.size(); i += count)
        arguments.push_back(functions.at(i));
    if (int(arguments.size()) == argc) {
        // Without a name QtTest would run every function.
        std::fprintf(stderr, "DCT_TEST_SHARE=\"%s\": this program has only %d test functions\n", value.constData(),
                     int(functions.size()));
        return 1;
    }
    std::vector<char*> pointers;
    for (QByteArray& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return QTest::qExec(object, int(arguments.size()), pointers.data());
}

} // namespace testshare

// QTEST_MAIN for a program that CTest runs in shares (a widgets test).
#define DCT_TEST_MAIN_SHARED(TestObject) \
    int main(int argc, char* argv[]) \
    { \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return testshare::exec(&tc, argc, argv); \
    }

#endif // TESTSHARE_H
