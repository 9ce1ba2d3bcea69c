#include "SearchFrame.h"
#include "ui_SearchFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "AddressPlan.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceColumns.h"
#include "DeviceInfoMng.h"
#include "Ipv4.h"
#include "KTNet.h"
#include "KTOnvifs.h"
#include "KTSDKWrapper.h"
#include "TableViewSortProxy.h"
#include "TextRoom.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"

namespace {

const DevicePageFrame::Traits kTraits = {
    PageKind::PageSearch, CustomEventType::SearchTasksDone, 0, false, true,
    DevicePageFrame::RemappedFilterColumn, DevicePageFrame::ComparedFilterText, DevicePageFrame::HttpsByMark,
};

int g_searchTimeLimitMs = 10000;

// The search pages alive, guarded by the settings' closing-flag mutex: a
// search callback that comes late (the network SDK's search cannot be
// stopped) reaches only a page that is still there.
QSet<const void*>& livePages()
{
    static QSet<const void*> pages;
    return pages;
}

// Takes the closing-flag mutex and tells whether the page may be used.
class PageAccess
{
public:
    explicit PageAccess(void* context)
        : m_settings(ZNAppSetting::GetInstance())
    {
        m_settings->LockClosingFlag();
        m_page = (!m_settings->IsClosing() && livePages().contains(context))
            ? static_cast<SearchFrame*>(context) : nullptr;
    }
    ~PageAccess() { m_settings->UnlockClosingFlag(); }
    SearchFrame* page() const { return m_page; }

private:
    ZNAppSetting* m_settings;
    SearchFrame* m_page;
};

struct ColumnWidth {
    int editions[2];   // {0, 0}: every edition
    int column;
    int width;
};

// Column widths of the normal table, applied in order (later rows win).
const ColumnWidth kNormalWidths[] = {
    {{0, 0}, 0, 80}, {{0, 0}, 2, 100}, {{20, 42}, 2, 70}, {{0, 0}, 3, 135},
    {{0, 0}, 4, 130}, {{40, 0}, 4, 300}, {{0, 0}, 5, 125}, {{45, 0}, 5, 165},
    {{0, 0}, 6, 145}, {{0, 0}, 7, 120}, {{0, 0}, 8, 120}, {{45, 0}, 8, 140},
    {{0, 0}, 9, 120}, {{0, 0}, 10, 120}, {{0, 0}, 11, 120},
    {{34, 53}, 1, 160}, {{34, 53}, 2, 220}, {{34, 53}, 3, 110}, {{34, 53}, 4, 90},
    {{34, 53}, 5, 90}, {{34, 53}, 12, 120}, {{34, 53}, 13, 80},
    {{41, 0}, 13, 80}, {{45, 0}, 12, 180},
    {{51, 0}, 11, 200}, {{51, 0}, 12, 130}, {{51, 0}, 13, 180},
};

const ColumnWidth kOnvifWidths[] = {
    {{0, 0}, 0, 80}, {{0, 0}, 2, 135}, {{0, 0}, 5, 125}, {{0, 0}, 6, 145},
    {{0, 0}, 7, 120}, {{0, 0}, 8, 120}, {{0, 0}, 9, 120}, {{0, 0}, 10, 120},
    {{0, 0}, 11, 120}, {{34, 53}, 2, 820},
};

// Editions 20 and 42 widen three columns for their third language.
const int kWideLanguageEditions[] = {20, 42};
const int kWideLanguageColumns[] = {7, 8, 12};

// An edition list of {0, 0} stands for every edition; a 0 in the second
// place only fills the list.
bool editionListed(const int (&editions)[2], int edition)
{
    if (editions[0] == 0)
        return true;
    return editions[0] == edition || (editions[1] != 0 && editions[1] == edition);
}

bool widthApplies(const ColumnWidth& entry, int edition)
{
    return editionListed(entry.editions, edition);
}

struct HiddenColumns {
    int editions[2];   // {0, 0}: every other edition
    QVector<int> columns;
};

// Columns of the ONVIF table that its records leave empty.
const HiddenColumns kOnvifHidden[] = {
    {{20, 42}, {2, 3, 5, 7, 8, 9, 10, 12, 13}},
    {{34, 53}, {3, 8, 9, 10, 11, 12, 13}},
    {{38, 0}, {2, 7, 8, 9, 10, 11, 12, 13}},
    {{0, 0}, {2, 4, 6, 7, 8, 9, 11, 12}},
};

// The edit group's look per edition.
struct EditGroupLook {
    int edition;
    int labelColour[3];      // {-1}: the style sheet's
    bool titlesColoured;     // the group titles take the label colour too
    int groupMinHeight;      // 0: none
    const char* labelStyle;  // a style of the labels (the DNS labels too), or null
    bool styleSheetNames;    // the edits and the mode list take the style sheet's filter names
};

const EditGroupLook kEditGroupLooks[] = {
    {54, {240, 240, 240}, false, 0, nullptr, true},
    {57, {118, 118, 118}, true, 0, nullptr, false},
    {58, {222, 31, 38}, true, 0, nullptr, false},
    {59, {200, 84, 18}, true, 0, nullptr, false},
    {6, {-1}, false, 85, nullptr, false},
    {34, {-1}, false, 85, nullptr, false},
    {53, {-1}, false, 85, nullptr, false},
    {40, {-1}, false, 0, "QLabel{ font: bold;}", false},
};

// Editions whose search table has the https box column.
const int kHttpsColumnEditions[] = {20, 42};

template <std::size_t N>
bool listed(const int (&list)[N], int value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

int currentEdition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// The edit group's port, mask and mode fields are this wide (edition 31
// lays them out freely).
constexpr int kFieldWidth = 100;

} // namespace

SearchFrame::SearchFrame(QWidget* parent)
    : DevicePageFrame(kTraits, parent)
    , ui(new Ui::SearchFrame)
{
    ui->setupUi(this);
    const int edition = currentEdition();

    presetLoginEdits(ui->m_pEditUserName, ui->m_pEditPassword);
    if (edition != 31) {
        for (QWidget* w : {static_cast<QWidget*>(ui->m_pEditPort), static_cast<QWidget*>(ui->m_pEditWebPort),
                           static_cast<QWidget*>(ui->m_pEditNetMask), static_cast<QWidget*>(ui->m_pComNetMode)})
            w->setFixedWidth(kFieldWidth);
        // The widest mask must show whole in the program's font.
        ui->m_pEditNetMask->ensurePolished();
        const int maskWidth = ui->m_pEditNetMask->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255"));
        ui->m_pEditNetMask->setFixedWidth(qMax(kFieldWidth, maskWidth + 16));
    }
    ui->m_pBtnActivate->setEnabled(false);
    ui->m_pBtnActivate->hide();
    ui->m_pBtnQuery->hide();

    m_pNormalModel = setupTable(ui->m_pNormalView, 0, listed(kHttpsColumnEditions, edition) ? 2 : -1);
    m_pOnvifModel = setupTable(ui->m_pOnvifView, -1);
    m_pCurView = ui->m_pNormalView;
    setCurrentTable(ui->m_pNormalView, m_pNormalModel);
    ui->stackedWidget->setCurrentIndex(0);
    applyColumnWidths();

    for (CheckBoxTableView* view : {ui->m_pNormalView, ui->m_pOnvifView}) {
        connect(view, &CheckBoxTableView::clicked, this, &SearchFrame::onClickTableView);
        connect(view, &CheckBoxTableView::headCheckChanged, this, &SearchFrame::onHeadCheckChanged);
        connect(view, &CheckBoxTableView::doubleClicked, this, &SearchFrame::OnDoubleClickTableView);
    }
    connect(ui->m_pBtnModify, &QPushButton::clicked, this, &SearchFrame::OnBtnModifyClicked);
    // A network change of the program moved a device that this list holds
    // too (through the other list's row): its row shows the new address.
    connect(DeviceInfoMng::GetInstance(), &DeviceInfoMng::rowsMoved, this, [this](const QList<DeviceInfo*>& rows) {
        for (DeviceInfo* row : rows) {
            m_pNormalModel->refreshDevice(row);
            m_pOnvifModel->refreshDevice(row);
        }
    });
    connect(ui->m_pComNetMode, QOverload<int>::of(&QComboBox::currentIndexChanged),
            this, &SearchFrame::OnNetModeChanged);

    m_refreshTimer.setParent(this);
    m_refreshTimer.setSingleShot(false);
    connect(&m_refreshTimer, &QTimer::timeout, this, &SearchFrame::OnRefreshTimeOut);
    m_searchLimitTimer.setParent(this);
    m_searchLimitTimer.setSingleShot(true);
    connect(&m_searchLimitTimer, &QTimer::timeout, this, &SearchFrame::onSearchTimeLimit);

    Retranslate();

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    livePages().insert(this);
    settings->UnlockClosingFlag();
}

SearchFrame::~SearchFrame()
{
    // Reports use the page's own parts: none may reach it from here on.
    stopWatching();
    // From here on no search callback reaches this page.
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LockClosingFlag();
    livePages().remove(this);
    settings->UnlockClosingFlag();

    stopSdkSearches();
    m_searchLimitTimer.stop();
    // Devices of an unfinished search were never handed to DeviceInfoMng.
    for (const FoundRow& row : m_results)
        delete row.device;
    m_results.clear();
    delete ui;
}

CheckBoxTableView* SearchFrame::normalView() const
{
    return ui->m_pNormalView;
}

CheckBoxTableView* SearchFrame::onvifView() const
{
    return ui->m_pOnvifView;
}

void SearchFrame::applyColumnWidths()
{
    const int edition = currentEdition();
    for (const ColumnWidth& entry : kNormalWidths) {
        if (widthApplies(entry, edition))
            ui->m_pNormalView->setColumnWidth(entry.column, entry.width);
    }
    if (listed(kWideLanguageEditions, edition)) {
        const int width = ZNAppSetting::GetInstance()->GetCurLanguage() == 2 ? 155 : 120;
        for (int column : kWideLanguageColumns)
            ui->m_pNormalView->setColumnWidth(column, width);
    }
    for (const ColumnWidth& entry : kOnvifWidths) {
        if (widthApplies(entry, edition))
            ui->m_pOnvifView->setColumnWidth(entry.column, entry.width);
    }
}

void SearchFrame::Retranslate()
{
    DevicePageFrame::Retranslate();
    const int edition = currentEdition();
    // New words end a batch: the group hides, and the rows checked next
    // start afresh as a first check does, so that nothing typed for the
    // earlier rows goes to them unseen.
    m_bBatch = false;
    ui->m_pLableIP->setText(ZNAppSetting::GetText(32));
    ui->m_pLabelMediaPort->setText(ZNAppSetting::GetText(33));
    ui->m_pLabelGateway->setText(ZNAppSetting::GetText(38));
    ui->m_pLabelNetMask->setText(ZNAppSetting::GetText(37));
    ui->m_pLabelUserName->setText(edition == 40 ? QStringLiteral("User Name") : ZNAppSetting::GetText(12));
    ui->m_pLabelPassword->setText(ZNAppSetting::GetText(13));
    ui->m_pLabelWebPort->setText(ZNAppSetting::GetText(42));
    ui->m_pLabelNetWorkMode->setText(ZNAppSetting::GetText(54));
    ui->m_pBtnModify->setText(ZNAppSetting::GetText(59));
    ui->m_pBtnQuery->setText(ZNAppSetting::GetText(139));
    // The modes get new names; the one chosen stays chosen. Only the first
    // build takes the edition's default.
    const QVariant chosenMode = ui->m_pComNetMode->currentData();
    {
        const QSignalBlocker blocker(ui->m_pComNetMode);
        ui->m_pComNetMode->clear();
        ui->m_pComNetMode->addItem(ZNAppSetting::GetText(56), 0);
        ui->m_pComNetMode->addItem(ZNAppSetting::GetText(58), 2);
        ui->m_pComNetMode->setCurrentIndex(chosenMode.isValid() ? ui->m_pComNetMode->findData(chosenMode) : -1);
    }
    if (ui->m_pComNetMode->currentIndex() < 0)
        ui->m_pComNetMode->setCurrentIndex(edition == 33 ? 1 : 0);
    ui->m_pGroupUserInfo->setTitle(ZNAppSetting::GetText(46));
    ui->m_pGroupDevInfo->setTitle(ZNAppSetting::GetText(47));

    const bool dns = (edition == 31);
    for (QWidget* w : {static_cast<QWidget*>(ui->m_pLabelDNS1), static_cast<QWidget*>(ui->m_pEditDNS1),
                       static_cast<QWidget*>(ui->m_pLabelDNS2), static_cast<QWidget*>(ui->m_pEditDNS2)})
        w->setVisible(dns);
    const bool mediaPort = (edition != 43 && edition != 44);
    ui->m_pLabelMediaPort->setEnabled(mediaPort);
    ui->m_pLabelMediaPort->setVisible(mediaPort);
    ui->m_pEditPort->setEnabled(mediaPort);
    ui->m_pEditPort->setVisible(mediaPort);
    applyEditGroupLook();
    // The mode list holds its longest mode beside the arrow, in the look the
    // edition's style sheet gives it: a language with longer names gets a
    // wider list.
    const int modeWidth = qMax(TextRoom::listWidthForItems(ui->m_pComNetMode), TextRoom::neededWidth(ui->m_pComNetMode));
    if (edition != 31)
        ui->m_pComNetMode->setFixedWidth(qMax(kFieldWidth, modeWidth));
    else
        ui->m_pComNetMode->setMinimumWidth(modeWidth);
    // A language whose column titles are longer than the widths gets wider
    // columns rather than cut titles.
    for (QTableView* view : {static_cast<QTableView*>(ui->m_pNormalView), static_cast<QTableView*>(ui->m_pOnvifView)})
        fitColumnsToTitles(view);

    showEditGroup(false);
}

void SearchFrame::applyEditGroupLook()
{
    const int edition = currentEdition();
    const auto look = std::find_if(std::begin(kEditGroupLooks), std::end(kEditGroupLooks),
                                   [edition](const EditGroupLook& l) { return l.edition == edition; });
    if (look == std::end(kEditGroupLooks))
        return;
    const QList<QLabel*> labels = {ui->m_pLabelUserName, ui->m_pLabelPassword, ui->m_pLableIP,
                                   ui->m_pLabelMediaPort, ui->m_pLabelWebPort, ui->m_pLabelGateway,
                                   ui->m_pLabelNetMask, ui->m_pLabelNetWorkMode};
    const QList<QGroupBox*> groups = {ui->m_pGroupUserInfo, ui->m_pGroupDevInfo};
    if (look->labelColour[0] >= 0) {
        const QString colour = QStringLiteral("rgb(%1, %2, %3)")
                                   .arg(look->labelColour[0])
                                   .arg(look->labelColour[1])
                                   .arg(look->labelColour[2]);
        for (QLabel* label : labels)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        if (look->titlesColoured) {
            for (QGroupBox* group : groups)
                group->setStyleSheet(QStringLiteral("QGroupBox { color: %1; }").arg(colour));
        }
    }
    if (look->labelStyle) {
        for (QLabel* label : labels + QList<QLabel*>{ui->m_pLabelDNS1, ui->m_pLabelDNS2})
            label->setStyleSheet(QString::fromLatin1(look->labelStyle));
    }
    if (look->groupMinHeight > 0) {
        for (QGroupBox* group : groups)
            group->setMinimumHeight(look->groupMinHeight);
    }
    if (look->styleSheetNames) {
        for (QGroupBox* group : groups)
            group->setObjectName(QStringLiteral("GroupInfo"));
        ui->m_pComNetMode->setObjectName(QStringLiteral("FilterCombo"));
        const QList<QLineEdit*> edits = {ui->m_pEditIP, ui->m_pEditPort, ui->m_pEditWebPort, ui->m_pEditNetMask,
                                         ui->m_pEditGateway, ui->m_pEditUserName, ui->m_pEditPassword};
        for (QLineEdit* edit : edits)
            edit->setObjectName(QStringLiteral("FilterEdit"));
        // The style sheet picks the names up on the next polish.
        for (QWidget* w : ui->SearchFrameBottom->findChildren<QWidget*>()) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
}

void SearchFrame::showEditGroup(bool show)
{
    if (show == m_bEditGroupShown)
        return;
    m_bEditGroupShown = show;
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    if (show) {
        ui->m_pHBoxLayout->addWidget(ui->SearchFrameBottom);
        ui->SearchFrameBottom->show();
        const bool mediaPort = mediaPortShown();
        ui->m_pLabelMediaPort->setEnabled(mediaPort);
        ui->m_pLabelMediaPort->setVisible(mediaPort);
        // Not while a change runs: the edits are locked then.
        ui->m_pEditPort->setEnabled(mediaPort && ui->m_pBtnModify->isEnabled());
        ui->m_pEditPort->setVisible(mediaPort);
    } else {
        ui->m_pHBoxLayout->removeWidget(ui->SearchFrameBottom);
        ui->SearchFrameBottom->hide();
    }
}

void SearchFrame::setEditEnabled(bool enabled)
{
    setControlsEnabled(enabled);
}

void SearchFrame::enablePageControls(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->m_pEditGateway), static_cast<QWidget*>(ui->m_pEditIP),
                       static_cast<QWidget*>(ui->m_pEditNetMask), static_cast<QWidget*>(ui->m_pEditWebPort),
                       static_cast<QWidget*>(ui->m_pBtnModify), static_cast<QWidget*>(ui->m_pBtnQuery)})
        w->setEnabled(enabled);
    ui->m_pEditPort->setEnabled(enabled && mediaPortShown());
    if (!enabled)
        return;
    if (m_bBatch) {
        // A batch keeps what the user chose for it: the current row's values
        // are one device's, and the current row need not even be checked.
        OnNetModeChanged(ui->m_pComNetMode->currentIndex());
        return;
    }
    // Back from a change: the edits show the current device as it is now.
    if (const DeviceInfo* device = currentDevice()) {
        fillEditGroup(device, false);
        if (device->record().nNetMode == 0) {
            for (QWidget* w : {static_cast<QWidget*>(ui->m_pEditIP), static_cast<QWidget*>(ui->m_pEditGateway),
                               static_cast<QWidget*>(ui->m_pEditNetMask)})
                w->setEnabled(false);
        }
    }
}

