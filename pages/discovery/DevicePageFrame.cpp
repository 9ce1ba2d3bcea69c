#include "DevicePageFrame.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QHash>
#include <QSet>
#include <QHeaderView>
#include <QStyle>
#include <QModelIndex>
#include <QRegExp>
#include <QShowEvent>
#include <QVBoxLayout>

#include "BaseDialog.h"
#include "CheckBoxTableModel.h"
#include "CheckBoxTableView.h"
#include "DeviceColumns.h"
#include "DeviceInfoMng.h"
#include "Ipv4.h"
#include "LineEdit.h"
#include "TableViewSortProxy.h"
#include "TextRoom.h"
#include "ToolBarFrame.h"
#include "ZNAppSetting.h"
#include "ZNMessageBox.h"

namespace {

// A device as the pages' messages name it: its address, name and MAC (as the
// tables show a MAC: a field that names none does not pass for one).
QString deviceLine(const DeviceInfo* device)
{
    return QStringLiteral("%1  %2  (%3)").arg(device->ipText(), device->deviceNameText(),
                                              DeviceColumns::macText(*device));
}

// Editions whose column sets have an extra column from filter code 2 on.
const int kShiftedFilterEditions[] = {34, 53};

struct FilterRemap {
    int edition;
    int code;
    int column;
};

// The toolbar's filter codes that land on another column in an edition.
const FilterRemap kFilterRemaps[] = {
    {42, 2, 3}, {42, 4, 5}, {42, 5, 6}, {42, 7, 8},
    {43, 2, 3}, {44, 2, 3},
};

// Editions whose devices serve their web page over https.
const int kHttpsLinkEditions[] = {20, 42};

// The column titles of a device's address.
constexpr int kIpAddressTitle = 32;
constexpr int kIpTitle = 191;

// What a page does around taking the LAN search list again, besides the
// reload itself.
struct ReloadVariant {
    int pageKind;
    bool enableFirst;   // re-enables its controls first
    bool clearChecks;   // leaves every row unchecked afterwards
};

const ReloadVariant kReloadVariants[] = {
    {PageDeviceInfo, true, false},
    {PagePassword, false, true},
    {PageAutoUpgrade, false, true},
};

const ReloadVariant* reloadVariant(int pageKind)
{
    for (const ReloadVariant& variant : kReloadVariants) {
        if (variant.pageKind == pageKind)
            return &variant;
    }
    return nullptr;
}

template <typename T, std::size_t N>
bool contains(const T (&list)[N], int value)
{
    for (const T& entry : list) {
        if (entry == value)
            return true;
    }
    return false;
}

int edition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

} // namespace

DevicePageFrame::DevicePageFrame(const Traits& traits, QWidget* parent)
    : QFrame(parent)
    , m_traits(traits)
{
    m_pollTimer.setParent(this);
    connect(&m_pollTimer, &QTimer::timeout, this, &DevicePageFrame::CheckWorkDeviceList);
}

DevicePageFrame::~DevicePageFrame()
{
    // No device reports to the page from here on (a page class of its own
    // reports has stopped them already).
    stopWatching();
    m_pollTimer.stop();
    // A page destroyed while the program runs gets no further broadcasts.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
}

void DevicePageFrame::Retranslate()
{
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
}

CheckBoxTableModel* DevicePageFrame::setupTable(CheckBoxTableView* view, int checkColumn, int httpsColumn)
{
    auto* model = new CheckBoxTableModel(view, m_traits.pageKind, checkColumn);
    TableViewSortProxy* proxy = model->sortProxy();
    if (httpsColumn >= 0)
        view->setCheckModelWithHttps(proxy, checkColumn, httpsColumn);
    else
        view->setCheckModel(proxy, checkColumn);
    m_models.append(model);
    if (!m_pModel) {
        m_pView = view;
        m_pModel = model;
    }
    return model;
}

