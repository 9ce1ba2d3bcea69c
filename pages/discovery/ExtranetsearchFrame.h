#ifndef EXTRANETSEARCHFRAME_H
#define EXTRANETSEARCHFRAME_H

#include <QList>
#include <QTimer>

#include "SearchIntake.h"
#include "DevicePageFrame.h"

class QModelIndex;

namespace Ui {
class ExtranetsearchFrame;
}

// The point-to-point search page: finds the devices of an address range
// beyond the local segment through the network SDK or the SDK wrapper,
// sorts them by address and hands them to DeviceInfoMng as its
// point-to-point list and to its own table. No other page shows that list
// and no device operation runs on it, so the end of a LAN search does not
// reload this page.
//
// Each search is a round of its own: the libraries call back with the
// round's number, and only the current round's answers and end call reach
// the page, so nothing of an earlier search lands in a later one. The end
// is handled on the GUI thread; a search whose end call never comes is shown
// and unlocked after the search time limit (answers of that round that come
// later are added at its end call).
class ExtranetsearchFrame : public DevicePageFrame
{
    Q_OBJECT
public:
    explicit ExtranetsearchFrame(QWidget* parent = nullptr);
    ~ExtranetsearchFrame() override;

    void Retranslate() override;
    void reloadDeviceList() override {}

    // Library callbacks; the context is the round number.
    static int onSdkSearchResult(const SearchDevRsp* record, void* context);
    static void onExtranetSearchResult(const char* json, void* context);

    // How long a search waits for its end call before it shows what it has.
    // Tests shorten it.
    static void setSearchTimeLimit(int ms);
    static int searchTimeLimit();

    // From the start of a search until its first end is shown.
    bool isSearching() const;

signals:
    // A search's results are in the table (deviceCount rows) and the page
    // and the toolbar are open again.
    void searchFinished(int deviceCount);

public slots:
    void SearchExtranetDevice();
    void onClickTableView(const QModelIndex& index);
    void OnRefreshTimeOut();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enablePageControls(bool enabled) override;
    int premapFilterCode(int filterCode) const override;

private slots:
    void finishSearch();
    void onSearchTimeLimit();

private:
    // One answer (record) or the end call (null) of a round, any thread.
    void addSearchResult(quintptr round, const SearchDevRsp* record);
    // A new round becomes the page's current one; the earlier one's answers
    // never held are deleted. Returns the round's number.
    quintptr startRound();

    Ui::ExtranetsearchFrame* ui;
    QTimer m_refreshTimer;
    QTimer m_searchLimitTimer;

    // Guarded by the page mutex.
    quintptr m_round = 0;              // the current round; 0 before the first search
    QList<DeviceInfo*> m_results;      // answers not yet handed to DeviceInfoMng
    SearchIntake m_intake{SearchIntake::SameRecord};   // what the round takes of its answers
    bool m_searching = false;          // the round's first end is not shown yet
    bool m_finishQueued = false;       // finishSearch is on its way to the GUI thread
};

#endif // EXTRANETSEARCHFRAME_H
