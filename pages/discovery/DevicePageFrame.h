#ifndef DEVICEPAGEFRAME_H
#define DEVICEPAGEFRAME_H

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

#include "AddressMoveOrder.h"
#include "DeviceInfo.h"
#include "DevicePage.h"
#include "LanguageTable.h"

class CheckBoxTableModel;
class CheckBoxTableView;
class QAbstractButton;
class QLabel;
class LineEdit;
class QModelIndex;
class QTableView;
#include "ToolBarFrame.h"

// The frame every batch page shares: a check-box device table of the page's
// kind behind its sort proxy, the page mutex, the working and poll lists, the
// poll timer, the toolbar lock and the page's work-finished event. A page
// describes itself with Traits and fills in a few hooks (its own controls,
// its texts, its filter column mapping); the filter, reload, done-report,
// poll and web-link behaviour is here once.
//
// Threads: everything runs on the GUI thread except onDeviceTaskDone, which
// device jobs call from worker threads; it changes the working list under
// the page mutex and leaves the table and the work-finished event to the GUI
// thread.
class DevicePageFrame : public QFrame, public DevicePage
{
    Q_OBJECT
public:
    enum FilterColumnRule {
        RemappedFilterColumn,  // compared with the stored code, mapped per edition
        PlainFilterColumn      // applied as it comes (the proxy is created when missing)
    };
    enum FilterTextRule {
        ComparedFilterText,    // an unchanged text is not applied again
        PlainFilterText        // every text is applied
    };
    enum LinkRule {
        NoLink,
        PlainLink,             // http on the device's web port
        HttpsByMark,           // https on 443 when the row's https box is checked
        HttpsByEdition         // https on 443 in the editions with https devices
    };

    struct Traits {
        int pageKind;            // PageKind of the table and of the device fields
        int doneEvent;           // the work-finished event the page posts itself
        int pollInterval;        // ms; 0: the page has no poll timer
        bool workPendingFlag;    // the done event also ends the poll
        bool locksToolBar;       // false: the page works with the toolbar open
        FilterColumnRule filterColumn;
        FilterTextRule filterText;
        LinkRule link;
    };

    // A device task of the worker pool (the argument is the device).
    using Task = void (*)(void*);

    // Per-edition styling kept as tables. A width row of edition -1 holds for
    // every edition; the rows of the current edition apply in order.
    struct EditionColumnWidth {
        int edition;
        int column;
        int width;
    };
    struct EditionColour {
        int edition;
        QColor colour;
    };

    DevicePageFrame(const Traits& traits, QWidget* parent);
    ~DevicePageFrame() override;

    void setToolBar(ToolBarFrame* toolBar) { m_pToolBar = toolBar; }
    ToolBarFrame* toolBar() const { return m_pToolBar; }

    // Sets every text of the page from the language table. The base only
    // registers the page for the broadcasts; a page sets its texts and calls it.
    virtual void Retranslate();

    // The toolbar's filter column code and filter text for this page.
    void setFilterColumn(int filterCode);
    void setFilterText(const QString& text);

    // Takes the LAN search list from DeviceInfoMng again (statuses reset).
    virtual void reloadDeviceList();
    // The end of a search: the search page has reset the statuses once for
    // every page. A page on screen takes the new list now; a hidden one
    // takes it when it is shown or its table is first asked for, so a search
    // of thousands of devices does not fill thirteen tables at once.
    void takeSearchList();
    // Forgets the table's rows; the search start does this before it lets
    // the devices of the previous search go.
    void dropDeviceRows();

    // The page's controls and, when the page locks it, the toolbar.
    void setControlsEnabled(bool enabled);

    // DevicePage
    int devicePageKind() const override { return m_traits.pageKind; }
    void onDeviceTaskDone(DeviceInfo* device, bool done) override;
    using DevicePage::onDeviceTaskDone;

    // The StatusKind that this page's status column shows.
    int statusKind() const;
    // The StatusKind that this page's actions mark "waiting"; in some
    // editions the column shows another one.
    int waitingStatusKind() const;
    // A list the page has not taken yet (see takeSearchList) is taken first.
    CheckBoxTableModel* tableModel() const;
    CheckBoxTableView* tableView() const;
    QList<DeviceInfo*> workingList() const;
    QList<DeviceInfo*> pollList() const;
    bool isPolling() const { return m_pollTimer.isActive(); }
    bool isWorkPending() const;
    const Traits& traits() const { return m_traits; }

