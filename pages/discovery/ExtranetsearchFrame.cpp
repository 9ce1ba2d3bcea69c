#include "ExtranetsearchFrame.h"
#include "ui_ExtranetsearchFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>

#include <atomic>
#include <cstring>
#include <memory>

#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceInfoMng.h"
#include "DeviceRoad.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "KTSDKWrapper.h"
#include "LanSearch.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageExtranet, CustomEventType::SearchFinished, 0, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::ComparedFilterText, DevicePageFrame::HttpsByMark,
};

// Edition 42's point-to-point table has two more columns than the toolbar's
// filter list assumes.
struct FilterRemap {
    int edition;
    int code;
    int mapped;
};
const FilterRemap kFilterRemaps[] = {{42, 4, 5}, {42, 5, 7}};

struct ColumnWidth {
    int column;
    int width;
};
const ColumnWidth kColumnWidths[] = {
    {0, 80}, {2, 90}, {3, 155}, {4, 155}, {5, 155}, {6, 145},
    {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120},
};

constexpr int kHttpsColumn = 2;
constexpr int kAddressLength = 16;
constexpr uint8_t kPointSearchType = 7;
constexpr int kRefreshMs = 1000;

int g_searchTimeLimitMs = 20000;

// The current round of every page, guarded by the settings' closing-flag
// mutex. A round's number is what the libraries hand back as the context,
// so a callback of an earlier round, or of a page that is gone, finds no page.
QHash<quintptr, ExtranetsearchFrame*>& liveRounds()
{
    static QHash<quintptr, ExtranetsearchFrame*> rounds;
    return rounds;
}

std::atomic<quintptr> g_lastRound{0};

// Holds the closing-flag mutex and gives the page of a round while the
// program is not closing.
class RoundAccess
{
public:
    explicit RoundAccess(void* context)
        : m_settings(ZNAppSetting::GetInstance())
        , m_round(reinterpret_cast<quintptr>(context))
    {
        m_settings->LockClosingFlag();
        m_page = m_settings->IsClosing() ? nullptr : liveRounds().value(m_round, nullptr);
    }
    ~RoundAccess() { m_settings->UnlockClosingFlag(); }
    ExtranetsearchFrame* page() const { return m_page; }
    quintptr round() const { return m_round; }

private:
    ZNAppSetting* m_settings;
    quintptr m_round;
    ExtranetsearchFrame* m_page;
};

void forgetRoundsOf(const ExtranetsearchFrame* page)
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    for (auto it = liveRounds().begin(); it != liveRounds().end();)
        it = it.value() == page ? liveRounds().erase(it) : std::next(it);
    settings->UnlockClosingFlag();
}

} // namespace

ExtranetsearchFrame::ExtranetsearchFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::ExtranetsearchFrame)
{
    ui->setupUi(this);
    for (QLineEdit* edit : {ui->m_pEditStaIP, ui->m_pEditEndIP}) {
        edit->clear();
        edit->setMaxLength(kAddressLength);
    }
    setupTable(ui->m_pDeviceTableView, 0, kHttpsColumn);
    for (const ColumnWidth& entry : kColumnWidths)
        ui->m_pDeviceTableView->setColumnWidth(entry.column, entry.width);

    connect(ui->m_pDeviceTableView, &CheckBoxTableView::clicked, this, &ExtranetsearchFrame::onClickTableView);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &ExtranetsearchFrame::SearchExtranetDevice);
    m_refreshTimer.setParent(this);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ExtranetsearchFrame::OnRefreshTimeOut);
    m_searchLimitTimer.setParent(this);
    m_searchLimitTimer.setSingleShot(true);
    connect(&m_searchLimitTimer, &QTimer::timeout, this, &ExtranetsearchFrame::onSearchTimeLimit);
    // A network change of the program moved a device that this list holds
    // too (through the LAN search's row): its row shows the new address.
    connect(DeviceInfoMng::GetInstance(), &DeviceInfoMng::rowsMoved, this, [this](const QList<DeviceInfo*>& rows) {
        for (DeviceInfo* row : rows)
            tableModel()->refreshDevice(row);
    });
    Retranslate();
}

