#ifndef SEARCHFRAME_H
#define SEARCHFRAME_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <vector>

#include "DevicePageFrame.h"
#include "LanSearch.h"
#include "SearchIntake.h"

class CheckBoxTableModel;
class QModelIndex;
class QResizeEvent;

namespace Ui {
class SearchFrame;
}

// The LAN search page: finds the devices on the local network with the
// method the edition, the protocol setting and the toolbar's search-protocol
// selector choose, drops duplicates, sorts them by address, hands the list to
// DeviceInfoMng and its table, and then makes the other batch pages reload.
//
// A search runs from startSearch (toolbar locked, tables empty) to event
// SearchFinished (toolbar released, pages reloaded) and finishes exactly
// once: by its end marker, or by the search time limit when an end marker
// never comes. Results and end markers that arrive after the finish are
// dropped. Results arrive on the SDK libraries' threads, which do all the
// work that needs no widget: they read the reply, build the device, judge it
// (SearchIntake) and append it to the result list under the page mutex,
// holding the settings' closing-flag mutex while they use the page; the
// thread of the end marker sorts the list. The GUI thread then takes the
// sorted rows into the table a batch at a time and hands the list to the
// other pages one per turn of its event loop (statuses reset once for all;
// a page on screen fills its table then, a hidden one when it is shown), so
// no step holds it for long.
class SearchFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit SearchFrame(QWidget* parent = nullptr);
    ~SearchFrame() override;

    void Retranslate() override;

    // The pages that reload their device lists at the end of every search,
    // in this order; each may be null.
    void setPageFrames(QWidget* upgrade, QWidget* deviceInfo, QWidget* importExport,
                       QWidget* password, QWidget* excel, QWidget* stream, QWidget* osd,
                       QWidget* recovery, QWidget* initial, QWidget* reboot, QWidget* rename,
                       QWidget* developer, QWidget* autoUpgrade);
    // Starts a search unless the toolbar is locked (by this page's running
    // search or by any page's work): a locked toolbar means devices of the
    // current list may be in use, and a search would let them go.
    void startSearch();
    // 0 the normal table, 1 the ONVIF table; then a search starts.
    void switchSearchView(int position);
    // The device of the current row of the visible table; null when none.
    DeviceInfo* currentDevice() const;
    void getUserPassword(QString& user, QString& password) const;

    void showEditGroup(bool show);
    void setEditEnabled(bool enabled);

    // The report of a network change or query: the device leaves the working
    // list when remove is true; the row is repainted.
    void onDeviceTaskDone(DeviceInfo* device, bool wholeRow, bool remove) override;
    using DevicePageFrame::onDeviceTaskDone;

    // Search callbacks; context is the page.
    static void onMultiSearchResult(const char* json, void* context);
    static int onSdkSearchResult(const SearchDevRsp* record, void* context);
    // One result of the running search; null is the end marker of one search.
    void addSearchResult(const SearchDevRsp* record);

    // The order of search results: valid addresses by value, then the other
    // texts among themselves by text (a strict weak ordering).
    static bool lessByIpv4(const DeviceInfo* a, const DeviceInfo* b);

    // Rows the table takes per turn of the GUI thread's event loop.
    static constexpr int HandOverBatch = 1000;

    // How long a search may wait for its end marker before it ends with the
    // devices found so far. Tests shorten it.
    static void setSearchTimeLimit(int ms);
    static int searchTimeLimit();

    // From startSearch until the end event has released the toolbar: while
    // it holds, a request to search again (a view switch among them) is
    // refused.
    bool isSearching() const;
    // Steady-clock time (ns) at which the end marker that finished the last
    // search arrived; for measurements.
    qint64 lastEndMarkerNs() const { return m_lastEndMarkerNs.load(); }
    LanSearch::Method lastSearchMethod() const { return m_lastMethod; }
    CheckBoxTableModel* normalModel() const { return m_pNormalModel; }
    CheckBoxTableModel* onvifModel() const { return m_pOnvifModel; }
    CheckBoxTableView* normalView() const;
    CheckBoxTableView* onvifView() const;

signals:
    void SearchFrameDoubleClick();
    // The end of a search has been handled (toolbar released, pages
    // reloaded); deviceCount devices are listed.
    void searchFinished(int deviceCount);

