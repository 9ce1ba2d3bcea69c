#ifndef ZNAPPSETTING_H
#define ZNAPPSETTING_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <mutex>

#include "LanguageTable.h"

class QIODevice;
class QTimer;

// The one settings object of the process: reads config.xml, holds the edition
// number that the whole program branches on and the edition's tables (offered
// languages, protocols, default credentials), keeps the current language and
// protocol and writes them back, and broadcasts change events to receivers.
//
// Broadcast event types, posted to every registered receiver:
//   EventLanguageChanged (1005)  a language was picked
//   EventProtocolChanged (1017)  a protocol was picked
//   EventAutoRefresh     (1019)  auto-refresh tick (edition 47)
class ZNAppSetting : public QObject
{
    Q_OBJECT
public:
    enum BroadcastEvent {
        EventLanguageChanged = 1005,
        EventProtocolChanged = 1017,
        EventAutoRefresh = 1019,
    };

    static ZNAppSetting* GetInstance();
    static void DestroyInstance();

    // Folder and file of the settings: "VELMORA Device Config Tool" in the
    // application-data folder (created when missing).
    static QString ConfigFolder();
    static QString ConfigFilePath();

    // Reads config.xml (copied from beside the program when the settings
    // folder has none) and builds the edition's tables. Calling it again
    // starts from a clean state, which tests use to switch configurations.
    void LoadConfig();
    // The same from an open config.xml (the reading itself, apart from where
    // the file lives).
    void LoadConfigFrom(QIODevice* device);
    // Rewrites the cursel and curpro values of config.xml in place, replacing
    // the file atomically.
    void SaveConfig();
    // The byte edit of SaveConfig: the quoted values after the first "cursel"
    // and the first "curpro" become the language file index and the
    // protocol. False when neither word (or its quotes) is found.
    static bool ReplaceChoices(QByteArray* data, int languageFileIndex, int protocol);
    // Creates the language table from the current language file. When that
    // file is missing or does not read whole (or there is none), the table
    // takes ENU.xml instead, so that the window never starts without texts.
    void LoadLanguage();
    void FreeLanguageTable();
    // Path of the language file of an offered position; empty when it has none.
    QString LanguageFilePath(int position) const;
    // The folder of the language files: "Language" beside the program unless
    // set (tests point it at a folder of their own; empty resets it).
    static QString LanguageFolder();
    static void SetLanguageFolder(const QString& folder);

    void SetLanguage(int position);
    void SetProtocol(int position);
    void SetSearchProtocol(int position);

    void RegisterReceiver(QObject* receiver);
    void UnregisterReceiver(QObject* receiver);
    QVector<QObject*> Receivers() const;

    void StartAutoRefresh();
    void StopAutoRefresh();
    bool IsAutoRefreshActive() const;

    // The application-closing flag: read and write only between lock and unlock.
    void LockClosingFlag();
    void UnlockClosingFlag();
    bool IsClosing() const;
    void SetClosing(bool closing);

    // Text number n of the current language (same as the free GetText).
    static QString GetText(int n) { return LanguageTable::GetText(n); }

    // Edition and version.
    int GetCompany() const { return m_nCompany; }
    QString GetVersion() const { return m_strVersion; }

    // Languages: offered positions in menu order; each entry indexes
    // GetLanguageFiles() or is -1 (not listed in config.xml).
    QVector<int> GetLanguages() const { return m_vecLanguages; }
    QVector<int> GetLanguageTextIds() const { return m_vecLanguageTextIds; }
    QStringList GetLanguageFiles() const { return m_listLanguageFiles; }
    int GetCurLanguage() const { return m_nCurLanguage; }
    // Text number naming the offered language at a position; -1 when none.
    int GetLanguageTextId(int position) const;
    // File name of the current language; empty when there is none.
    QString GetCurLanguageFile() const;
    QString GetQtTranslation() const { return m_strQtTranslation; }

    // Protocols: values 0 (SDK wrapper and HTTP API) and 1 (network SDK).
    QVector<int> GetProtocols() const { return m_vecProtocols; }
    int GetCurProtocol() const { return m_nCurProtocol; }
    int GetSearchProtocol() const { return m_nSearchProtocol; }
    int GetConfigProtocol() const { return m_nConfigProtocol; }
    bool IsConfigProtocolSeen() const { return m_bConfigProtocolSeen; }

    // The ONVIF SDK accepted its search time-outs at start-up.
    bool IsOnvifQueryEx() const { return m_bOnvifQueryEx; }
    void SetOnvifQueryEx(bool on) { m_bOnvifQueryEx = on; }

    // Default credentials, read from config.xml (elements DefaultUser,
    // DefaultPassword, PresetPassword); empty when the file has none. Never
    // log or show them.
    QString GetDefaultUser() const { return m_strDefaultUser; }
    QString GetDefaultPassword() const { return m_strDefaultPassword; }
    QString GetPresetPassword() const { return m_strPresetPassword; }

public slots:
    void HandleTimer();

private:
    ZNAppSetting();
    ~ZNAppSetting() override;
    Q_DISABLE_COPY(ZNAppSetting)

    void ResetConfig();
    void Broadcast(int type);

    QString m_strVersion;
    int m_nCompany = 0;
    QVector<int> m_vecLanguages;
    QVector<int> m_vecLanguageTextIds;
    QVector<int> m_vecProtocols;
    int m_nCurLanguage = 0;
    int m_nCurProtocol = 0;
    int m_nSearchProtocol = 0;
    int m_nConfigProtocol = -1;
    bool m_bOnvifQueryEx = false;
    bool m_bConfigProtocolSeen = false;
    QVector<QObject*> m_vecReceivers;
    mutable std::mutex m_mutexReceivers;
    QString m_strQtTranslation;
    QString m_strDefaultUser;
    QString m_strDefaultPassword;
    QString m_strPresetPassword;
    QStringList m_listLanguageFiles;
    QTimer* m_pTimer = nullptr;
    bool m_bClosing = false;
    std::mutex m_mutexClosing;
};

#endif // ZNAPPSETTING_H
