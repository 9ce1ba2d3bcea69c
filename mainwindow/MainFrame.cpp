/*
 * Builds a frameless top-level frame with its own title bar, a toolbar, and a stack of pages, then
 * switches pages and passes the toolbar's filter column and text to whichever page's button is
 * active. The filter column code comes from the combo position, changed per page button and
 * edition by the table kFilterRemaps. With no system frame, the frame moves, resizes and maximises
 * itself. The mouse handlers share the flags m_bPressed, m_bMoving and m_bResizing, plus m_nEdge
 * and m_rcSaved. RestoreOrMaximize also uses m_rcSaved to hold the geometry to restore. The
 * constructor runs CreatePages before it builds the layout and calls ConnectSignals, since both
 * use the pointers that CreatePages sets.
 */
#include "MainFrame.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "AutoUpgrade.h"
#include "ChangeDevice.h"
#include "ChangePassword.h"
#include "DeveloperPage.h"
#include "DeviceInfoFrame.h"
#include "ExportExcel.h"
#include "ExtranetsearchFrame.h"
#include "HoverButton.h"
#include "ImportExportFrame.h"
#include "InitialDevice.h"
#include "LoginFrame.h"
#include "OSDConfig.h"
#include "RebootDevice.h"
#include "RecoveryDevice.h"
#include "SearchFrame.h"
#include "StreamConfigFrame.h"
#include "TitleBarFrame.h"
#include "UpgradeFrame.h"
#include "ZNAppSetting.h"

namespace {

using Key = ToolBarFrame::PageKey;

// Width in pixels of the band inside each edge where a press resizes instead of moving. InnerRect
// and EdgeAt both use it, and mouseDoubleClickEvent trims the title rect by it.
constexpr int kBorder = 5;

// Read from the settings on every call and never cached, so each lookup uses the edition current
// at that moment.
int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

// A linear search. An empty list never contains the company.
bool inList(std::initializer_list<int> editions, int company)
{
    return std::find(editions.begin(), editions.end(), company) != editions.end();
}

// How a filter position maps to a page's filter code: code = position + 1,
// then, for the active page button and the edition, the row's pairs (each
// applied to the unmapped code). Rows are tried in order; the first that
// names the button and the edition counts.
struct FilterRemapRow {
    Key key;
    std::initializer_list<int> editions;
    bool allBut;  // the row applies to every edition but those listed
    // Each pair maps the position+1 code (first) to the code the page expects (second). A code
    // that no pair names stays as it is; position 0 always gives code 1, because no pair starts at
    // 1.
    std::initializer_list<std::pair<int, int>> pairs;
};

// Example: with Search active and edition 40, position 3 gives code 4, and the first row maps it
// to 6. With edition 12 the first row is skipped, the second (allBut) applies, and 4 becomes 5.
// The first row matching both button and edition ends the search even if none of its pairs
// matches, so a later row for the same button and edition is never reached.
const FilterRemapRow kFilterRemaps[] = {
    {Key::Search, {40, 43, 44}, false, {{3, 4}, {4, 6}, {5, 7}}},
    {Key::Search, {40, 43, 44}, true, {{3, 4}, {4, 5}, {5, 7}}},
    {Key::Upgrade, {40}, false, {{5, 6}}},
    {Key::Upgrade, {43, 44}, false, {{3, 4}, {4, 6}}},
    {Key::ImportExport, {43, 44}, false, {{3, 4}, {4, 5}}},
    {Key::ChangePassword, {43, 44}, false, {{3, 4}, {4, 5}}},
    {Key::OSDConfig, {43, 44}, false, {{3, 4}, {4, 5}}},
    {Key::RebootDevice, {43, 44}, false, {{3, 4}, {4, 5}}},
    {Key::ExportExcel, {0, 23, 29, 58, 59, 60, 61}, false, {{3, 4}, {4, 5}, {5, 7}}},
    {Key::ExportExcel, {43, 44}, false, {{2, 3}, {3, 4}, {4, 6}}},
    {Key::ExtranetSearch, {23}, false, {{3, 4}, {4, 5}, {5, 7}}},
    {Key::ExtranetSearch, {43, 44}, false, {{3, 4}, {4, 6}}},
    {Key::StreamConfig, {43, 44}, false, {{2, 3}, {3, 4}}},
    {Key::InitialDevice, {43, 44}, false, {{3, 4}, {4, 5}}},
    {Key::InitialDevice, {46}, false, {{2, 3}, {3, 4}, {4, 5}, {5, 6}}},
    {Key::ChangeDevice, {40}, false, {{4, 5}}},
};

// Editions whose search page shows the search-protocol selector.
const std::initializer_list<int> kProtocolSelectorEditions = {13, 20, 26, 34, 36, 37, 38, 39, 42, 53};
// Editions that open restored (the page construction maximises once).
const std::initializer_list<int> kOpenRestoredEditions = {20, 40};
// Editions whose title bar swaps restore and maximise on a double click.
const std::initializer_list<int> kDoubleClickSignalEditions = {20, 34, 42, 53};
// Editions whose hover strip replaces the Config button.
constexpr int kHoverEdition = 33;

struct TitleHeightRow {
    int edition;
    int height;
};

// Edition 2 gets a 150-pixel title bar, and every other edition gets kDefaultTitleHeight (50).
const TitleHeightRow kTitleHeights[] = {{2, 150}};
constexpr int kDefaultTitleHeight = 50;

} // namespace