    // The address a click on a device's IP cell opens: built from the parsed
    // address and a port in 1..65535, never from the raw record text. An
    // invalid URL when either is not valid.
    static QUrl webPageUrl(const QString& ipv4, int port, bool https);

public slots:
    // The poll: re-enables the page once no device of the last action is
    // working (a task queued or running, or a session held).
    void CheckWorkDeviceList();
    // A click in the table; column 1 opens the device's web page.
    void OnClickTableView(const QModelIndex& index);

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Hooks.
    // Enables or disables the page's own buttons and inputs.
    virtual void enablePageControls(bool enabled) { Q_UNUSED(enabled) }
    // A page's own code mapping, applied before the code is compared and
    // stored (the point-to-point page's extra columns).
    virtual int premapFilterCode(int filterCode) const { return filterCode; }
    // The proxy's filter key column for a filter code.
    virtual int filterKeyColumn(int filterCode) const;
    // Whether the link of this device goes over https on port 443.
    virtual bool linkUsesHttps(const DeviceInfo* device) const;

    // Set-up: a model of the page's kind on view, its proxy set on the view
    // (with the https column when httpsColumn >= 0) and the click connected.
    CheckBoxTableModel* setupTable(CheckBoxTableView* view, int checkColumn = 0, int httpsColumn = -1);
    // A view filling the page, for a page whose form holds only the table.
    CheckBoxTableView* createTableView();
    // Makes another model and view current (the search page's two tables).
    void setCurrentTable(CheckBoxTableView* view, CheckBoxTableModel* model);

    // Steps of an action slot.
    // Clears the lists; with no checked visible row shows text 51 (titled
    // text titleNumber) and gives false; else fills the working list (and
    // the poll list) with the checked rows in view order.
    bool takeCheckedDevices(bool fillPollList = true, int titleNumber = 6);
    // Clears the lists and makes devices the working list (and the poll list).
    void takeDevices(const QList<DeviceInfo*>& devices, bool fillPollList = true);
    // Locks (unless lock is false: an action that leaves the page usable),
    // marks each device of the working list waiting in the page's status,
    // makes the page its watcher, lets prepare store the operation's values,
    // queues task per device and starts the poll timer.
    void startWork(Task task, const std::function<void(DeviceInfo*)>& prepare,
                   bool startPoll = true, bool lock = true);
    // The same with a task chosen per device (an action whose devices start
    // at different steps).
    void startWork(const std::function<Task(DeviceInfo*)>& taskFor, const std::function<void(DeviceInfo*)>& prepare,
                   bool startPoll = true, bool lock = true);
    // A warning box with OK, titled text titleNumber. showWarningText's text
    // may hold what devices or users typed: it is shown as plain text.
    void showWarning(int textNumber, int titleNumber = 6);
    void showWarningText(const QString& text, int titleNumber = 6);
    // A message box with buttons (0 OK, 1 OK and Cancel) and icon (0
    // information, 2 warning), titled text titleNumber; bordered: drawn with
    // the grey border of the firmware pages' file checks.
    void showMessage(int textNumber, int titleNumber, int buttons, int icon, bool bordered);
    // Names the devices a consecutive batch leaves unchanged because the
    // subnet has no more addresses (text 290, the first 15 of them).
    void showLeftUnchanged(const QList<DeviceInfo*>& unchanged, int titleNumber = 6);
    // An address change must not put a device onto an address that another
    // listed device still holds (an address conflict on the network).
    // movers[i] is to take addresses[i]; every device of listedDevices()
    // counts, checked or not, shown or not. A device of the change may take
    // the address of another device of the change, which then moves first
    // (startAddressChange keeps that order); a device listed again by
    // another search is known by its MAC at its address. Refused, with true
    // (nothing may be sent): an address held by a device outside the change
    // (the reason, the field label and the address, the device holding it),
    // and moves that wait for each other in a circle (the reason, the field
    // label, each device of the circle with the address it was to take).
    bool refuseHeldAddresses(const QList<DeviceInfo*>& movers, const QStringList& addresses, const QString& label,
                             int titleNumber = 6);
    // Nor may a change hand out a gateway's address: the subnet would lose
    // its router. The gateways are the typed one (empty: none typed) and
    // each device's of the change as it holds it now. Refused, with true
    // (nothing may be sent): gatewayAddressText(), the field label and the
    // address, the gateway's label and the gateway, and the device whose
    // gateway it is when it is not the typed one.
    bool refuseGatewayAddresses(const QList<DeviceInfo*>& movers, const QStringList& addresses,
                                const QString& gateway, const QString& label, const QString& gatewayLabel,
                                int titleNumber = 6);
    // The language text that opens the gateway refusal.
    static int gatewayAddressText() { return RefusalText::GatewayAddress; }
    // Every device the program lists, each holding its address: this page's
    // rows and the LAN and point-to-point search lists. A page with more
    // tables adds their rows.
    virtual QList<DeviceInfo*> listedDevices() const;
    // startWork for the address change that refuseHeldAddresses let through:
    // a device whose new address another device of the change holds is
    // queued once that device has moved away, and ends as failed, naming
    // it, when it has not.
    void startAddressChange(Task task, const std::function<void(DeviceInfo*)>& prepare);
    // Widens each column of the page's table (or of view) whose title its
    // width would cut.
    void fitColumnsToTitles(QTableView* view = nullptr);
    // The same for every table of the page.
    void fitTablesToTitles();
    // The login edits of a page: the settings' default user and password,
    // at most 16 characters each.
    static void presetLoginEdits(LineEdit* user, LineEdit* password);
    // Text 222 and false when the user name or the password is empty.
    bool credentialsGiven(const QString& user, const QString& password);
    // The login of an action that has no values of its own to store: the
    // operation parameters with empty texts and zeros but the stream index.
    static void storeLogin(DeviceInfo* device, const QString& user, const QString& password, int streamIndex = 0);