ExtranetsearchFrame::~ExtranetsearchFrame()
{
    // From here on no callback reaches this page.
    forgetRoundsOf(this);
    m_searchLimitTimer.stop();
    // Answers never handed to DeviceInfoMng belong to the page.
    std::lock_guard<std::mutex> lock(pageMutex());
    qDeleteAll(m_results);
    m_results.clear();
    delete ui;
}

void ExtranetsearchFrame::Retranslate()
{
    DevicePageFrame::Retranslate();
    ui->m_pLabelStaIP->setText(ZNAppSetting::GetText(45));
    ui->m_pLabelEndIP->setText(ZNAppSetting::GetText(160));
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(10));
}

void ExtranetsearchFrame::showEvent(QShowEvent* event)
{
    DevicePageFrame::showEvent(event);
    // The widths suit the column set with the https box; in the editions
    // without it a title would be cut.
    fitColumnsToTitles();
}

void ExtranetsearchFrame::setSearchTimeLimit(int ms)
{
    g_searchTimeLimitMs = ms > 0 ? ms : 20000;
}

int ExtranetsearchFrame::searchTimeLimit()
{
    return g_searchTimeLimitMs;
}

bool ExtranetsearchFrame::isSearching() const
{
    std::lock_guard<std::mutex> lock(pageMutex());
    return m_searching;
}

int ExtranetsearchFrame::premapFilterCode(int filterCode) const
{
    const int edition = currentEdition();
    for (const FilterRemap& remap : kFilterRemaps) {
        if (remap.edition == edition && remap.code == filterCode)
            return remap.mapped;
    }
    return filterCode;
}

void ExtranetsearchFrame::enablePageControls(bool enabled)
{
    ui->m_pBtnQuery->setEnabled(enabled);
}

void ExtranetsearchFrame::onClickTableView(const QModelIndex& index)
{
    OnClickTableView(index);
}

void ExtranetsearchFrame::OnRefreshTimeOut()
{
    m_refreshTimer.stop();
}

void ExtranetsearchFrame::SearchExtranetDevice()
{
    const QString startIp = ui->m_pEditStaIP->text();
    const QString stopIp = ui->m_pEditEndIP->text();
    quint32 first = 0, last = 0;
    // A range the libraries cannot search is refused before anything changes,
    // with the two fields as typed.
    const bool addresses = ipv4Value(startIp, &first) && ipv4Value(stopIp, &last);
    if (!addresses || first > last) {
        showWarningText(QStringLiteral("%1\n%2: %3\n%4: %5")
                            .arg(ZNAppSetting::GetText(addresses ? RefusalText::RangeReversed : 104),
                                 ui->m_pLabelStaIP->text(), startIp, ui->m_pLabelEndIP->text(), stopIp));
        return;
    }
    setControlsEnabled(false);

    // Nothing may point at the devices of the previous search when they go.
    tableModel()->clearRows();
    const quintptr round = startRound();
    // The list empties; what the last search heard still counts at the gate.
    DeviceInfoMng::GetInstance()->beginSearch(DeviceInfoMng::PointList);

    void* context = reinterpret_cast<void*>(round);
    int started = 0;
    if (LanSearch::pointSearchUsesNetSdk(currentEdition(), currentProtocol())) {
        KTNetP2PSearchReq request;
        std::memset(&request, 0, sizeof request);
        request.callback = &ExtranetsearchFrame::onSdkSearchResult;
        request.context = context;
        request.type = kPointSearchType;
        toLatin1Buffer(startIp, request.startIp, sizeof request.startIp);
        toLatin1Buffer(stopIp, request.stopIp, sizeof request.stopIp);
        started = KTNetSearchDevPoint2Point(&request);
    } else {
        const QByteArray text = LanSearch::pointSearchRequest(currentEdition(), startIp, stopIp);
        started = kt_search_device(text.constData(), &ExtranetsearchFrame::onExtranetSearchResult, context);
    }
    m_refreshTimer.start(kRefreshMs);
    if (started == 0) {
        // A refused start sends no end call.
        addSearchResult(round, nullptr);
        return;
    }
    m_searchLimitTimer.start(g_searchTimeLimitMs);
}