// The filter goes on the whole application, so eventFilter also sees mouse events meant for child
// widgets, such as the OSD sliders and moves over the pages. Mouse tracking delivers
// mouseMoveEvent with no button held, which the edge cursor needs.
MainFrame::MainFrame(QWidget* parent)
    : QFrame(parent)
{
    qApp->installEventFilter(this);
    setMouseTracking(true);
    setMinimumWidth(1048);
    setMinimumHeight(636);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    m_penBorder.setColor(QColor(134, 134, 134));

    CreatePages();

    auto* inner = new QVBoxLayout;
    inner->setSpacing(0);
    inner->setContentsMargins(10, 0, 10, 10);
    inner->addWidget(m_pToolBar);
    inner->addWidget(m_pStack);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pTitleBar);
    outer->addLayout(inner);

    ConnectSignals();
}

// Takes the application-wide filter off again, so the application stops calling eventFilter on a
// destroyed frame.
MainFrame::~MainFrame()
{
    qApp->removeEventFilter(this);
}

// Returns null before the stack exists, and also for an index the stack does not hold.
QWidget* MainFrame::page(int index) const
{
    return m_pStack ? m_pStack->widget(index) : nullptr;
}

void MainFrame::CreatePages()
{
    const int company = edition();
    m_pTitleBar = new TitleBarFrame(this, true);
    int titleHeight = kDefaultTitleHeight;
    // Every row is checked and nothing breaks out, so the last row naming this edition decides the
    // height.
    for (const TitleHeightRow& row : kTitleHeights) {
        if (row.edition == company)
            titleHeight = row.height;
    }
    m_pTitleBar->setFixedHeight(titleHeight);

    m_pToolBar = new ToolBarFrame(this);
    m_pStack = new QStackedWidget(this);

    m_pSearchFrame = new SearchFrame(this);
    m_pUpgradeFrame = new UpgradeFrame(this);
    m_pLoginFrame = new LoginFrame(this);
    m_pDeviceInfoFrame = new DeviceInfoFrame(this);
    m_pImportExportFrame = new ImportExportFrame(this);
    m_pChangePassword = new ChangePassword(this);
    m_pExportExcel = new ExportExcel(this);
    m_pExtranetsearchFrame = new ExtranetsearchFrame(this);
    m_pStreamConfigFrame = new StreamConfigFrame(this);
    m_pOSDConfig = new OSDConfig(this);
    m_pRecoveryDevice = new RecoveryDevice(this);
    m_pInitialDevice = new InitialDevice(this);
    m_pRebootDevice = new RebootDevice(this);
    m_pChangeDevice = new ChangeDevice(this);
    m_pDeveloperPage = new DeveloperPage(this);
    m_pAutoUpgrade = new AutoUpgrade(this);

    // Every page but the login page locks the toolbar while it works.
    m_pSearchFrame->setToolBar(m_pToolBar);
    m_pUpgradeFrame->setToolBar(m_pToolBar);
    m_pDeviceInfoFrame->setToolBar(m_pToolBar);
    m_pImportExportFrame->setToolBar(m_pToolBar);
    m_pChangePassword->setToolBar(m_pToolBar);
    m_pExportExcel->setToolBar(m_pToolBar);
    m_pExtranetsearchFrame->setToolBar(m_pToolBar);
    m_pStreamConfigFrame->setToolBar(m_pToolBar);
    m_pOSDConfig->setToolBar(m_pToolBar);
    m_pRecoveryDevice->setToolBar(m_pToolBar);
    m_pInitialDevice->setToolBar(m_pToolBar);
    m_pRebootDevice->setToolBar(m_pToolBar);
    m_pChangeDevice->setToolBar(m_pToolBar);
    m_pDeveloperPage->setToolBar(m_pToolBar);
    m_pAutoUpgrade->setToolBar(m_pToolBar);

    m_pSearchFrame->setPageFrames(m_pUpgradeFrame, m_pDeviceInfoFrame, m_pImportExportFrame, m_pChangePassword,
                                  m_pExportExcel, m_pStreamConfigFrame, m_pOSDConfig, m_pRecoveryDevice,
                                  m_pInitialDevice, m_pRebootDevice, m_pChangeDevice, m_pDeveloperPage,
                                  m_pAutoUpgrade);
    // Code 1 is what CurrentFilterCode returns for the combo's first position in every edition, so
    // the search page starts on the column the toolbar shows.
    m_pSearchFrame->setFilterColumn(1);

    // setCurrentIndex(PageX) and each route's stackIndex show whatever widget sits at that
    // position here, so the order of this array must follow the PageX values.
    QWidget* const stack[PageCount] = {
        m_pSearchFrame,         m_pUpgradeFrame,      m_pLoginFrame,         m_pDeviceInfoFrame,
        m_pImportExportFrame,   m_pExportExcel,       m_pExtranetsearchFrame, m_pChangePassword,
        m_pStreamConfigFrame,   m_pOSDConfig,         m_pRecoveryDevice,     m_pInitialDevice,
        m_pRebootDevice,        m_pChangeDevice,      m_pDeveloperPage,      m_pAutoUpgrade,
    };
    for (int index = 0; index < PageCount; ++index)
        m_pStack->insertWidget(index, stack[index]);
    m_pStack->setCurrentIndex(PageSearch);

    // Kept so that eventFilter can recognise a press on one of these four OSD sliders.
    m_pSliders[0] = m_pOSDConfig->GetSldX();
    m_pSliders[1] = m_pOSDConfig->GetSldY();
    m_pSliders[2] = m_pOSDConfig->GetSldDateX();
    m_pSliders[3] = m_pOSDConfig->GetSldDateY();

    // Filter routes: which page takes the filter when its button is active.
    auto route = [this](Key key, int index, auto* page) {
        m_routes[key].stackIndex = index;
        m_routes[key].setColumn = [page](int code) { page->setFilterColumn(code); };
        m_routes[key].setText = [page](const QString& text) { page->setFilterText(text); };
    };
    route(Key::Search, PageSearch, m_pSearchFrame);
    route(Key::Upgrade, PageUpgrade, m_pUpgradeFrame);
    route(Key::DeviceInfo, PageDeviceInfo, m_pDeviceInfoFrame);
    route(Key::ImportExport, PageImportExport, m_pImportExportFrame);
    route(Key::ChangePassword, PageChangePassword, m_pChangePassword);
    route(Key::ExportExcel, PageExportExcel, m_pExportExcel);
    route(Key::ExtranetSearch, PageExtranetSearch, m_pExtranetsearchFrame);
    route(Key::StreamConfig, PageStreamConfig, m_pStreamConfigFrame);
    route(Key::OSDConfig, PageOSDConfig, m_pOSDConfig);
    route(Key::RecoveryDevice, PageRecoveryDevice, m_pRecoveryDevice);
    route(Key::InitialDevice, PageInitialDevice, m_pInitialDevice);
    route(Key::RebootDevice, PageRebootDevice, m_pRebootDevice);
    route(Key::ChangeDevice, PageChangeDevice, m_pChangeDevice);
    route(Key::DeveloperPage, PageDeveloper, m_pDeveloperPage);
    route(Key::AutoUpgradePage, PageAutoUpgrade, m_pAutoUpgrade);

    // The first search starts at construction, before the window is shown.
    m_pSearchFrame->startSearch();

    // showEvent toggles once more on the first show, so these editions toggle twice before they
    // appear and open in the state the other editions do not. This first toggle stores the
    // construction-time geometry in m_rcSaved.
    if (inList(kOpenRestoredEditions, company))
        RestoreOrMaximize();
}