CheckBoxTableView* DevicePageFrame::createTableView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new CheckBoxTableView(this);
    view->setObjectName(QStringLiteral("m_pDeviceTableView"));
    layout->addWidget(view);
    connect(view, &CheckBoxTableView::clicked, this, &DevicePageFrame::OnClickTableView);
    return view;
}

void DevicePageFrame::setCurrentTable(CheckBoxTableView* view, CheckBoxTableModel* model)
{
    m_pView = view;
    m_pModel = model;
}

int DevicePageFrame::statusKind() const
{
    return DeviceColumns::statusKind(m_traits.pageKind, edition());
}

int DevicePageFrame::waitingStatusKind() const
{
    return DeviceColumns::actionStatusKind(m_traits.pageKind);
}

QList<DeviceInfo*> DevicePageFrame::workingList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<DeviceInfo*> list;
    for (const DeviceRef& ref : m_workList)
        list.append(ref.get());
    return list;
}

QList<DeviceInfo*> DevicePageFrame::pollList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<DeviceInfo*> list;
    for (const DeviceRef& ref : m_pollList)
        list.append(ref.get());
    return list;
}

bool DevicePageFrame::isWorkPending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bWorkPending;
}

int DevicePageFrame::filterKeyColumn(int filterCode) const
{
    if (m_traits.filterColumn == PlainFilterColumn)
        return filterCode;
    const int company = edition();
    if (contains(kShiftedFilterEditions, company))
        return filterCode >= 2 ? filterCode + 1 : filterCode;
    for (const FilterRemap& remap : kFilterRemaps) {
        if (remap.edition == company && remap.code == filterCode)
            return remap.column;
    }
    return filterCode;
}

void DevicePageFrame::setFilterColumn(int filterCode)
{
    if (!m_pModel)
        return;
    filterCode = premapFilterCode(filterCode);
    if (m_traits.filterColumn == PlainFilterColumn) {
        m_pModel->sortProxy()->setFilterKeyColumn(filterKeyColumn(filterCode));
        return;
    }
    if (filterCode == m_pModel->filterCode || !m_pModel->sortFilterProxy)
        return;
    m_pModel->filterCode = filterCode;
    m_pModel->sortFilterProxy->setFilterKeyColumn(filterKeyColumn(filterCode));
}

void DevicePageFrame::setFilterText(const QString& text)
{
    if (!m_pModel)
        return;
    TableViewSortProxy* proxy = nullptr;
    if (m_traits.filterText == ComparedFilterText) {
        if (text == m_pModel->filterText || !m_pModel->sortFilterProxy)
            return;
        m_pModel->filterText = text;
        proxy = m_pModel->sortFilterProxy;
    } else {
        proxy = m_pModel->sortProxy();
    }
    proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    m_pModel->rebuildVisibleRows();
}

void DevicePageFrame::reloadDeviceList()
{
    if (!clearForNewList())
        return;
    DeviceInfoMng::GetInstance()->resetAllStatus();
    loadSearchList();
}

void DevicePageFrame::takeSearchList()
{
    if (!clearForNewList())
        return;
    m_listPending = true;
    if (isVisible())
        loadSearchList();
}

bool DevicePageFrame::clearForNewList()
{
    if (!m_pModel)
        return false;
    const ReloadVariant* variant = reloadVariant(m_traits.pageKind);
    if (variant && variant->enableFirst)
        setControlsEnabled(true);
    m_pModel->clearRows();
    return true;
}

void DevicePageFrame::loadSearchList()
{
    m_listPending = false;
    m_pModel->setDeviceList(DeviceInfoMng::GetInstance()->searchedDevices());
    const ReloadVariant* variant = reloadVariant(m_traits.pageKind);
    if (variant && variant->clearChecks) {
        m_pModel->setAllChecked(Qt::Unchecked);
        m_pModel->updateHeaderCheckState();
    }
}

void DevicePageFrame::loadPendingList() const
{
    // Taking the list only fills the table the page already stands for.
    if (m_listPending)
        const_cast<DevicePageFrame*>(this)->loadSearchList();
}