quintptr ExtranetsearchFrame::startRound()
{
    const quintptr round = ++g_lastRound;
    QList<DeviceInfo*> leftovers;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        leftovers.swap(m_results);
        m_intake.reset();
        m_round = round;
        m_searching = true;
        m_finishQueued = false;
    }
    qDeleteAll(leftovers);
    forgetRoundsOf(this);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    liveRounds().insert(round, this);
    settings->UnlockClosingFlag();
    return round;
}

int ExtranetsearchFrame::onSdkSearchResult(const SearchDevRsp* record, void* context)
{
    if (!context)
        return 0;
    RoundAccess access(context);
    if (access.page())
        access.page()->addSearchResult(access.round(), record);
    return 1;
}

void ExtranetsearchFrame::onExtranetSearchResult(const char* json, void* context)
{
    if (!context)
        return;
    // An answer that is no JSON ends the search, as the end call does.
    SearchDevRsp record;
    const bool isDevice = json && LanSearch::pointReplyToRecord(json, &record);
    RoundAccess access(context);
    if (access.page())
        access.page()->addSearchResult(access.round(), isDevice ? &record : nullptr);
}

void ExtranetsearchFrame::addSearchResult(quintptr round, const SearchDevRsp* record)
{
    if (record) {
        std::unique_ptr<DeviceInfo> device(new DeviceInfo(nullptr));
        device->setSearchRecord(record, false);
        std::lock_guard<std::mutex> lock(pageMutex());
        if (round != m_round)
            return;   // late: deleted by the unique_ptr
        // The gate weighs every answer, also one the limits leave out of the table.
        DeviceInfoMng::GetInstance()->hearAnswer(DeviceInfoMng::PointList, device->ownIdentity());
        if (m_intake.admit(device->record(), nullptr) != SearchIntake::Taken)
            return;   // an exact repeat, no IPv4 address or over a limit: deleted by the unique_ptr
        device->moveToThread(QCoreApplication::instance()->thread());
        m_results.append(device.release());
        return;
    }
    std::lock_guard<std::mutex> lock(pageMutex());
    if (round != m_round || m_finishQueued)
        return;
    m_finishQueued = true;
    QMetaObject::invokeMethod(this, &ExtranetsearchFrame::finishSearch, Qt::QueuedConnection);
}

void ExtranetsearchFrame::onSearchTimeLimit()
{
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (!m_searching || m_finishQueued)
            return;
        m_finishQueued = true;
    }
    finishSearch();
}

void ExtranetsearchFrame::finishSearch()
{
    QList<DeviceInfo*> found;
    QString limited;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (!m_finishQueued)
            return;
        m_finishQueued = false;
        m_searching = false;
        found.swap(m_results);
        limited = m_intake.limitMessage(DeviceInfoMng::GetInstance()->heardTooMuch(DeviceInfoMng::PointList));
    }
    if (!limited.isEmpty())
        qWarning("Point-to-point search: %s", qPrintable(limited.replace(QLatin1Char('\n'), QLatin1Char(' '))));
    m_searchLimitTimer.stop();
    DeviceInfoMng* manager = DeviceInfoMng::GetInstance();
    manager->completeSearch(DeviceInfoMng::PointList);
    // A later end call of the same round adds its answers to those shown.
    const QList<DeviceInfo*> devices = LanSearch::sortedByAddress(manager->extranetDevices() + found);
    manager->setExtranet(devices);
    tableModel()->setDeviceList(devices);
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(CustomEventType::SearchFinished)));
}

void ExtranetsearchFrame::customEvent(QEvent* event)
{
    if (int(event->type()) != CustomEventType::SearchFinished) {
        DevicePageFrame::customEvent(event);
        return;
    }
    // The end of a round that a new search has overtaken opens nothing.
    if (isSearching())
        return;
    finishWork();
    emit searchFinished(tableModel()->rowCount());
}