void MainFrame::ConnectSignals()
{
    connect(this, &MainFrame::Doubleclicked, m_pTitleBar, &TitleBarFrame::RestoreOrMax);
    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(m_pTitleBar, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);
    // No protocol switch while a page works: its job chain must not change
    // roads halfway.
    connect(m_pToolBar, &ToolBarFrame::LockChanged, m_pTitleBar, &TitleBarFrame::SetProtocolLocked);
    // LockChanged only reports later changes, so the title bar takes the current lock state once
    // here.
    m_pTitleBar->SetProtocolLocked(m_pToolBar->IsLocked());

    ToolBarFrame* bar = m_pToolBar;
    connect(bar, &ToolBarFrame::SearchRequest, this, &MainFrame::OnSearchponse);
    connect(bar, &ToolBarFrame::UpgradeRequest, this, &MainFrame::OnUpgradeResponse);
    connect(bar, &ToolBarFrame::ConfigRequest, this, &MainFrame::OnConfigRequest);
    connect(bar, &ToolBarFrame::DeviceInfoRequest, this, &MainFrame::OnDeviceInfoRequest);
    connect(bar, &ToolBarFrame::ImportExportRequest, this, &MainFrame::OnImportExportRequest);
    connect(bar, &ToolBarFrame::ChangePasswordRequest, this, &MainFrame::OnChangePasswordRequest);
    connect(bar, &ToolBarFrame::ExportExcelRequest, this, &MainFrame::OnExportExcelRequest);
    connect(bar, &ToolBarFrame::ExtranetSearchRequest, this, &MainFrame::OnExtranetsearchRequest);
    connect(bar, &ToolBarFrame::StreamConfigRequest, this, &MainFrame::OnStreamConfigRequest);
    connect(bar, &ToolBarFrame::OSDConfigRequest, this, &MainFrame::OnOSDConfigRequest);
    connect(bar, &ToolBarFrame::FilterIndexChangedRequest, this, &MainFrame::OnFilterIndexChangedResponse);
    connect(bar, &ToolBarFrame::FilterTextChangedRequest, this, &MainFrame::OnFilterTextChangedResponse);
    connect(bar, &ToolBarFrame::ProtocolIndexChangedRequest, this, &MainFrame::OnProtocolIndexChangedResponse);
    connect(m_pSearchFrame, &SearchFrame::SearchFrameDoubleClick, this, &MainFrame::OnSearchFrameDoubleClick);
    connect(bar, &ToolBarFrame::RecoveryDeviceRequest, this, &MainFrame::OnRecoveryDeviceRequest);
    connect(bar, &ToolBarFrame::InitialDeviceRequest, this, &MainFrame::OnInitialDeviceRequest);
    connect(bar, &ToolBarFrame::RebootDeviceRequest, this, &MainFrame::OnRebootDeviceRequest);
    connect(bar, &ToolBarFrame::ChangeDeviceRequest, this, &MainFrame::OnChangeDeviceRequest);
    connect(bar, &ToolBarFrame::DeveloperPageRequest, this, &MainFrame::OnDeveloperPageRequest);
    connect(bar, &ToolBarFrame::AutoUpgradePageRequest, this, &MainFrame::OnAutoUpgradePageRequest);
    connect(bar, &ToolBarFrame::OnClickHoverFirstRequest, this, &MainFrame::OnClickHoverFirstResponse);
    connect(bar, &ToolBarFrame::OnClickHoverSecondRequest, this, &MainFrame::OnClickHoverSecondResponse);
    connect(bar, &ToolBarFrame::OnClickHoverThirdRequest, this, &MainFrame::OnClickHoverThirdResponse);
}