void SearchFrame::setPageFrames(QWidget* upgrade, QWidget* deviceInfo, QWidget* importExport,
                                QWidget* password, QWidget* excel, QWidget* stream, QWidget* osd,
                                QWidget* recovery, QWidget* initial, QWidget* reboot, QWidget* rename,
                                QWidget* developer, QWidget* autoUpgrade)
{
    m_pages.clear();
    for (QWidget* page : {upgrade, deviceInfo, importExport, password, excel, stream, osd,
                          recovery, initial, reboot, rename, developer, autoUpgrade})
        m_pages.append(QPointer<QWidget>(page));
}

bool SearchFrame::isSearching() const
{
    std::lock_guard<std::mutex> lock(pageMutex());
    return m_searchState != SearchIdle;
}

void SearchFrame::setSearchTimeLimit(int ms)
{
    g_searchTimeLimitMs = ms;
}

int SearchFrame::searchTimeLimit()
{
    return g_searchTimeLimitMs;
}

void SearchFrame::stopSdkSearches()
{
    if (m_onvifHandle != 0) {
        KTOnvifSearchDevStop(&m_onvifHandle);
        m_onvifHandle = 0;
    }
    for (int& handle : m_multiHandles) {
        if (handle != 0) {
            kt_stop_multi_search(handle);
            handle = 0;
        }
    }
}

