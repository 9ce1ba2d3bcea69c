#ifndef TOOLBARFRAME_H
#define TOOLBARFRAME_H

#include <QFrame>
#include <QList>
#include <QVector>

class FlowLayout;
class HoverButton;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The band between the title bar and the page stack: the edition's page
// buttons as tabs in one exclusive group (in edition 33 with a hover button
// that pops up three sub-pages), the search-protocol selector, the device
// filter and, in edition 47, the auto-refresh box. It only emits requests;
// the main window switches the pages.
//
// The toolbar lock: every page that works locks the toolbar with
// SetToolBarEnabled(false, this) and releases it with
// SetToolBarEnabled(true, this). The lock has owners: the toolbar stays
// locked while any owner holds it, and a release by an object that holds no
// lock changes nothing, so a page never releases the lock another page took.
class ToolBarFrame : public QFrame
{
    Q_OBJECT
public:
    // Page buttons, in creation order; the letters are the keys of the
    // per-edition tables. Hover is the hover button (edition 33).
    enum PageKey {
        Search,          // S
        Upgrade,         // U
        Config,          // G (login page)
        DeviceInfo,      // D
        ImportExport,    // E
        ChangePassword,  // P
        ExportExcel,     // X
        ExtranetSearch,  // N
        StreamConfig,    // T
        OSDConfig,       // O
        RecoveryDevice,  // R
        InitialDevice,   // I
        RebootDevice,    // B
        ChangeDevice,    // K
        DeveloperPage,   // V
        AutoUpgradePage, // A
        Hover,           // H
        PageKeyCount
    };

    explicit ToolBarFrame(QWidget* parent = nullptr);
    ~ToolBarFrame() override;

    // Locks (enabled false) or releases (true) the page buttons, the hover
    // button, the filter edit, the filter combo and the search-protocol combo
    // on behalf of owner (the page that works).
    void SetToolBarEnabled(bool enabled, const QObject* owner);
    // True while any owner holds the lock, or while the whole toolbar widget
    // is disabled (the automatic upgrade page does that).
    bool IsLocked() const;
    bool IsLockedBy(const QObject* owner) const;

    // The search-protocol selector is shown and on its second item (ONVIF).
    bool IsOnvifSearchMode() const;

    // Shows or hides every page button of the edition's row but Search.
    void UpdateProtocolButtons(bool show);
    // true: the stream page's filter list; false: the full list.
    void RefillFilterItems(bool streamPage);
    // That page button (or the hover button) is shown and checked.
    bool IsPageButtonActive(PageKey key) const;
    void CheckConfigButton();
    void CheckHoverFirstItem();
    void Retranslate();

    // Read access for the main window.
    QPushButton* pageButton(PageKey key) const;
    HoverButton* hoverButton() const { return m_pBtnHover; }
    QAbstractButton* currentPageButton() const { return m_pCurrentButton; }
    QLineEdit* filterEdit() const { return m_pEditFilter; }
    QComboBox* filterCombo() const { return m_pComboFilter; }
    QLabel* filterLabel() const { return m_pLabelFilter; }
    QLabel* protocolLabel() const { return m_pLabelProtocol; }
    QComboBox* protocolCombo() const { return m_pComboProtocol; }
    QLabel* autoRefreshLabel() const { return m_pLabelAutoRefresh; }
    QCheckBox* autoRefreshBox() const { return m_pCheckAutoRefresh; }

    // The page buttons an edition places and shows, in their order.
    static QVector<PageKey> EditionButtons(int edition);

signals:
    void SearchRequest();
    void UpgradeRequest();
    void ConfigRequest();
    void DeviceInfoRequest();
    void ImportExportRequest();
    void ChangePasswordRequest();
    void ExportExcelRequest();
    void ExtranetSearchRequest();
    void StreamConfigRequest();
    void OSDConfigRequest();
    void FilterIndexChangedRequest();
    void FilterTextChangedRequest();
    void ProtocolIndexChangedRequest();
    void RecoveryDeviceRequest();
    void InitialDeviceRequest();
    void RebootDeviceRequest();
    void ChangeDeviceRequest();
    void DeveloperPageRequest();
    void AutoUpgradePageRequest();
    void OnClickHoverFirstRequest();
    void OnClickHoverSecondRequest();
    void OnClickHoverThirdRequest();
    // The lock went on (true) or off (false).
    void LockChanged(bool locked);

public slots:
    void FilterItemChangedRequest();
    void OnAutoRefresh(bool check);
    void ShowExtraButton();
    void CheckCurrentButton(QAbstractButton* btn);
    void CheckHoverBtnClicked(bool clicked);

protected:
    void customEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateWidgets();
    void CreateLayout();
    void ConnectSignals();
    void ApplyButtonSizes();
    void ApplyProtocolComboWidth();
    void GrowToItems(QComboBox* combo);
    void ApplyLockState();
    QAbstractButton* buttonFor(PageKey key) const;

    QPushButton* m_pPageButtons[AutoUpgradePage + 1] = {};
    HoverButton* m_pBtnHover = nullptr;
    QButtonGroup* m_pPageGroup = nullptr;
    QAbstractButton* m_pCurrentButton = nullptr;
    QLabel* m_pLabelFilter = nullptr;
    QLineEdit* m_pEditFilter = nullptr;
    QComboBox* m_pComboFilter = nullptr;
    QLabel* m_pLabelProtocol = nullptr;
    QComboBox* m_pComboProtocol = nullptr;
    QLabel* m_pLabelAutoRefresh = nullptr;
    QCheckBox* m_pCheckAutoRefresh = nullptr;
    QHBoxLayout* m_pOuterLayout = nullptr;
    FlowLayout* m_pPageLayout = nullptr;
    QHBoxLayout* m_pRightLayout = nullptr;
    QList<const QObject*> m_lockOwners;
    bool m_bLockSignalled = false;
};

#endif // TOOLBARFRAME_H