CheckBoxTableModel* DevicePageFrame::tableModel() const
{
    loadPendingList();
    return m_pModel;
}

CheckBoxTableView* DevicePageFrame::tableView() const
{
    loadPendingList();
    return m_pView;
}

void DevicePageFrame::showEvent(QShowEvent* event)
{
    loadPendingList();
    TextRoom::growToTexts(this);
    fitTablesToTitles();
    QFrame::showEvent(event);
}

void DevicePageFrame::fitTablesToTitles()
{
    // A language's column titles can be wider than the widths the page
    // gives its columns: every table of the page widens those columns.
    for (CheckBoxTableModel* model : qAsConst(m_models)) {
        if (auto* view = qobject_cast<QTableView*>(model->QObject::parent()))
            fitColumnsToTitles(view);
    }
}

void DevicePageFrame::dropDeviceRows()
{
    m_listPending = false;
    for (CheckBoxTableModel* model : qAsConst(m_models))
        model->clearRows();
}

void DevicePageFrame::setControlsEnabled(bool enabled)
{
    enablePageControls(enabled);
    if (m_traits.locksToolBar && m_pToolBar)
        m_pToolBar->SetToolBarEnabled(enabled, this);
}

void DevicePageFrame::removeFromWorkingList(DeviceInfo* device, bool* emptied)
{
    DeviceRef removed;   // released after the page mutex, which guards nothing else
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_workList.size(); ++i) {
        if (m_workList.at(i).get() == device) {
            removed = m_workList.takeAt(i);
            *emptied = m_workList.isEmpty();
            break;
        }
    }
}

void DevicePageFrame::onDeviceTaskDone(DeviceInfo* device, bool done)
{
    if (!device)
        return;
    // Only a report that takes the last device of this page's own work off
    // the list ends the work: a second report, or one for work of another
    // page that this page watched earlier, must not unlock the toolbar.
    // The row is refreshed before the device leaves the list: once the last
    // device has left, no report is still touching the page, which may then
    // be unlocked, or deleted.
    refreshDeviceRow(device, false);
    // Queued before the device leaves the list: the devices waiting for it
    // are still on the list, so the work cannot end before they are handled.
    if (done && m_ordering.load()) {
        const DeviceRef ended(device);
        QMetaObject::invokeMethod(this, [this, ended] { addressMoveEnded(ended.get()); }, Qt::QueuedConnection);
    }
    bool emptied = false;
    if (done)
        removeFromWorkingList(device, &emptied);
    if (emptied)
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(m_traits.doneEvent)));
}

void DevicePageFrame::refreshDeviceRow(DeviceInfo* device, bool wholeRow)
{
    Q_UNUSED(wholeRow)   // the model repaints the whole row in every case
    for (CheckBoxTableModel* model : qAsConst(m_models))
        model->refreshDevice(device);
}

void DevicePageFrame::finishWork()
{
    dropAddressOrder();
    if (m_traits.workPendingFlag) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bWorkPending = false;
        }
        m_pollTimer.stop();
    }
    setControlsEnabled(true);
}

void DevicePageFrame::releaseWorkLists()
{
    QList<DeviceRef> dropped;   // released after the page mutex
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped = m_workList + m_pollList;
    m_workList.clear();
    m_pollList.clear();
}

void DevicePageFrame::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == m_traits.doneEvent)
        finishWork();
    else if (type == ZNAppSetting::EventLanguageChanged || type == ZNAppSetting::EventProtocolChanged) {
        Retranslate();
        TextRoom::growToTexts(this);
        fitTablesToTitles();
    }
}