void SearchFrame::startSearch()
{
    if (m_pToolBar && m_pToolBar->IsLocked())
        return;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchIdle)
            return;
    }
    if (m_pToolBar)
        m_pToolBar->SetToolBarEnabled(false, &m_searchLock);

    // Nothing may point at the devices of the previous search when they go.
    m_pNormalModel->clearRows();
    m_pOnvifModel->clearRows();
    for (const QPointer<QWidget>& page : qAsConst(m_pages)) {
        if (auto* frame = qobject_cast<DevicePageFrame*>(page.data()))
            frame->dropDeviceRows();
    }
    std::vector<FoundRow> leftovers;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        leftovers.swap(m_results);
        m_resultsSorted = false;
        m_intake.reset();
        m_limitMessage.clear();
    }
    for (const FoundRow& row : leftovers)
        delete row.device;
    // The list empties; what the last search heard still counts at the gate.
    DeviceInfoMng::GetInstance()->beginSearch(DeviceInfoMng::LanList);
    showEditGroup(false);
    // The batch's rows are gone; a check in the new list is a first check.
    m_bBatch = false;
    ui->m_pLableIP->setText(ZNAppSetting::GetText(32));

    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    const int edition = settings->GetCompany();
    const int protocol = settings->GetCurProtocol();
    const bool onvif = m_pToolBar && m_pToolBar->IsOnvifSearchMode();
    const LanSearch::Method method = LanSearch::methodFor(edition, protocol, onvif);
    m_lastMethod = method;
    m_bSearchOnvif.store(onvif);
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        m_searchState = SearchRunning;
        m_bEndMarkerSeen = false;
        m_searchProtocol = protocol;
        m_searchEdition = edition;
        m_searchMethod = method;
    }

    int started = 0;
    bool finishNow = false;
    KTNetSearchReq request;
    std::memset(&request, 0, sizeof request);
    request.callback = &SearchFrame::onSdkSearchResult;
    request.context = this;
    request.protocolType = LanSearch::protocolTypeFor(edition);

    switch (method) {
    case LanSearch::MultiSearch: {
        for (int& handle : m_multiHandles) {
            if (handle != 0) {
                kt_stop_multi_search(handle);
                handle = 0;
            }
        }
        const QList<QByteArray> requests = LanSearch::multiSearchRequests(edition);
        for (int i = 0; i < requests.size() && i < 2; ++i) {
            m_multiHandles[i] = kt_start_multi_search(requests.at(i).constData(),
                                                      &SearchFrame::onMultiSearchResult, this);
            if (m_multiHandles[i] != 0)
                ++started;
        }
        if (requests.size() == 2 && started == 1) {
            // Only one of the two searches runs: one end marker finishes.
            std::lock_guard<std::mutex> lock(pageMutex());
            if (m_searchState == SearchRunning && m_bEndMarkerSeen) {
                m_searchState = SearchFinishing;
                finishNow = true;
            } else {
                m_bEndMarkerSeen = true;
            }
        }
        break;
    }
    case LanSearch::OnvifSearch:
        if (m_onvifHandle != 0) {
            KTOnvifSearchDevStop(&m_onvifHandle);
            m_onvifHandle = 0;
        }
        m_onvifHandle = KTOnvifSearchDevStart(&request);
        if (m_onvifHandle != 0)
            ++started;
        break;
    case LanSearch::NetSdkSearch:
        // A refused start sends no end marker.
        if (KTNetSearchDev(&request) != 0)
            ++started;
        break;
    }

    m_refreshTimer.start(1000);
    if (started == 0) {
        // Nothing runs, so no end marker will come.
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState == SearchRunning) {
            m_searchState = SearchFinishing;
            finishNow = true;
        }
    }
    if (finishNow)
        finishSearch();
    else
        m_searchLimitTimer.start(g_searchTimeLimitMs);
}