// Example: with ExportExcel active and edition 43, position 1 gives code 2, and the pair (2,3)
// gives 3. With edition 0 the row applies but no pair names 2, so the code stays 2.
int MainFrame::CurrentFilterCode() const
{
    const int code = m_pToolBar->filterCombo()->currentIndex() + 1;
    const int company = edition();
    for (const FilterRemapRow& row : kFilterRemaps) {
        if (!m_pToolBar->IsPageButtonActive(row.key))
            continue;
        if (inList(row.editions, company) == row.allBut)
            continue;
        for (const auto& pair : row.pairs) {
            if (pair.first == code)
                return pair.second;
        }
        return code;
    }
    return code;
}

// While the hover strip is active, only its second and third items (index 1 and 2) have a filter
// target. Its first item opens the login page, which takes no filter, so null is returned.
// Otherwise the first key from Search to AutoUpgradePage with a set route and an active button
// wins; the loop relies on these keys having consecutive values.
const MainFrame::FilterRoute* MainFrame::ActiveRoute() const
{
    if (m_pToolBar->IsPageButtonActive(Key::Hover)) {
        switch (m_pToolBar->hoverButton()->CurrentHoverIndex()) {
        case 1: return &m_routes[Key::StreamConfig];
        case 2: return &m_routes[Key::OSDConfig];
        default: return nullptr;
        }
    }
    for (int key = Key::Search; key <= Key::AutoUpgradePage; ++key) {
        if (m_routes[key].stackIndex >= 0 && m_pToolBar->IsPageButtonActive(static_cast<Key>(key)))
            return &m_routes[key];
    }
    return nullptr;
}

