/*
 * Declares the main window's members: the title bar, the toolbar and a stacked widget whose pages
 * are also held through one typed pointer each, addressed by PageIndex. The toolbar's filter goes
 * through m_routes, one FilterRoute per ToolBarFrame page key, each pairing a stack index with the
 * callbacks that hand a page the filter column and text. The private route helpers are declared
 * around that table. The fields at the end hold the press, drag, edge and saved-geometry state for
 * the window's own moving, resizing and maximising, which the mouse event overrides and EdgeAt
 * serve.
 */
#ifndef MAINFRAME_H
#define MAINFRAME_H

#include <QFrame>
#include <QPen>
#include <QPoint>
#include <QRect>

#include <functional>

#include "ToolBarFrame.h"

// Forward declarations only: the class holds these pages by pointer, so their headers are needed
// only where the pointers are used.
class AutoUpgrade;
class ChangeDevice;
class ChangePassword;
class DeveloperPage;
class DeviceInfoFrame;
class ExportExcel;
class ExtranetsearchFrame;
class ImportExportFrame;
class InitialDevice;
class LoginFrame;
class OSDConfig;
class QSlider;
class QStackedWidget;
class RebootDevice;
class RecoveryDevice;
class SearchFrame;
class StreamConfigFrame;
class TitleBarFrame;
class UpgradeFrame;

// The program's one top-level window: frameless, with its own grey border,
// moved by its title bar, resized at a five-pixel border and maximised by
// its own toggle. It holds the title bar, the toolbar and the stack of the
// sixteen pages, and routes the toolbar's requests and filter to the pages.
class MainFrame : public QFrame
{
    Q_OBJECT
public:
    // Stack indices of the pages.
    enum PageIndex {
        // Numbering starts at 0 and follows declaration order, so a page inserted in the middle
        // shifts the index of every page after it.
        PageSearch = 0,
        PageUpgrade,
        PageLogin,
        PageDeviceInfo,
        PageImportExport,
        PageExportExcel,
        PageExtranetSearch,
        PageChangePassword,
        PageStreamConfig,
        PageOSDConfig,
        PageRecoveryDevice,
        PageInitialDevice,
        PageRebootDevice,
        PageChangeDevice,
        PageDeveloper,
        PageAutoUpgrade,
        // PageCount comes after the last page and so equals the number of pages, 16; a new page
        // goes before it to keep that true.
        PageCount
    };

    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;

    // The filter code for the current filter position, remapped by the
    // active page button and the edition.
    int CurrentFilterCode() const;
    void RestoreOrMaximize();
    // Reads the frame's own flag, not Qt's window state: QWidget::isMaximized() and this
    // isMaximised() are separate functions that differ by one letter.
    bool isMaximised() const { return m_bMaximised; }

    TitleBarFrame* titleBar() const { return m_pTitleBar; }
    ToolBarFrame* toolBar() const { return m_pToolBar; }
    QStackedWidget* pageStack() const { return m_pStack; }
    QWidget* page(int index) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void Doubleclicked();

public slots:
    void OnCloseReponse(int);
    void OnMinResponse();
    void OnRestoreResponse();

    void OnSearchponse();
    void OnUpgradeResponse();
    void OnConfigRequest();
    void OnDeviceInfoRequest();
    void OnImportExportRequest();
    void OnChangePasswordRequest();
    void OnExportExcelRequest();
    void OnExtranetsearchRequest();
    void OnStreamConfigRequest();
    void OnOSDConfigRequest();
    void OnFilterIndexChangedResponse();
    void OnFilterTextChangedResponse();
    void OnProtocolIndexChangedResponse();
    void OnSearchFrameDoubleClick();
    void OnRecoveryDeviceRequest();
    void OnInitialDeviceRequest();
    void OnRebootDeviceRequest();
    void OnChangeDeviceRequest();
    void OnDeveloperPageRequest();
    void OnAutoUpgradePageRequest();
    void OnClickHoverFirstResponse();
    void OnClickHoverSecondResponse();
    void OnClickHoverThirdResponse();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // How one page takes the toolbar's filter.
    struct FilterRoute {
        // -1 until a route is given a page, a value no stack index can take.
        int stackIndex = -1;
        // A default-constructed std::function is empty, and calling an empty one throws
        // std::bad_function_call.
        std::function<void(int)> setColumn;
        std::function<void(const QString&)> setText;
    };

    void CreatePages();
    void ConnectSignals();
    void ShowFilterPage(ToolBarFrame::PageKey key);
    void RouteFilterColumn();
    void RouteFilterText();
    const FilterRoute* ActiveRoute() const;
    QRect InnerRect() const;
    int EdgeAt(const QPoint& pos) const;
    void SetEdgeCursor(int edge);

    TitleBarFrame* m_pTitleBar = nullptr;
    ToolBarFrame* m_pToolBar = nullptr;
    QStackedWidget* m_pStack = nullptr;

    SearchFrame* m_pSearchFrame = nullptr;
    UpgradeFrame* m_pUpgradeFrame = nullptr;
    LoginFrame* m_pLoginFrame = nullptr;
    DeviceInfoFrame* m_pDeviceInfoFrame = nullptr;
    ImportExportFrame* m_pImportExportFrame = nullptr;
    ExportExcel* m_pExportExcel = nullptr;
    ExtranetsearchFrame* m_pExtranetsearchFrame = nullptr;
    ChangePassword* m_pChangePassword = nullptr;
    StreamConfigFrame* m_pStreamConfigFrame = nullptr;
    OSDConfig* m_pOSDConfig = nullptr;
    RecoveryDevice* m_pRecoveryDevice = nullptr;
    InitialDevice* m_pInitialDevice = nullptr;
    RebootDevice* m_pRebootDevice = nullptr;
    ChangeDevice* m_pChangeDevice = nullptr;
    DeveloperPage* m_pDeveloperPage = nullptr;
    AutoUpgrade* m_pAutoUpgrade = nullptr;

    // Four pointers, all null until set.
    QSlider* m_pSliders[4] = {};
    // One entry per toolbar page key, indexed by ToolBarFrame::PageKey, the same key
    // ShowFilterPage takes.
    FilterRoute m_routes[ToolBarFrame::PageKeyCount];

    QPen m_penBorder;
    bool m_bMaximised = false;
    QRect m_rcSaved;
    bool m_bFirstShow = true;
    bool m_bPressed = false;
    bool m_bResizing = false;
    bool m_bMoving = false;
    QPoint m_ptPress;
    QPoint m_ptPressGlobal;
    // An int of the kind EdgeAt returns and SetEdgeCursor takes; 0 on construction.
    int m_nEdge = 0;
    bool m_bCursorChanged = false;
};

#endif // MAINFRAME_H