    // Per-edition styling (tables of EditionColumnWidth and EditionColour).
    template <std::size_t N>
    void applyColumnWidths(const EditionColumnWidth (&rows)[N]) { applyColumnWidths(rows, N); }
    void applyColumnWidths(const EditionColumnWidth* rows, std::size_t count);
    // The text colour (window text, all colour groups) of the labels in the
    // current edition, when the table names one.
    template <std::size_t N>
    static void colourLabels(const QList<QLabel*>& labels, const EditionColour (&rows)[N])
    {
        colourLabels(labels, rows, N);
    }
    static void colourLabels(const QList<QLabel*>& labels, const EditionColour* rows, std::size_t count);
    // Widens a button to show its text with some room, within its maximum
    // width (a longer word in another language would otherwise touch its edges).
    static void fitButtonToText(QAbstractButton* button);

    // A standard mutex: the thread checkers see its ordering, which they
    // cannot for a contended QMutex of an uninstrumented Qt.
    std::mutex& pageMutex() const { return m_mutex; }
    // Repaints the device's row on any table of the page (any thread).
    virtual void refreshDeviceRow(DeviceInfo* device, bool wholeRow);
    // Ends the work: the done event and the poll come here.
    void finishWork();
    // Lets go of the devices of the last action (working and poll lists),
    // for a page whose work has ended without every device reported done.
    void releaseWorkLists();

    // The toolbar is destroyed before the pages at shutdown.
    QPointer<ToolBarFrame> m_pToolBar;

private:
    void removeFromWorkingList(DeviceInfo* device, bool* emptied);
    // A device of an ordered address change has ended (GUI thread): queues
    // the devices that waited for it, or fails them when it did not move.
    void addressMoveEnded(DeviceInfo* device);
    void dropAddressOrder();

    AddressMoveOrder m_moveOrder;
    Task m_moveTask = nullptr;
    // Set while devices of an address change wait: reports are then carried
    // to addressMoveEnded (reports come from worker threads too).
    std::atomic<bool> m_ordering{false};

    // The first steps of taking a new list: the controls (on the pages that
    // enable them first) and an empty table; false without a table.
    bool clearForNewList();
    // The rows of the LAN search list, without the status reset.
    void loadSearchList();
    void loadPendingList() const;

    const Traits m_traits;
    CheckBoxTableView* m_pView = nullptr;
    CheckBoxTableModel* m_pModel = nullptr;
    QList<CheckBoxTableModel*> m_models;
    bool m_listPending = false;   // a search list not taken yet (hidden page)

    mutable std::mutex m_mutex;
    QList<DeviceRef> m_workList;   // guarded by m_mutex
    QList<DeviceRef> m_pollList;   // guarded by m_mutex
    bool m_bWorkPending = false;   // guarded by m_mutex
    QTimer m_pollTimer;
};

#endif // DEVICEPAGEFRAME_H