// With no active route the change is dropped, and the toolbar keeps showing it.
void MainFrame::RouteFilterColumn()
{
    if (const FilterRoute* target = ActiveRoute())
        target->setColumn(CurrentFilterCode());
}

void MainFrame::RouteFilterText()
{
    if (const FilterRoute* target = ActiveRoute())
        target->setText(m_pToolBar->filterEdit()->text());
}

// Only the search page shows the protocol selector, so every other page hides it. The code and
// text are sent after the refill so that the page starts filtered exactly as the refilled toolbar
// shows.
void MainFrame::ShowFilterPage(Key key)
{
    const FilterRoute& target = m_routes[key];
    m_pStack->setCurrentIndex(target.stackIndex);
    m_pToolBar->protocolLabel()->hide();
    m_pToolBar->protocolCombo()->hide();
    // The refill passes its change signals on to the page whose button is
    // now active; the column then starts at the first item.
    m_pToolBar->RefillFilterItems(key == Key::StreamConfig);
    target.setColumn(CurrentFilterCode());
    target.setText(m_pToolBar->filterEdit()->text());
}

// The page is switched and refiltered only when the Search button is active, but the search is
// restarted either way. The protocol selector is shown only for the editions in
// kProtocolSelectorEditions.
void MainFrame::OnSearchponse()
{
    if (m_pToolBar->IsPageButtonActive(Key::Search)) {
        m_pStack->setCurrentIndex(PageSearch);
        if (inList(kProtocolSelectorEditions, edition())) {
            m_pToolBar->protocolLabel()->show();
            m_pToolBar->protocolCombo()->show();
        }
        m_pToolBar->RefillFilterItems(false);
        m_pSearchFrame->setFilterColumn(CurrentFilterCode());
        m_pSearchFrame->setFilterText(m_pToolBar->filterEdit()->text());
    }
    m_pSearchFrame->startSearch();
}

