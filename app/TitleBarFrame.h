#ifndef TITLEBARFRAME_H
#define TITLEBARFRAME_H

#include <QFrame>
#include <QList>
#include <QPoint>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

// The bar at the top of the frameless main window (main mode: logos, menu,
// minimise/restore/maximise/close) and of every dialog frame (dialog mode:
// a title and a close button). It never moves a window itself: it emits
// requests that its owner carries out.
class TitleBarFrame : public QFrame
{
    Q_OBJECT
public:
    TitleBarFrame(QWidget* parent, bool isMain);
    ~TitleBarFrame() override;

    // Dialog mode only: the title text and the edition's minimum width.
    void SetTitle(const QString& title);
    void Retranslate();

    // While a page holds the toolbar lock the protocol may not change: a
    // device job chain must not change roads halfway. Greys the protocol
    // entries and makes a pick of them change nothing.
    void SetProtocolLocked(bool locked);
    bool IsProtocolLocked() const { return m_bProtocolLocked; }

    // Shows the restore button (true) or the maximise button (false) of the
    // pair; the owner keeps the pair in step with its window.
    void SetRestoreShown(bool shown);

    // Read access for the owner and for tests.
    bool isMainMode() const { return m_bMain; }
    bool isRestoreShown() const { return m_bRestoreShown; }
    QLabel* titleLabel() const { return m_pLabelTitle; }
    QLabel* logoLabel() const { return m_pLabelLogo; }
    QLabel* subLogoLabel() const { return m_pLabelSubLogo; }
    QLabel* topLogoLabel() const { return m_pLabelTopLogo; }
    QToolButton* aboutButton() const { return m_pBtnAbout; }
    QToolButton* languageButton() const { return m_pBtnLanguage; }
    QToolButton* searchButton() const { return m_pBtnSearch; }
    QToolButton* minButton() const { return m_pBtnMin; }
    QToolButton* restoreButton() const { return m_pBtnRestore; }
    QToolButton* maxButton() const { return m_pBtnMax; }
    QToolButton* closeButton() const { return m_pBtnClose; }
    QMenu* mainMenu() const { return m_pMenuMain; }
    QMenu* languageMenu() const { return m_pMenuLanguage; }
    QMenu* protocolMenu() const { return m_pMenuProtocol; }
    QMenu* searchProtoMenu() const { return m_pMenuSearchProto; }
    QAction* languageEntry() const { return m_pActLanguage; }
    QAction* protocolEntry() const { return m_pActProtocol; }
    QAction* aboutEntry() const { return m_pActAbout; }
    QList<QAction*> languageActions() const { return m_listLanguageActions; }
    QList<QAction*> protocolActions() const { return m_listProtocolActions; }
    QList<QAction*> searchProtoActions() const { return m_listSearchProtoActions; }

    // The about text of an edition, built from language texts and the version.
    static QString AboutText(int edition);

signals:
    void CloseRequest(int result);
    void MinReqest();
    void Restore();
    void RestoreOrMax();
    void TitleMoveRequest(QPoint topLeft);

public slots:
    void OnBtnInfo();
    void OnBtnClose();
    void OnRestore();
    void ChangeLanguage(QAction* action);
    void ShowAboutWindow();
    void ChangeProtocol(QAction* action);
    void ShowSearchProtoWindow();
    void ChangeSearchProto(QAction* action);

protected:
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void CreateWidgets();
    void CreateLayout();
    void ConnectSignals();
    void BuildLanguageActions();
    void BuildProtocolActions();
    void BuildSearchProtoActions();
    void ApplyProtocolLock();
    QLabel* CreateLogo(const QString& resource);
    QToolButton* CreateButton(const QString& objectName, bool fixedSize);

    QLabel* m_pLabelTopLogo = nullptr;
    QLabel* m_pLabelLogo = nullptr;
    QLabel* m_pLabelSubLogo = nullptr;
    QLabel* m_pLabelTitle = nullptr;
    QToolButton* m_pBtnAbout = nullptr;
    QToolButton* m_pBtnLanguage = nullptr;
    QToolButton* m_pBtnMin = nullptr;
    QToolButton* m_pBtnRestore = nullptr;
    QToolButton* m_pBtnClose = nullptr;
    QToolButton* m_pBtnMax = nullptr;
    QToolButton* m_pBtnSearch = nullptr;
    bool m_bMain = false;
    bool m_bDragging = false;
    bool m_bShowLogo = true;
    bool m_bRestoreShown = false;
    bool m_bProtocolLocked = false;
    QPoint m_ptPress;
    QMenu* m_pMenuMain = nullptr;
    QMenu* m_pMenuLanguage = nullptr;
    QMenu* m_pMenuProtocol = nullptr;
    QMenu* m_pMenuSearchProto = nullptr;
    QAction* m_pActLanguage = nullptr;
    QAction* m_pActAbout = nullptr;
    QAction* m_pActProtocol = nullptr;
    QList<QAction*> m_listLanguageActions;
    QList<QAction*> m_listProtocolActions;
    QList<QAction*> m_listSearchProtoActions;
};

#endif // TITLEBARFRAME_H
