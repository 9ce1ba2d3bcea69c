#include "KeyPinStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "ZNAppSetting.h"

namespace {

QMutex gPinMutex;
QString gPinPath;

QString currentPath()
{
    if (!gPinPath.isEmpty())
        return gPinPath;
    return ZNAppSetting::ConfigFolder() + QStringLiteral("/pinned-keys.txt");
}

// One line per device: key, a tab, the pin. Keys are MACs or addresses.
QMap<QByteArray, QByteArray> readPins(const QString& path)
{
    QMap<QByteArray, QByteArray> pins;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pins;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const int tab = line.indexOf('\t');
        if (tab > 0)
            pins.insert(line.left(tab), line.mid(tab + 1));
    }
    return pins;
}

bool writePins(const QString& path, const QMap<QByteArray, QByteArray>& pins)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (auto it = pins.cbegin(); it != pins.cend(); ++it)
        file.write(it.key() + '\t' + it.value() + '\n');
    return file.commit();
}

QByteArray cleanKey(const QByteArray& key)
{
    QByteArray clean;
    for (char c : key) {
        if (c > ' ' && c != '\t' && c < 127)
            clean += c;
    }
    return clean.toLower();
}

} // namespace

QByteArray KeyPinStore::pin(const QByteArray& key)
{
    QMutexLocker lock(&gPinMutex);
    return readPins(currentPath()).value(cleanKey(key));
}

QByteArray KeyPinStore::pinIfUnset(const QByteArray& key, const QByteArray& pin)
{
    const QByteArray k = cleanKey(key);
    if (k.isEmpty() || pin.isEmpty())
        return QByteArray();
    QMutexLocker lock(&gPinMutex);
    const QString path = currentPath();
    QMap<QByteArray, QByteArray> pins = readPins(path);
    const auto it = pins.constFind(k);
    if (it != pins.constEnd())
        return it.value();
    pins.insert(k, pin);
    writePins(path, pins);
    return pin;
}

void KeyPinStore::forget(const QByteArray& key)
{
    QMutexLocker lock(&gPinMutex);
    const QString path = currentPath();
    QMap<QByteArray, QByteArray> pins = readPins(path);
    if (pins.remove(cleanKey(key)))
        writePins(path, pins);
}

QByteArray KeyPinStore::pinOfPemCertificate(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return QByteArray();
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return QByteArray();
    QByteArray result;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    const int length = key ? i2d_PUBKEY(key, nullptr) : 0;
    if (length > 0) {
        QByteArray der(length, '\0');
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        i2d_PUBKEY(key, &out);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (EVP_Digest(der.constData(), size_t(der.size()), digest, &digestLength, EVP_sha256(), nullptr) == 1)
            result = "sha256//" + QByteArray(reinterpret_cast<const char*>(digest), int(digestLength)).toBase64();
    }
    X509_free(cert);
    return result;
}

void KeyPinStore::setFilePath(const QString& path)
{
    QMutexLocker lock(&gPinMutex);
    gPinPath = path;
}

QString KeyPinStore::filePath()
{
    QMutexLocker lock(&gPinMutex);
    return currentPath();
}