void MainFrame::OnUpgradeResponse() { ShowFilterPage(Key::Upgrade); }
void MainFrame::OnDeviceInfoRequest() { ShowFilterPage(Key::DeviceInfo); }
void MainFrame::OnImportExportRequest() { ShowFilterPage(Key::ImportExport); }
void MainFrame::OnChangePasswordRequest() { ShowFilterPage(Key::ChangePassword); }
void MainFrame::OnExportExcelRequest() { ShowFilterPage(Key::ExportExcel); }
void MainFrame::OnExtranetsearchRequest() { ShowFilterPage(Key::ExtranetSearch); }
void MainFrame::OnStreamConfigRequest() { ShowFilterPage(Key::StreamConfig); }
void MainFrame::OnOSDConfigRequest() { ShowFilterPage(Key::OSDConfig); }
void MainFrame::OnRecoveryDeviceRequest() { ShowFilterPage(Key::RecoveryDevice); }
void MainFrame::OnInitialDeviceRequest() { ShowFilterPage(Key::InitialDevice); }
void MainFrame::OnRebootDeviceRequest() { ShowFilterPage(Key::RebootDevice); }
void MainFrame::OnChangeDeviceRequest() { ShowFilterPage(Key::ChangeDevice); }
void MainFrame::OnDeveloperPageRequest() { ShowFilterPage(Key::DeveloperPage); }
void MainFrame::OnAutoUpgradePageRequest() { ShowFilterPage(Key::AutoUpgradePage); }
// The three hover items open the config (login) page, stream config and OSD config. This matches
// the item indexes that ActiveRoute maps to filter targets.
void MainFrame::OnClickHoverFirstResponse() { OnConfigRequest(); }
void MainFrame::OnClickHoverSecondResponse() { OnStreamConfigRequest(); }
void MainFrame::OnClickHoverThirdResponse() { OnOSDConfigRequest(); }

// Emits the login frame's signal from outside that frame. No filter route is set for this page.
void MainFrame::OnConfigRequest()
{
    m_pStack->setCurrentIndex(PageLogin);
    m_pToolBar->protocolLabel()->hide();
    m_pToolBar->protocolCombo()->hide();
    emit m_pLoginFrame->IsLoginFrame();
}

void MainFrame::OnFilterIndexChangedResponse()
{
    RouteFilterColumn();
}

void MainFrame::OnFilterTextChangedResponse()
{
    RouteFilterText();
}

// The protocol buttons follow the combo only while Search is active. The search view switches in
// every case, and the current column and text are set again after the switch, so the view now
// shown takes them.
void MainFrame::OnProtocolIndexChangedResponse()
{
    const int position = m_pToolBar->protocolCombo()->currentIndex();
    if (m_pToolBar->IsPageButtonActive(Key::Search))
        m_pToolBar->UpdateProtocolButtons(position == 0);
    m_pSearchFrame->switchSearchView(position);
    m_pSearchFrame->setFilterColumn(CurrentFilterCode());
    m_pSearchFrame->setFilterText(m_pToolBar->filterEdit()->text());
}

// Opens the config page for the device selected in the search page, using the user and password
// that page holds. With no selected device nothing happens. Address and credentials are set before
// ConfigRequest is emitted, because that signal reaches OnConfigRequest, which emits IsLoginFrame.
void MainFrame::OnSearchFrameDoubleClick()
{
    if (!m_pSearchFrame || !m_pToolBar)
        return;
    QString user;
    QString password;
    m_pSearchFrame->getUserPassword(user, password);
    DeviceInfo* device = m_pSearchFrame->currentDevice();
    if (!device)
        return;
    // Edition 33 shows the hover strip in place of the Config button, so its first item is checked
    // instead.
    if (edition() == kHoverEdition)
        m_pToolBar->CheckHoverFirstItem();
    else
        m_pToolBar->CheckConfigButton();
    m_pLoginFrame->SetDeviceAddress(device);
    m_pLoginFrame->SetUserPassword(user, password);
    emit m_pToolBar->ConfigRequest();
}

// The int argument of the close request is ignored.
void MainFrame::OnCloseReponse(int)
{
    close();
}

void MainFrame::OnMinResponse()
{
    showMinimized();
}

void MainFrame::OnRestoreResponse()
{
    RestoreOrMaximize();
}

