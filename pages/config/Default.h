#ifndef DEFAULT_H
#define DEFAULT_H

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class ZNDevice;
struct PanelSession;

namespace Ui {
class Default;
}

// The configuration panel's restore-defaults page: parameter groups to
// restore (network SDK restore block 521, or the device API's reset
// categories), or for devices that offer them over the device API one
// factory reset type.
class Default : public QWidget
{
    Q_OBJECT
public:
    // The device API's reset categories, in the order the restore request
    // names them.
    enum Category { Channel, Record, Event, Alarm, Ai, Network, ExceptNetworkParam, DeviceGroup, SystemGroup,
                    CategoryCount };
    // What a reset range query found.
    struct ResetRange {
        bool ok = false;
        bool flags[CategoryCount] = {true, true, true, true, true, true, true, true, true};
        QList<QByteArray> types;            // data.factory_type.items
    };
    // What a restore sends, taken from the boxes on the GUI thread.
    struct RestoreChoice {
        QByteArray sdkRecord;               // the 24-byte restore block
        bool byFactoryType = false;
        QByteArray factoryType;             // empty: no known type chosen, nothing is sent
        std::vector<std::pair<const char*, bool>> categories;
    };

    explicit Default(QWidget* parent = nullptr);
    ~Default() override;

    void setSession(ZNDevice* session) { m_pSession = session; }
    ZNDevice* session() const { return m_pSession; }

    void clearResetTypes();
    // Asks the device which categories and reset types it offers (device API
    // road only; false at once on the network SDK road, and for a failed or
    // refused query, which leaves every category offered). Worker pool.
    static ResetRange queryResetRange(const PanelSession& session);
    // Keeps the outcome of queryResetRange (GUI thread).
    void takeResetRange(const ResetRange& range);
    // Shows the boxes and texts the session's device offers.
    void updateByDevice();
    // 79 when something is chosen to restore, else 82 (also when the device
    // offers reset types of which none is known).
    int validate() const;
    RestoreChoice choice() const;
    // Sends the restore; true when the device accepted it. Worker pool. On
    // the network SDK road a restore of every group (it renews the device's
    // key) is not sent while the device lists hold the session's MAC at more
    // than one address: false, and doubt (when given) := those addresses.
    static bool restoreDefaults(const PanelSession& session, const RestoreChoice& choice,
                                QStringList* doubt = nullptr);

    bool capability(Category category) const { return m_bFlags[category]; }
    QList<QByteArray> resetTypes() const { return m_listResetTypes; }

public slots:
    void on_m_pChkNetWork_clicked(bool checked);
    void OnAllCheck();

protected:
    void customEvent(QEvent* event) override;

private:
    enum ResetKind { KindInactive, KindRestoreDefaults, KindFactoryDefaults };
    // Whose words the group boxes carry.
    enum Wording { ByProtocol, FirstClass, SecondClass };

    void Retranslate();
    // The group boxes' texts: the first device class's words, or the
    // second's.
    void setGroupTexts(bool firstColumn);
    // The text that names a reset kind.
    static int resetKindText(int kind);
    void fitResetTypes();
    void applyCapabilities();
    bool secondClass() const;
    bool deviceTypeIs4() const;
    QByteArray factoryTypeOf(int kind) const;

    bool m_bFlags[CategoryCount] = {};
    Wording m_wording = ByProtocol;
    QList<QByteArray> m_listResetTypes;
    Ui::Default* ui;
    ZNDevice* m_pSession = nullptr;
};

#endif // DEFAULT_H