void DevicePageFrame::CheckWorkDeviceList()
{
    bool busy = false;
    QList<DeviceRef> ended;   // released after the page mutex
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_traits.workPendingFlag || m_bWorkPending) {
            // Working from the moment its task is queued (a busy pool may
            // hold it back) until its job has ended.
            for (const DeviceRef& ref : qAsConst(m_pollList)) {
                if (ref->isWorking()) {
                    busy = true;
                    break;
                }
            }
        }
        // The work is over: devices whose jobs only refresh their rows (a
        // reboot, a restore) leave the working list with it, so that no late
        // report can end a later piece of work.
        if (!busy)
            ended.swap(m_workList);
    }
    if (!busy) {
        setControlsEnabled(true);
        m_pollTimer.stop();
    }
}

bool DevicePageFrame::takeCheckedDevices(bool fillPollList, int titleNumber)
{
    loadPendingList();
    if (!m_pView || m_pView->headerCheckState() == 0) {
        takeDevices({}, fillPollList);
        showWarning(51, titleNumber);
        return false;
    }
    QList<DeviceInfo*> rows;
    m_pModel->checkedRows(rows);
    takeDevices(rows, fillPollList);
    return true;
}

void DevicePageFrame::takeDevices(const QList<DeviceInfo*>& devices, bool fillPollList)
{
    QList<DeviceRef> refs;
    refs.reserve(devices.size());
    for (DeviceInfo* device : devices)
        refs.append(DeviceRef(device));
    QList<DeviceRef> dropped;   // released after the page mutex, which guards nothing else
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped = m_workList;
    m_workList = refs;
    if (fillPollList) {
        dropped += m_pollList;
        m_pollList = refs;
    }
}

void DevicePageFrame::startWork(Task task, const std::function<void(DeviceInfo*)>& prepare, bool startPoll,
                                bool lock)
{
    dropAddressOrder();
    startWork([task](DeviceInfo*) { return task; }, prepare, startPoll, lock);
}

void DevicePageFrame::startAddressChange(Task task, const std::function<void(DeviceInfo*)>& prepare)
{
    m_moveTask = task;
    m_ordering.store(m_moveOrder.hasWaits());
    startWork([this, task](DeviceInfo* device) { return m_moveOrder.waits(device) ? Task(nullptr) : task; },
              prepare, false);
}

void DevicePageFrame::dropAddressOrder()
{
    m_ordering.store(false);
    m_moveOrder.clear();
    m_moveTask = nullptr;
}

void DevicePageFrame::addressMoveEnded(DeviceInfo* device)
{
    const AddressMoveOrder::Step step = m_moveOrder.ended(device);
    for (DeviceInfo* next : step.released) {
        if (!DeviceInfo::submitTask(m_moveTask, next, false))
            onDeviceTaskDone(next, true);
    }
    const int kind = waitingStatusKind();
    for (const auto& blocked : step.blocked) {
        DeviceInfo* waiting = blocked.first;
        const DeviceInfo* holder = blocked.second;
        // Never sent: the address it was to take is still the holder's.
        if (kind == StatusCurrent)
            waiting->setStatus(DevStatusFailed);
        else
            waiting->setSlotStatus(kind, DevStatusFailed);
        waiting->setStatusNote(DevStatusFailed, deviceLine(holder));
        // Its own report frees (or fails) the devices that wait for it in turn.
        onDeviceTaskDone(waiting, true);
    }
}

void DevicePageFrame::startWork(const std::function<Task(DeviceInfo*)>& taskFor,
                                const std::function<void(DeviceInfo*)>& prepare, bool startPoll, bool lock)
{
    if (lock)
        setControlsEnabled(false);
    if (m_traits.workPendingFlag) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWorkPending = true;
    }

    const QList<DeviceInfo*> devices = workingList();
    const int kind = waitingStatusKind();
    for (DeviceInfo* device : devices) {
        if (kind == StatusCurrent)
            device->setStatus(DevStatusWaiting);
        else
            device->setSlotStatus(kind, DevStatusWaiting);
        device->watchIfUnset(m_traits.pageKind, this);
        if (prepare)
            prepare(device);
        if (m_pModel)
            m_pModel->refreshRow(device->rowIndex(m_traits.pageKind), false);
    }
    for (DeviceInfo* device : devices) {
        // No task yet: the device waits for another one (an address change).
        const Task task = taskFor(device);
        if (!task)
            continue;
        // A task the pool refuses (it is stopping) ends here, so the page
        // does not wait for a report that cannot come.
        if (!DeviceInfo::submitTask(task, device, false))
            onDeviceTaskDone(device, true);
    }
    if (startPoll && m_traits.pollInterval > 0)
        m_pollTimer.start(m_traits.pollInterval);
}

