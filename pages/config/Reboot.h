#ifndef REBOOT_H
#define REBOOT_H

#include <QWidget>

class ZNDevice;
struct PanelSession;

namespace Ui {
class Reboot;
}

// The configuration panel's reboot page: one button that makes the panel run
// its Set sequence, whose apply step reboots the logged-in device over the
// network SDK (remote test 303) or the device API (a reboot request with the
// secondary authentication).
class Reboot : public QWidget
{
    Q_OBJECT
public:
    explicit Reboot(QWidget* parent = nullptr);
    ~Reboot() override;

    void setSession(ZNDevice* session) { m_pSession = session; }
    ZNDevice* session() const { return m_pSession; }

    // Always valid (79): the button has no input.
    int validate() const;
    // Reboots the device of the session copy; true when the device accepted.
    // Runs on the worker pool: it waits for the device's answers.
    static bool rebootDevice(const PanelSession& session);

signals:
    void onReboot();

public slots:
    void OnClickReboot();

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();

    Ui::Reboot* ui;
    ZNDevice* m_pSession = nullptr;
};

#endif // REBOOT_H