// Toggles between the two states. On one screen, with no known screen, or on the first listed
// screen, the window fills the primary screen's available area, with a minimum of 60% of it:
// 1920x1040 gives 1152x624. On another screen it fills that screen, with a minimum of half the
// primary area. Restoring brings back m_rcSaved and centres the window by the size of the primary
// screen's virtual geometry. For example, 3840x1080 and a 1048x636 window give (1396, 222).
void MainFrame::RestoreOrMaximize()
{
    if (m_bMaximised) {
        setGeometry(m_rcSaved);
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    } else {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* primary = QGuiApplication::primaryScreen();
        QScreen* current = screen();
        QRect target;
        QSize minimum;
        if (screens.size() <= 1 || !current || current == screens.first()) {
            target = primary->availableGeometry();
            minimum = QSize(int(target.width() * 0.6), int(target.height() * 0.6));
        } else {
            target = current->availableGeometry();
            const QRect primaryArea = primary->availableGeometry();
            minimum = QSize(int(primaryArea.width() * 0.5), int(primaryArea.height() * 0.5));
        }
        if (maximumSize() != target.size())
            setMaximumSize(target.size());
        setMinimumSize(minimum);
        m_rcSaved = geometry();
        setGeometry(target);
    }
    // The flag flips after the geometry change, so m_bMaximised always describes the state the
    // window is now in.
    m_bMaximised = !m_bMaximised;
    // A maximised window offers restore, a restored one maximise, whatever
    // state the pair started in.
    m_pTitleBar->SetRestoreShown(m_bMaximised);
}

// Points outside this rect belong to the resize band. On a frame 1048 wide that is x below 5 or
// above 1042, counted from 0.
QRect MainFrame::InnerRect() const
{
    return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

// Returns the edge as a number, clockwise from the top: 1 top, 2 top-right, 3 right, 4
// bottom-right, 5 bottom, 6 bottom-left, 7 left, 8 top-left. This is only meaningful for points
// outside InnerRect, since any other point falls through to 3 or 7.
int MainFrame::EdgeAt(const QPoint& pos) const
{
    const int x = pos.x();
    const int y = pos.y();
    const int w = width();
    const int h = height();
    if (y <= kBorder) {
        if (x <= kBorder)
            return 8;
        return x >= w - kBorder ? 2 : 1;
    }
    if (y >= h - kBorder) {
        if (x <= kBorder)
            return 6;
        return x < w - kBorder ? 5 : 4;
    }
    return x <= kBorder ? 7 : 3;
}

// Top and bottom get the vertical cursor, left and right the horizontal one, and the corners the
// matching diagonal. Any other value gets the arrow.
void MainFrame::SetEdgeCursor(int edge)
{
    switch (edge) {
    case 1:
    case 5: setCursor(Qt::SizeVerCursor); break;
    case 3:
    case 7: setCursor(Qt::SizeHorCursor); break;
    case 2:
    case 6: setCursor(Qt::SizeBDiagCursor); break;
    case 4:
    case 8: setCursor(Qt::SizeFDiagCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
    }
}

// Only records the press, in both local and global coordinates. Whether the drag moves or resizes
// is decided on the first mouse move after it.
void MainFrame::mousePressEvent(QMouseEvent* event)
{
    m_bPressed = true;
    m_ptPress = event->pos();
    m_ptPressGlobal = event->globalPos();
    QFrame::mousePressEvent(event);
}

// Resizing works from m_rcSaved, the geometry at the drag's start, plus the pointer's global
// offset from the press. The edge is m_nEdge, set by the last move made without a button held.
// Edges that move the top or left change size only while the new size stays above the minimum:
// with a height of 700 and a minimum of 636, dy 50 gives 650, while dy 70 leaves the window
// unchanged.
void MainFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPos();
    if (m_bResizing) {
        const int dx = global.x() - m_ptPressGlobal.x();
        const int dy = global.y() - m_ptPressGlobal.y();
        const QRect& g = m_rcSaved;
        switch (m_nEdge) {
        case 1:
            if (g.height() - dy > minimumHeight()) {
                resize(width(), g.height() - dy);
                move(x(), m_ptPressGlobal.y() + dy);
            }
            break;
        case 2:
            if (g.height() - dy > minimumHeight()) {
                resize(g.width() + dx, g.height() - dy);
                move(x(), m_ptPressGlobal.y() + dy);
            }
            break;
        case 3: resize(g.width() + dx, height()); break;
        case 4: resize(g.width() + dx, g.height() + dy); break;
        case 5: resize(width(), g.height() + dy); break;
        case 6:
            if (g.width() - dx > minimumWidth()) {
                resize(g.width() - dx, g.height() + dy);
                move(m_ptPressGlobal.x() + dx, y());
            }
            break;
        case 7:
            if (g.width() - dx > minimumWidth()) {
                resize(g.width() - dx, height());
                move(m_ptPressGlobal.x() + dx, y());
            }
            break;
        case 8:
            if (g.width() - dx > minimumWidth() && g.height() - dy > minimumHeight()) {
                resize(g.width() - dx, g.height() - dy);
                move(m_ptPressGlobal.x() + dx, m_ptPressGlobal.y() + dy);
            }
            break;
        default: break;
        }
    } else if (m_bMoving) {
        // Keeps the pressed point under the pointer.
        move(global - m_ptPress);
    } else if (m_bPressed) {
        // A press in the border band starts a resize and overwrites m_rcSaved, the same field
        // RestoreOrMaximize restores from. A press between the inner top and the title bar's
        // bottom starts a move. A press anywhere else does neither, so a drag on page contents
        // leaves the window in place.
        const QPoint pos = event->pos();
        QRect titleBand = InnerRect();
        titleBand.setBottom(m_pTitleBar->geometry().bottom());
        if (!InnerRect().contains(pos)) {
            m_bResizing = true;
            m_rcSaved = geometry();
        } else if (titleBand.contains(pos)) {
            m_bMoving = true;
        }
    } else {
        // With no button held, only the cursor is updated. m_bCursorChanged tells eventFilter that
        // a resize cursor may need resetting.
        const QPoint pos = event->pos();
        if (InnerRect().contains(pos)) {
            setCursor(Qt::ArrowCursor);
            m_bCursorChanged = false;
        } else {
            m_nEdge = EdgeAt(pos);
            SetEdgeCursor(m_nEdge);
            m_bCursorChanged = true;
        }
    }
    QFrame::mouseMoveEvent(event);
}

// Ends any move or resize, so the next drag has to start with a new press.
void MainFrame::mouseReleaseEvent(QMouseEvent* event)
{
    m_bPressed = false;
    m_bResizing = false;
    m_bMoving = false;
    setCursor(Qt::ArrowCursor);
    m_bCursorChanged = false;
    QFrame::mouseReleaseEvent(event);
}

// A resize often carries the pointer outside the frame, so the resize cursor is kept until
// release.
void MainFrame::leaveEvent(QEvent* event)
{
    if (!m_bResizing) {
        setCursor(Qt::ArrowCursor);
        m_bCursorChanged = false;
    }
    QFrame::leaveEvent(event);
}

// The title rect is trimmed by kBorder on the left, right and top but not the bottom, so a double
// click in the resize band does not toggle. The listed editions also emit Doubleclicked, which is
// connected to the title bar's RestoreOrMax. The event is marked as not handled in every case.
void MainFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QRect title = m_pTitleBar->geometry().adjusted(kBorder, kBorder, -kBorder, 0);
        if (title.contains(event->pos())) {
            if (inList(kDoubleClickSignalEditions, edition()))
                emit Doubleclicked();
            RestoreOrMaximize();
        }
    }
    event->ignore();
}

