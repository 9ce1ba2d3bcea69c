#ifndef DEVELOPERPAGE_H
#define DEVELOPERPAGE_H

#include "DevicePageFrame.h"

namespace Ui {
class DeveloperPage;
}

// The developer switches page: reads the telnet and log-export switches of
// the checked devices into the table (Query) and writes the switches chosen
// in its two lists (Set). Both go over the device's JSON API, so Set is
// offered only with the SDK wrapper's protocol; a query over the network SDK
// ends "not supported". The page comes back through its poll once no device
// of the action holds a session.
class DeveloperPage : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit DeveloperPage(QWidget* parent = nullptr);
    ~DeveloperPage() override;

    void Retranslate() override;

public slots:
    void OnClickSet();
    void OnClickQuery();

protected:
    void enablePageControls(bool enabled) override;

private:
    // The common start of both actions; false (after a message) when
    // nothing may be queued.
    bool takeDevicesWithLogin();

    Ui::DeveloperPage* ui;
};

#endif // DEVELOPERPAGE_H