void SearchFrame::onMultiSearchResult(const char* json, void* context)
{
    if (!context)
        return;
    SearchDevRsp record;
    const bool isDevice = json && LanSearch::replyToRecord(json, &record);
    // An unreadable reply is skipped: it is neither a device nor the end.
    if (json && !isDevice)
        return;
    PageAccess access(context);
    if (access.page())
        access.page()->addResult(isDevice ? &record : nullptr, false);
}

int SearchFrame::onSdkSearchResult(const SearchDevRsp* record, void* context)
{
    if (!context)
        return 0;
    PageAccess access(context);
    if (access.page())
        access.page()->addResult(record, true);
    return 1;
}

void SearchFrame::addSearchResult(const SearchDevRsp* record)
{
    addResult(record, false);
}

void SearchFrame::addResult(const SearchDevRsp* record, bool fromSdkCallback)
{
    if (record) {
        std::unique_ptr<DeviceInfo> device(new DeviceInfo(nullptr));
        device->setSearchRecord(record, m_bSearchOnvif.load());
        std::lock_guard<std::mutex> lock(pageMutex());
        quint32 address = 0;
        if (m_searchState != SearchRunning)
            return;   // late: deleted by the unique_ptr
        // The gate weighs every answer, also one the limits leave out of the table.
        DeviceInfoMng::GetInstance()->hearAnswer(DeviceInfoMng::LanList, device->ownIdentity());
        if (m_intake.admit(device->record(), &address) != SearchIntake::Taken)
            return;   // duplicate, no IPv4 address or over a limit: deleted by the unique_ptr
        device->moveToThread(QCoreApplication::instance()->thread());
        m_results.push_back({address, device.release()});
        return;
    }

    std::lock_guard<std::mutex> lock(pageMutex());
    if (fromSdkCallback && m_staleNetSdkEnds > 0) {
        // The end of a network SDK search that was given up earlier.
        --m_staleNetSdkEnds;
        return;
    }
    if (m_searchState != SearchRunning)
        return;
    if (m_searchEdition == 42 && !m_bEndMarkerSeen && m_searchProtocol != 1 && !m_bSearchOnvif.load()) {
        m_bEndMarkerSeen = true;   // the other of the two multi-searches is still running
        return;
    }
    m_bEndMarkerSeen = false;
    m_searchState = SearchFinishing;
    m_lastEndMarkerNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    // Sorted here, not on the GUI thread; no result is taken any more.
    closeResults();
    QMetaObject::invokeMethod(this, &SearchFrame::finishSearch, Qt::QueuedConnection);
}