namespace {

void showWarningBox(QWidget* parent, const QString& text, int titleNumber, ZNMessageBox::TextKind kind)
{
    auto* box = new ZNMessageBox(text, parent, 0, 2, kind);
    BaseDialog dialog(box, ZNAppSetting::GetText(titleNumber), parent);
    dialog.exec();
    delete box;
}

} // namespace

void DevicePageFrame::showWarning(int textNumber, int titleNumber)
{
    showWarningBox(this, ZNAppSetting::GetText(textNumber), titleNumber, ZNMessageBox::ProgramText);
}

void DevicePageFrame::showWarningText(const QString& text, int titleNumber)
{
    // Addresses, names and typed texts: markup in them is neither drawn nor followed.
    showWarningBox(this, text, titleNumber, ZNMessageBox::DeviceText);
}

void DevicePageFrame::showMessage(int textNumber, int titleNumber, int buttons, int icon, bool bordered)
{
    auto* box = new ZNMessageBox(ZNAppSetting::GetText(textNumber), this, buttons, icon);
    BaseDialog dialog(box, ZNAppSetting::GetText(titleNumber), this);
    if (bordered)
        dialog.setStyleSheet(QStringLiteral("border:1px solid rgb(134, 134, 134);"));
    dialog.exec();
    delete box;
}

void DevicePageFrame::showLeftUnchanged(const QList<DeviceInfo*>& unchanged, int titleNumber)
{
    const int kListed = 15;
    QStringList lines{ZNAppSetting::GetText(290)};
    for (int i = 0; i < unchanged.size() && i < kListed; ++i) {
        const DeviceInfo* device = unchanged.at(i);
        lines << deviceLine(device);
    }
    if (unchanged.size() > kListed)
        lines << QStringLiteral("... +%1").arg(unchanged.size() - kListed);
    showWarningText(lines.join(QLatin1Char('\n')), titleNumber);
}

QList<DeviceInfo*> DevicePageFrame::listedDevices() const
{
    DeviceInfoMng* lists = DeviceInfoMng::GetInstance();
    QList<DeviceInfo*> devices = lists->searchedDevices() + lists->extranetDevices();
    if (m_pModel)
        devices += m_pModel->allRows();
    return devices;
}

namespace {

// The new address of the i-th device of a change, as a refusal names it:
// the field holds the first device's; a later device's is named by the
// device that was to take it.
QString newAddressLine(const DeviceInfo* mover, int i, const QString& label, const QString& address)
{
    if (i == 0)
        return QStringLiteral("%1: %2").arg(label, address);
    return QStringLiteral("%1  ->  %2").arg(deviceLine(mover), address);
}

// One device listed twice (by two searches) answers with one MAC from one
// address: the rows' identities, whatever way each answer wrote the MAC. The
// key is empty when the row's identity names no MAC (its field does not read
// as one): such a row is the same device as no other row.
QString sameDeviceKey(const DeviceInfo* device)
{
    const DeviceInfo::Identity id = device->identity();
    return id.mac.isEmpty() ? QString() : id.mac + QLatin1Char('@') + id.ip;
}

} // namespace