public slots:
    void onClickTableView(const QModelIndex& index);
    void onHeadCheckChanged(Qt::CheckState state);
    void OnBtnModifyClicked();
    void OnNetModeChanged(int nIndex);
    void OnDoubleClickTableView(const QModelIndex& index);
    void OnRefreshTimeOut();
    void on_m_pBtnQuery_clicked();

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enablePageControls(bool enabled) override;

private slots:
    void finishSearch();
    void onSearchTimeLimit();

private:
    enum SearchState {
        SearchIdle,
        SearchRunning,
        SearchFinishing,  // finishSearch is on its way to the GUI thread
        SearchHandingOver, // the GUI thread takes the rows, batch by batch
        SearchEnding       // the end event, which releases the toolbar, is on its way
    };

    struct FoundRow {
        quint32 address;
        DeviceInfo* device;
    };

    enum LayoutMode {
        LayoutNone,
        LayoutOneRow,
        LayoutTwoRows
    };

    void addResult(const SearchDevRsp* record, bool fromSdkCallback);
    CheckBoxTableModel* currentModel() const;
    QList<DeviceInfo*> listedDevices() const override;
    bool isOnvifMode() const;
    bool mediaPortShown() const;
    // Fills the address edits from a device; withDnsAndMode also the DNS
    // edits and the mode combo (a row click in single mode).
    void fillEditGroup(const DeviceInfo* device, bool withDnsAndMode);
    void clearAddressEdits(bool withDns);
    // The devices of a network change or query: the checked rows in batch
    // mode, the current row's device in single mode.
    QList<DeviceInfo*> editTargets() const;
    // The address texts of a change are dotted IPv4 addresses (an empty one
    // keeps the device's own), and the typed address is not the typed
    // gateway nor the first device's own; false after telling the user.
    bool checkAddressTexts(const QString& ip, const QString& gateway, const QString& mask,
                           const QString& dns1, const QString& dns2);
    // A batch's consecutive addresses, one per device from the first on;
    // fewer when the subnet ran out (the user is told which devices are left
    // unchanged). False after a message when the start or the mask is unusable.
    bool planAddresses(const QString& start, const QString& mask, const QList<DeviceInfo*>& targets,
                       QStringList* addresses);
    void showInvalidField(const QString& label, const QString& text);
    void arrangeEditGroup(LayoutMode mode);
    // The edition's colours, fonts, heights and style sheet names.
    void applyEditGroupLook();
    void applyColumnWidths();
    void stopSdkSearches();
    void handleSearchFinished();
    // Sorts the result list by address and notes what the limits dropped;
    // under the page mutex, once no result is taken any more.
    void closeResults();
    // One step of the hand-over: a batch of rows, or one page's new list.
    void handOverStep();

    Ui::SearchFrame* ui;
    CheckBoxTableModel* m_pNormalModel = nullptr;
    CheckBoxTableModel* m_pOnvifModel = nullptr;
    CheckBoxTableView* m_pCurView = nullptr;
    QList<QPointer<QWidget>> m_pages;

    // The search's own hold on the toolbar lock, apart from the page's hold
    // for a network change.
    QObject m_searchLock;

    // Guarded by the page mutex.
    SearchState m_searchState = SearchIdle;
    std::vector<FoundRow> m_results;
    bool m_resultsSorted = false;
    QString m_limitMessage;   // what the search's limits dropped, for after the hand-over
    SearchIntake m_intake{SearchIntake::SameAddressAndMac};
    bool m_bEndMarkerSeen = false;
    int m_searchProtocol = 0;
    int m_searchEdition = 0;
    int m_staleNetSdkEnds = 0;   // end markers still to come from abandoned network SDK searches
    LanSearch::Method m_searchMethod = LanSearch::NetSdkSearch;
    std::atomic<bool> m_bSearchOnvif{false};
    std::atomic<qint64> m_lastEndMarkerNs{0};

    // GUI thread only.
    QList<DeviceInfo*> m_handOver;       // the sorted rows being taken
    int m_handOverNext = 0;              // the next row to take, then the next page to reload
    CheckBoxTableModel* m_handOverModel = nullptr;
    bool m_lastSearchLimited = false;
    int m_onvifHandle = 0;
    int m_multiHandles[2] = {0, 0};
    LanSearch::Method m_lastMethod = LanSearch::NetSdkSearch;
    QTimer m_refreshTimer;
    QTimer m_searchLimitTimer;
    bool m_bEditGroupShown = true;
    bool m_bBatch = false;
    LayoutMode m_layoutMode = LayoutNone;
};

#endif // SEARCHFRAME_H