void SearchFrame::closeResults()
{
    if (m_resultsSorted)
        return;
    m_limitMessage = m_intake.limitMessage(DeviceInfoMng::GetInstance()->heardTooMuch(DeviceInfoMng::LanList));
    m_intake.reset();
    // By address value; answers from one address keep their arrival order.
    std::stable_sort(m_results.begin(), m_results.end(),
                     [](const FoundRow& a, const FoundRow& b) { return a.address < b.address; });
    m_resultsSorted = true;
}

bool SearchFrame::lessByIpv4(const DeviceInfo* a, const DeviceInfo* b)
{
    return TableViewSortProxy::compareValues(a->ipText(), b->ipText()) < 0;
}

void SearchFrame::onSearchTimeLimit()
{
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchRunning)
            return;
    }
    // Stopped searches call back no more; the network SDK's cannot be
    // stopped, so its end marker may still come and is then ignored.
    stopSdkSearches();
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchRunning)
            return;
        if (m_searchMethod == LanSearch::NetSdkSearch)
            ++m_staleNetSdkEnds;
        m_searchState = SearchFinishing;
    }
    finishSearch();
}

void SearchFrame::finishSearch()
{
    QList<DeviceInfo*> devices;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchFinishing)
            return;
        closeResults();   // already done when an end marker finished the search
        devices.reserve(int(m_results.size()));
        for (const FoundRow& row : m_results)
            devices.append(row.device);
        m_results.clear();
        m_resultsSorted = false;
        m_searchState = SearchHandingOver;
    }
    m_searchLimitTimer.stop();
    // From here on DeviceInfoMng owns the devices; the table and the other
    // pages take them in steps, each its own turn of the event loop.
    DeviceInfoMng::GetInstance()->completeSearch(DeviceInfoMng::LanList);
    DeviceInfoMng::GetInstance()->setSearched(devices);
    m_handOver = devices;
    m_handOverNext = 0;
    m_handOverModel = (m_pCurView == ui->m_pOnvifView) ? m_pOnvifModel : m_pNormalModel;
    handOverStep();
}

void SearchFrame::handOverStep()
{
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchHandingOver)
            return;
    }
    const int rows = m_handOver.size();
    if (m_handOverNext < rows) {
        const int count = qMin(HandOverBatch, rows - m_handOverNext);
        m_handOverModel->appendDevices(m_handOver.mid(m_handOverNext, count));
        m_handOverNext += count;
    } else if (m_handOverNext - rows < m_pages.size()) {
        // Every page starts the new list with its statuses reset: once for all.
        if (m_handOverNext == rows)
            DeviceInfoMng::GetInstance()->resetAllStatus();
        if (auto* frame = qobject_cast<DevicePageFrame*>(m_pages.at(m_handOverNext - rows).data()))
            frame->takeSearchList();
        ++m_handOverNext;
    } else {
        m_handOver.clear();
        m_handOverModel = nullptr;
        {
            // Still searching until the end event has released the toolbar.
            std::lock_guard<std::mutex> lock(pageMutex());
            m_searchState = SearchEnding;
        }
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(CustomEventType::SearchFinished)));
        return;
    }
    QMetaObject::invokeMethod(this, &SearchFrame::handOverStep, Qt::QueuedConnection);
}