bool DevicePageFrame::refuseHeldAddresses(const QList<DeviceInfo*>& movers, const QStringList& addresses,
                                          const QString& label, int titleNumber)
{
    dropAddressOrder();
    const int count = qMin(movers.size(), addresses.size());
    const QList<DeviceInfo*> moving = movers.mid(0, count);
    // Which device of the change a listed device is: the same entry, or the
    // same device listed again by another search.
    QHash<const DeviceInfo*, int> moverOf;
    QHash<QString, int> moverByKey;
    for (int j = 0; j < count; ++j) {
        moverOf.insert(moving.at(j), j);
        const QString key = sameDeviceKey(moving.at(j));
        if (!key.isEmpty())
            moverByKey.insert(key, j);
    }
    auto moverIndex = [&](const DeviceInfo* device) {
        const int j = moverOf.value(device, -1);
        if (j >= 0)
            return j;
        const QString key = sameDeviceKey(device);
        return key.isEmpty() ? -1 : moverByKey.value(key, -1);
    };
    // A device of the change that keeps its address (none given, or its own) stays.
    auto leaves = [&](int j) {
        return j >= 0 && !addresses.at(j).isEmpty() && addresses.at(j) != moving.at(j)->ipText();
    };
    // Every listed device by its address, looked up once per mover (lists run to hundreds).
    QHash<QString, QList<DeviceInfo*>> rowsAt;
    QSet<const DeviceInfo*> seen;
    for (DeviceInfo* device : listedDevices()) {
        if (device && !seen.contains(device)) {
            seen.insert(device);
            rowsAt[device->ipText()].append(device);
        }
    }
    for (int i = 0; i < count; ++i) {
        const QString& address = addresses.at(i);
        if (address.isEmpty())
            continue;
        for (DeviceInfo* holder : rowsAt.value(address)) {
            // The device itself, or a device of the change that moves away first.
            const int j = moverIndex(holder);
            if (j == i || leaves(j))
                continue;
            showWarningText(QStringLiteral("%1\n%2\n%3")
                                .arg(ZNAppSetting::GetText(RefusalText::AddressHeld),
                                     newAddressLine(moving.at(i), i, label, address), deviceLine(holder)),
                            titleNumber);
            return true;
        }
    }
    QList<DeviceInfo*> circle;
    if (m_moveOrder.plan(moving, addresses.mid(0, count), &circle))
        return false;
    // Each device of the circle waits for the next to leave: none can go first.
    QStringList lines{ZNAppSetting::GetText(RefusalText::AddressCircle), label + QLatin1Char(':')};
    for (DeviceInfo* device : qAsConst(circle)) {
        lines << QStringLiteral("%1  ->  %2").arg(deviceLine(device), addresses.at(moving.indexOf(device)));
    }
    showWarningText(lines.join(QLatin1Char('\n')), titleNumber);
    return true;
}

bool DevicePageFrame::refuseGatewayAddresses(const QList<DeviceInfo*>& movers, const QStringList& addresses,
                                             const QString& gateway, const QString& label,
                                             const QString& gatewayLabel, int titleNumber)
{
    const int count = qMin(movers.size(), addresses.size());
    // Each gateway with the device whose it is (none for the typed one).
    QHash<QString, const DeviceInfo*> gateways;
    for (int j = 0; j < count; ++j) {
        const QString own = movers.at(j)->gateway();
        if (isValidIpv4(own) && own != QLatin1String("0.0.0.0") && !gateways.contains(own))
            gateways.insert(own, movers.at(j));
    }
    if (!gateway.isEmpty())
        gateways.insert(gateway, nullptr);
    for (int i = 0; i < count; ++i) {
        const QString& address = addresses.at(i);
        const auto it = gateways.constFind(address);
        if (address.isEmpty() || it == gateways.constEnd())
            continue;
        QString whose = QStringLiteral("%1: %2").arg(gatewayLabel, address);
        if (const DeviceInfo* device = it.value())
            whose += QStringLiteral("  ") + deviceLine(device);
        showWarningText(QStringLiteral("%1\n%2\n%3")
                            .arg(ZNAppSetting::GetText(gatewayAddressText()),
                                 newAddressLine(movers.at(i), i, label, address), whose),
                        titleNumber);
        return true;
    }
    return false;
}