// Moves over child widgets never reach this frame's mouseMoveEvent, so a resize cursor left over
// from the border is reset here once the pointer is back inside InnerRect.
bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && m_bCursorChanged && !m_bResizing) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (InnerRect().contains(mapFromGlobal(move->globalPos()))) {
            setCursor(Qt::ArrowCursor);
            m_bCursorChanged = false;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        for (QSlider* slider : m_pSliders) {
            if (!slider || watched != slider || press->button() != Qt::LeftButton || slider->width() <= 0)
                continue;
            // A click on the groove jumps the handle to the click.
            const double ratio = double(press->pos().x()) / double(slider->width());
            const int value = int(slider->minimum() + ratio * (slider->maximum() - slider->minimum()));
            if (value != slider->sliderPosition())
                slider->setValue(value);
        }
    }
    // The event goes on to the base filter and is not stopped here, so the slider still handles
    // the press as it normally would.
    return QFrame::eventFilter(watched, event);
}

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(m_penBorder);
    // With both radii 0 this draws a plain one-pixel rectangle. Using width-1 and height-1 keeps
    // its right and bottom lines inside the widget.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 0, 0);
}

void MainFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Only the first show toggles. Later shows, such as after a minimise, keep the current state.
    if (m_bFirstShow) {
        m_bFirstShow = false;
        RestoreOrMaximize();
    }
}
