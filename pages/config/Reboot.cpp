/*
 * A page widget with one button whose click only emits onReboot. The reboot itself runs in the
 * static rebootDevice, which works from a session copy and picks its road from it. Without the
 * HTTP road, it sends a zeroed remote-test request with command 303. Otherwise, it authenticates a
 * SecuredPost and posts an empty JSON object to the device-reboot path.
 */
#include "Reboot.h"
#include "ui_Reboot.h"

#include <cstring>
#include <memory>

#include "DeviceDefs.h"
#include "HttpClient.h"
#include "KTNet.h"
#include "LanguageTable.h"
#include "PanelSession.h"
#include "SecuredPost.h"
#include "ZNAppSetting.h"

namespace {

constexpr int kRebootCommand = 303;

// The reboot's later report changes nothing: the session reports the restart.
void remoteTestCallback(int, int, void*, void*) {}

} // namespace

Reboot::Reboot(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Reboot)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Reboot"));
    ui->setupUi(this);
    Retranslate();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &Reboot::OnClickReboot);
}

Reboot::~Reboot()
{
    // A page destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    delete ui;
}

void Reboot::Retranslate()
{
    // Retranslate runs from the constructor and on each language or protocol event, so
    // registration happens here. The destructor's unregister undoes it.
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    ui->m_pBtnReboot->setText(GetText(61));
}

int Reboot::validate() const
{
    return 79;
}

void Reboot::OnClickReboot()
{
    emit onReboot();
}

void Reboot::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type == LanguageChanged || type == ProtocolChanged)
        Retranslate();
}

bool Reboot::rebootDevice(const PanelSession& session)
{
    if (!session.httpRoad()) {
        RemoteTestRequest request;
        // Zeroing first leaves every field except command and callback at zero.
        std::memset(&request, 0, sizeof request);
        request.command = kRebootCommand;
        request.callback = &remoteTestCallback;
        // A nonzero return from the network SDK counts as accepted.
        return KTNetRemoteTest(session.connectionHandle, &request) != 0;
    }
    HttpClient client;
    session.configure(&client);
    // Only a "success" answered with HTTP 200 counts.
    SecuredPost reboot(&client, session.apiBase(), session.password);
    return reboot.authenticate() && reboot.post("/API/Maintenance/DeviceReboot/Set", Json::Value(Json::objectValue))
        && reboot.answered();
}
