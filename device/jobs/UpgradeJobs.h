#ifndef UPGRADEJOBS_H
#define UPGRADEJOBS_H

#include <QByteArray>
#include <QString>

#include <json/value.h>

class DeviceInfo;

// The firmware upgrade jobs: the one-by-one upgrade (operation 1, results as
// event 1001) and the upgrade step of the automatic upgrade (operation 26,
// results as event 1024). Both run on the worker pool and take the road of
// the session the device holds: the network SDK's remote upgrade, or on the
// HTTP road the TransKey query, the upgrade token and an upload thread
// (httpRequest). Neither sets a status or tells a page: every outcome is an
// event to the device, whose handler closes the session on a final code and
// then calls the clean-up here.
class UpgradeJobs
{
public:
    // Operation 1, after the session opened (GUI thread): queues the job so
    // that no device request runs on the GUI thread. False when the pool
    // refused it.
    static bool startUpgrade(DeviceInfo* device);
    // The pool jobs (the argument is the device).
    static void upgradeDevice(void* device);
    static void autoUpgradeDevice(void* device);
    // Clean-up on the final result, after the handler let the session go:
    // stops a network SDK upgrade still held and resets the percentage.
    static void stopUpgrade(DeviceInfo* device);
    static void stopAutoUpgrade(DeviceInfo* device);

    // The first bytes of a firmware file and its size.
    struct FirmwareHead {
        bool opened = false;
        qint64 size = 0;
        QByteArray head;       // at most 1024 bytes
    };
    static FirmwareHead readFirmwareHead(const QString& path);
    // The token reply's data.upgrade_token (empty when absent); false when the
    // reply does not parse or a member on the way has another type.
    static bool readUpgradeToken(const QByteArray& reply, QByteArray* token);
    // The body of the upgrade token request: the file's name and size and its
    // first 1024 bytes as numbers (zeros past the end of a shorter file).
    static Json::Value tokenRequest(const Json::Value& secondaryAuthentication, const QByteArray& fileName,
                                    qint64 fileSize, const QByteArray& head);
    // The network SDK's upgrade type for a device information block of
    // KTNetGetDevInfo: 7 with capability bit 40, else 3 (also when the query
    // was not answered).
    static int upgradeType(const void* deviceInfo1232, bool answered);
    // The send-rate limit of the upload (units of 512 KiB per second).
    static constexpr int kSpeedFactor = 16;
};

#endif // UPGRADEJOBS_H