void SearchFrame::handleSearchFinished()
{
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        if (m_searchState != SearchEnding)
            return;
        // Idle before the toolbar is released: whoever reacts to the release
        // may start the next search at once.
        m_searchState = SearchIdle;
    }
    if (m_pToolBar)
        m_pToolBar->SetToolBarEnabled(true, &m_searchLock);
    // The other pages took the new list during the hand-over.
    m_pNormalModel->setAllChecked(Qt::Checked);
    m_pNormalModel->setAllChecked(Qt::Unchecked);
    m_pNormalModel->setAllHttpsChecked(Qt::Checked);
    m_pNormalModel->setAllHttpsChecked(Qt::Unchecked);
    const CheckBoxTableModel* model = (m_pCurView == ui->m_pOnvifView) ? m_pOnvifModel : m_pNormalModel;
    QString limited;
    {
        std::lock_guard<std::mutex> lock(pageMutex());
        limited.swap(m_limitMessage);
    }
    emit searchFinished(model->rowCount());
    if (!limited.isEmpty()) {
        qWarning("LAN search: %s", qPrintable(QString(limited).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        // Told once while the searches stay limited (an auto-refresh repeats
        // them every few seconds).
        if (!m_lastSearchLimited)
            showWarningText(limited);
    }
    m_lastSearchLimited = !limited.isEmpty();
}

void SearchFrame::customEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case CustomEventType::SearchFinished:
        handleSearchFinished();
        break;
    case ZNAppSetting::EventAutoRefresh:
        // Refused while the toolbar is locked, like the search button.
        startSearch();
        break;
    default:
        DevicePageFrame::customEvent(event);
        break;
    }
}

void SearchFrame::switchSearchView(int position)
{
    ui->stackedWidget->setCurrentIndex(position == 0 ? 0 : 1);
    if (position == 0) {
        m_pCurView = ui->m_pNormalView;
        setCurrentTable(ui->m_pNormalView, m_pNormalModel);
        ui->m_pBtnQuery->hide();
    } else {
        m_pCurView = ui->m_pOnvifView;
        setCurrentTable(ui->m_pOnvifView, m_pOnvifModel);
        const int edition = currentEdition();
        for (const HiddenColumns& entry : kOnvifHidden) {
            if (editionListed(entry.editions, edition)) {
                for (int column : entry.columns)
                    ui->m_pOnvifView->setColumnHidden(column, true);
                break;
            }
        }
        ui->m_pBtnQuery->show();
    }
    startSearch();
}

DeviceInfo* SearchFrame::currentDevice() const
{
    CheckBoxTableModel* model = (m_pCurView == ui->m_pOnvifView) ? m_pOnvifModel : m_pNormalModel;
    return model->deviceAt(m_pCurView->currentIndex());
}

void SearchFrame::getUserPassword(QString& user, QString& password) const
{
    user = ui->m_pEditUserName->text();
    password = ui->m_pEditPassword->text();
}

void SearchFrame::onDeviceTaskDone(DeviceInfo* device, bool wholeRow, bool remove)
{
    Q_UNUSED(wholeRow)   // rows are always repainted whole
    DevicePageFrame::onDeviceTaskDone(device, remove);
}

QList<DeviceInfo*> SearchFrame::listedDevices() const
{
    // Both views' rows: a device shown only in the view not current still holds its address.
    return DevicePageFrame::listedDevices() + m_pNormalModel->allRows() + m_pOnvifModel->allRows();
}

CheckBoxTableModel* SearchFrame::currentModel() const
{
    return (m_pCurView == ui->m_pOnvifView) ? m_pOnvifModel : m_pNormalModel;
}

bool SearchFrame::isOnvifMode() const
{
    return m_pToolBar ? m_pToolBar->IsOnvifSearchMode() : m_pCurView == ui->m_pOnvifView;
}

bool SearchFrame::mediaPortShown() const
{
    const int edition = currentEdition();
    return !isOnvifMode() && edition != 43 && edition != 44;
}

void SearchFrame::fillEditGroup(const DeviceInfo* device, bool withDnsAndMode)
{
    const int edition = currentEdition();
    ui->m_pEditIP->setText(device->ipText());
    if (edition != 43 && edition != 44) {
        const int port = device->mediaPort();
        if (port != 0)
            ui->m_pEditPort->setText(QString::number(port));
        else
            ui->m_pEditPort->setText(edition == 60 ? QStringLiteral("N/A") : QString());
    }
    ui->m_pEditWebPort->setText(QString::number(device->webPort()));
    ui->m_pEditGateway->setText(edition == 60 ? padIpv4(device->gateway()) : device->gateway());
    ui->m_pEditNetMask->setText(edition == 60 ? padIpv4(device->netmask()) : device->netmask());
    if (!withDnsAndMode)
        return;
    const SearchDevRsp& record = device->record();
    ui->m_pEditDNS1->setText(latin1Field(record.szDns1, sizeof record.szDns1));
    ui->m_pEditDNS2->setText(latin1Field(record.szDns2, sizeof record.szDns2));
    const int wanted = record.nNetMode == 0 ? 0 : 1;
    if (ui->m_pComNetMode->currentIndex() == wanted)
        OnNetModeChanged(wanted);   // the address edits follow the mode as a change would
    else
        ui->m_pComNetMode->setCurrentIndex(edition == 33 ? 1 : wanted);
}

void SearchFrame::clearAddressEdits(bool withDns)
{
    for (QLineEdit* edit : {ui->m_pEditIP, ui->m_pEditPort, ui->m_pEditWebPort, ui->m_pEditGateway,
                            ui->m_pEditNetMask})
        edit->clear();
    if (withDns) {
        ui->m_pEditDNS1->clear();
        ui->m_pEditDNS2->clear();
    }
}