void DevicePageFrame::fitColumnsToTitles(QTableView* view)
{
    if (!view)
        view = m_pView;
    if (!view)
        return;
    QHeaderView* header = view->horizontalHeader();
    // A column of addresses shows the longest address whole (an installer's
    // 192.168.100.200, or the zero-padded form some editions show), whatever
    // its title.
    // The item's text margins, as the style draws them, and a pixel to spare.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
    const int addressWidth = view->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + margins;
    const QString addressTitles[] = {ZNAppSetting::GetText(kIpAddressTitle), ZNAppSetting::GetText(kIpTitle)};
    for (int column = 0; column < header->count(); ++column) {
        int wanted = header->sectionSizeHint(column);
        const QString title = view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString();
        if (!title.isEmpty() && (title == addressTitles[0] || title == addressTitles[1]))
            wanted = qMax(wanted, addressWidth);
        if (header->sectionSize(column) < wanted)
            header->resizeSection(column, wanted);
    }
}

void DevicePageFrame::presetLoginEdits(LineEdit* user, LineEdit* password)
{
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    user->setText(settings->GetDefaultUser());
    password->setText(settings->GetDefaultPassword());
    user->setLimit(16);
    password->setLimit(16);
}

bool DevicePageFrame::credentialsGiven(const QString& user, const QString& password)
{
    if (user.isEmpty() || password.isEmpty()) {
        showWarning(222);
        return false;
    }
    return true;
}

void DevicePageFrame::storeLogin(DeviceInfo* device, const QString& user, const QString& password, int streamIndex)
{
    device->setOperationParams(user, password, QString(), QString(), QString(), QString(), QString(), streamIndex, 0,
                               0, 0);
}

bool DevicePageFrame::linkUsesHttps(const DeviceInfo* device) const
{
    switch (m_traits.link) {
    case HttpsByMark:
        return device->httpsCheckState() == Qt::Checked;
    case HttpsByEdition:
        return contains(kHttpsLinkEditions, edition());
    default:
        return false;
    }
}

QUrl DevicePageFrame::webPageUrl(const QString& ipv4, int port, bool https)
{
    unsigned char parts[4];
    if (!parseIpv4(ipv4, parts) || port < 1 || port > 65535)
        return QUrl();
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]));
    url.setPort(port);
    return url;
}

void DevicePageFrame::OnClickTableView(const QModelIndex& index)
{
    if (index.column() != 1 || m_traits.link == NoLink || !m_pModel)
        return;
    DeviceInfo* device = m_pModel->deviceAt(index);
    if (!device)
        return;
    const bool https = linkUsesHttps(device);
    const QUrl url = webPageUrl(device->ipText(), https ? 443 : device->webPort(), https);
    // Opened by the desktop's browser as the user, never through a shell.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void DevicePageFrame::applyColumnWidths(const EditionColumnWidth* rows, std::size_t count)
{
    if (!m_pView)
        return;
    const int company = edition();
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].edition == -1 || rows[i].edition == company)
            m_pView->setColumnWidth(rows[i].column, rows[i].width);
    }
}

void DevicePageFrame::colourLabels(const QList<QLabel*>& labels, const EditionColour* rows, std::size_t count)
{
    const int company = edition();
    for (std::size_t i = 0; i < count; ++i) {
        if (rows[i].edition != company)
            continue;
        for (QLabel* label : labels) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::All, QPalette::WindowText, rows[i].colour);
            label->setPalette(palette);
        }
    }
}

void DevicePageFrame::fitButtonToText(QAbstractButton* button)
{
    const int padding = 2 * button->fontMetrics().averageCharWidth() + 8;
    const int wanted = button->fontMetrics().horizontalAdvance(button->text()) + padding;
    button->setMinimumWidth(qMin(qMax(wanted, 72), button->maximumWidth()));
}
