// The Qt and standard headers that nearly every test program includes,
// compiled once per build tree and reused by every test program that links
// the widgets (see dct_add_test): parsing them again for each of some hundred
// test programs was a fifth of a sanitizer build. Only system headers go
// here, so that a change of our own headers rebuilds no more than before.
#pragma once

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