void SearchFrame::onClickTableView(const QModelIndex& index)
{
    if (m_pCurView->currentIndex() != index)
        m_pCurView->selectRow(index.row());
    const bool onvifView = (m_pCurView == ui->m_pOnvifView);
    showEditGroup(!(onvifView && currentEdition() == 20));
    if (m_pCurView->headerCheckState() == 0) {
        m_bBatch = false;
        ui->m_pLableIP->setText(ZNAppSetting::GetText(32));
        if (DeviceInfo* device = currentModel()->deviceAt(index))
            fillEditGroup(device, true);
    } else if (!m_bBatch) {
        ui->m_pLableIP->setText(ZNAppSetting::GetText(45));
        clearAddressEdits(true);
        ui->m_pComNetMode->setCurrentIndex(1);
        m_bBatch = true;
    }
    // The address column opens the device's web page.
    OnClickTableView(index);
}

void SearchFrame::onHeadCheckChanged(Qt::CheckState state)
{
    if (state != Qt::Unchecked) {
        showEditGroup(true);
        if (!m_bBatch) {
            ui->m_pLableIP->setText(ZNAppSetting::GetText(45));
            m_bBatch = true;
        }
    } else if (m_bBatch) {
        ui->m_pLableIP->setText(ZNAppSetting::GetText(32));
        m_bBatch = false;
    }
    clearAddressEdits(false);
}

QList<DeviceInfo*> SearchFrame::editTargets() const
{
    QList<DeviceInfo*> targets;
    if (m_bBatch)
        currentModel()->checkedRows(targets);
    else if (DeviceInfo* device = currentDevice())
        targets.append(device);
    return targets;
}

void SearchFrame::showInvalidField(const QString& label, const QString& text)
{
    showWarningText(QStringLiteral("%1\n%2: %3").arg(ZNAppSetting::GetText(104), label, text));
}

bool SearchFrame::checkAddressTexts(const QString& ip, const QString& gateway, const QString& mask,
                                    const QString& dns1, const QString& dns2)
{
    // The device's own address cannot be 0.0.0.0 and its mask cannot be /0:
    // no device takes either, so they are refused here with the others.
    enum Kind { AnyAddress, DeviceAddress, Mask };
    struct Field {
        const QString& text;
        QLabel* label;
        Kind kind;
    };
    const Field fields[] = {
        {ip, ui->m_pLableIP, DeviceAddress}, {gateway, ui->m_pLabelGateway, AnyAddress},
        {mask, ui->m_pLabelNetMask, Mask}, {dns1, ui->m_pLabelDNS1, AnyAddress}, {dns2, ui->m_pLabelDNS2, AnyAddress},
    };
    for (const Field& field : fields) {
        if (field.text.isEmpty())
            continue;
        int prefix = 0;
        const bool valid = field.kind == Mask
            ? AddressPlan::isMask(field.text, &prefix) && prefix > 0
            : isValidIpv4(field.text) && (field.kind != DeviceAddress || field.text != QLatin1String("0.0.0.0"));
        if (!valid) {
            showInvalidField(field.label->text(), field.text);
            return false;
        }
    }
    // The first device of the change takes the typed address; before a batch
    // is planned, it must not be a gateway's (the plan's others are checked
    // with it).
    if (!ip.isEmpty()
        && refuseGatewayAddresses(editTargets().mid(0, 1), {ip}, gateway, ui->m_pLableIP->text(),
                                  ui->m_pLabelGateway->text()))
        return false;
    return true;
}

bool SearchFrame::planAddresses(const QString& start, const QString& mask, const QList<DeviceInfo*>& targets,
                                QStringList* addresses)
{
    // Without a typed mask the batch keeps the first device's: its subnet is the one in use.
    const QString maskInUse = mask.isEmpty() ? targets.first()->netmask() : mask;
    if (!AddressPlan::isMask(maskInUse)) {
        showInvalidField(ui->m_pLabelNetMask->text(), maskInUse);
        return false;
    }
    const AddressPlan plan(start, maskInUse, targets.size());
    if (!plan.isValid()) {
        // The network or broadcast address of its subnet is no device's address.
        showInvalidField(ui->m_pLableIP->text(), start);
        return false;
    }
    *addresses = plan.addresses();
    if (addresses->size() < targets.size())
        showLeftUnchanged(targets.mid(addresses->size()));
    return true;
}

namespace {

// Edition 60 shows addresses zero-padded; read back, they mean the plain form.
QString unpaddedIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return text;
    QStringList plain;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || part.isEmpty() || part.size() > 3 || value > 255 || part.startsWith(QLatin1Char('+'))
            || part.startsWith(QLatin1Char('-')))
            return text;
        plain << QString::number(value);
    }
    return plain.join(QLatin1Char('.'));
}

quint16 portValue(const QString& text)
{
    bool ok = false;
    const quint16 port = text.toUShort(&ok, 10);
    return ok ? port : 0;
}

} // namespace

void SearchFrame::OnBtnModifyClicked()
{
    QList<DeviceInfo*> targets = editTargets();
    if (targets.isEmpty())
        return;
    const int edition = currentEdition();
    auto addressText = [edition](const QLineEdit* edit) {
        return edition == 60 ? unpaddedIpv4(edit->text()) : edit->text();
    };
    const QString ip = addressText(ui->m_pEditIP);
    const QString gateway = addressText(ui->m_pEditGateway);
    const QString mask = addressText(ui->m_pEditNetMask);
    const bool dnsShown = (edition == 31);
    const QString dns1 = dnsShown ? ui->m_pEditDNS1->text() : QString();
    const QString dns2 = dnsShown ? ui->m_pEditDNS2->text() : QString();
    const quint16 mediaPort = portValue(ui->m_pEditPort->text());
    const quint16 webPort = portValue(ui->m_pEditWebPort->text());
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const int mode = (edition == 43 || edition == 44) ? ui->m_pComNetMode->currentIndex()
                                                      : ui->m_pComNetMode->currentData().toInt();
    const bool withAddresses = !(mode == 0 || (mode == 1 && ip.isEmpty() && gateway.isEmpty() && mask.isEmpty()));

    // Checked before anything is locked: a text that is no address is never sent.
    QStringList addresses;
    if (withAddresses) {
        if (!checkAddressTexts(ip, gateway, mask, dns1, dns2))
            return;
        if (m_bBatch && !ip.isEmpty()) {
            if (!planAddresses(ip, mask, targets, &addresses))
                return;
            targets = targets.mid(0, addresses.size());
        } else if (!ip.isEmpty()) {
            addresses << ip;
        }
        // Nor may a device take its router's address.
        if (refuseGatewayAddresses(targets, addresses, gateway, ui->m_pLableIP->text(),
                                   ui->m_pLabelGateway->text()))
            return;
        // Two devices on one address would both be cut off.
        if (refuseHeldAddresses(targets, addresses, ui->m_pLableIP->text()))
            return;
    }

    QHash<const DeviceInfo*, QString> addressOf;
    for (int i = 0; i < targets.size() && i < addresses.size(); ++i)
        addressOf.insert(targets.at(i), addresses.at(i));
    const bool onvif = (m_pCurView == ui->m_pOnvifView);
    const Task task = onvif ? &DeviceInfo::onvifModifyNetworkTask : &DeviceInfo::modifyNetworkTask;
    const auto prepare = [&](DeviceInfo* device) {
        device->setOperationParams(user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0,
                                   0);
        // Empty texts and ports of 0 keep the device's own values.
        if (withAddresses)
            device->setNetworkParams(addressOf.value(device), mediaPort, webPort, gateway, mask, mode, dns1, dns2);
        else
            device->setNetworkParams(QString(), mediaPort, webPort, QString(), QString(), mode, QString(),
                                     QString());
    };
    takeDevices(targets, false);
    // A device moving onto the address of another one of the batch goes after it.
    if (withAddresses)
        startAddressChange(task, prepare);
    else
        startWork(task, prepare, false);
}

void SearchFrame::OnNetModeChanged(int nIndex)
{
    if (nIndex == -1)
        return;
    const bool addresses = (nIndex != 0);
    ui->m_pEditIP->setEnabled(addresses);
    ui->m_pEditGateway->setEnabled(addresses);
    ui->m_pEditNetMask->setEnabled(addresses);
}

void SearchFrame::OnDoubleClickTableView(const QModelIndex& index)
{
    Q_UNUSED(index)
    if (m_pToolBar && m_pToolBar->IsOnvifSearchMode())
        return;
    emit SearchFrameDoubleClick();
}

void SearchFrame::OnRefreshTimeOut()
{
    m_refreshTimer.stop();
}

void SearchFrame::on_m_pBtnQuery_clicked()
{
    const QList<DeviceInfo*> targets = editTargets();
    if (targets.isEmpty())
        return;
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    takeDevices(targets, false);
    startWork(&DeviceInfo::onvifQueryNetworkTask,
              [&](DeviceInfo* device) {
                  device->setOperationParams(user, password, QString(), QString(), QString(), QString(), QString(),
                                             0, 0, 0, 0);
              },
              false);
}

void SearchFrame::resizeEvent(QResizeEvent* event)
{
    DevicePageFrame::resizeEvent(event);
    arrangeEditGroup(width() < 1580 ? LayoutTwoRows : LayoutOneRow);
}

void SearchFrame::arrangeEditGroup(LayoutMode mode)
{
    if (mode == m_layoutMode)
        return;
    m_layoutMode = mode;
    QGridLayout* user = ui->m_pUserInfoLayout;
    QGridLayout* device = ui->m_pDevInfoLayout;
    const QList<QWidget*> userWidgets = {ui->m_pLabelUserName, ui->m_pEditUserName, ui->m_pLabelPassword,
                                         ui->m_pEditPassword};
    // In one row this order; in two rows the first six and the DNS1 pair
    // form row 0, the next six and the DNS2 pair row 1.
    const QList<QWidget*> deviceWidgets = {
        ui->m_pLableIP, ui->m_pEditIP, ui->m_pLabelMediaPort, ui->m_pEditPort, ui->m_pLabelWebPort,
        ui->m_pEditWebPort, ui->m_pLabelGateway, ui->m_pEditGateway, ui->m_pLabelNetMask, ui->m_pEditNetMask,
        ui->m_pLabelNetWorkMode, ui->m_pComNetMode, ui->m_pLabelDNS1, ui->m_pEditDNS1, ui->m_pLabelDNS2,
        ui->m_pEditDNS2,
    };
    for (QWidget* w : userWidgets)
        user->removeWidget(w);
    for (QWidget* w : deviceWidgets)
        device->removeWidget(w);
    if (mode == LayoutOneRow) {
        for (int i = 0; i < userWidgets.size(); ++i)
            user->addWidget(userWidgets.at(i), 0, i);
        for (int i = 0; i < deviceWidgets.size(); ++i)
            device->addWidget(deviceWidgets.at(i), 0, i);
        return;
    }
    for (int i = 0; i < userWidgets.size(); ++i)
        user->addWidget(userWidgets.at(i), i / 2, i % 2);
    for (int i = 0; i < 12; ++i)
        device->addWidget(deviceWidgets.at(i), i / 6, i % 6);
    device->addWidget(ui->m_pLabelDNS1, 0, 6);
    device->addWidget(ui->m_pEditDNS1, 0, 7);
    device->addWidget(ui->m_pLabelDNS2, 1, 6);
    device->addWidget(ui->m_pEditDNS2, 1, 7);
}
