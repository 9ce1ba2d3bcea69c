/*
 * Holds the application's settings: the edition number (Company element), version, default
 * credentials and the chosen language and protocol read from config.xml. Fixed tables map an
 * edition to the language files and protocols it offers, and map a language file to its menu text
 * number and Qt translation. LoadConfig copies the shipped config.xml into the per-user folder
 * when none exists and then parses it. The Set methods change a choice, save it back by patching
 * the quoted values in the raw file, and post an event to every registered receiver. The single
 * instance is created lazily under a mutex and deleted at exit, and a timer posts auto-refresh
 * events in edition 47 only.
 */
#include "ZNAppSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "AppDataDir.h"
#include "PrivateFile.h"

namespace {

// Guards only the creation in GetInstance; the atomic lets every later call skip the lock.
std::mutex g_instanceMutex;
std::atomic<ZNAppSetting*> g_instance{nullptr};

// Name of the per-user folder, under the platform application-data directory, that holds
// config.xml.
const char kSettingsFolder[] = "VELMORA Device Config Tool";
// Auto-refresh period in milliseconds: one EventAutoRefresh every 5 seconds while the timer runs.
const int kAutoRefreshMs = 5000;
// The language an edition starts in when its own file cannot be read.
const char kFallbackLanguage[] = "ENU.xml";

// Set only by tests, before any language is loaded.
QString g_languageFolder;

// What an edition offers. Editions not listed take kDefaultEdition.
struct EditionLanguages {
    // Each row lists editions and the language files they offer, in menu order; offeredLanguages
    // takes the first row that names the edition, so an edition listed twice gets the first row.
    std::initializer_list<int> editions;
    std::initializer_list<const char*> files;
};

// Example: edition 13 offers CHS.xml at menu position 0 and ENU.xml at position 1.
const EditionLanguages kEditionLanguages[] = {
    {{0, 47, 49, 59}, {"ENU.xml", "CHS.xml"}},
    {{1}, {"CHT.xml"}},
    {{2}, {"GER.xml"}},
    {{4}, {"RUS_GY.xml", "ENU.xml"}},
    {{5}, {"RUS_WQ.xml", "ENU.xml"}},
    {{6}, {"RUS_XU.xml", "ENU.xml"}},
    {{7}, {"ENU_WY.xml"}},
    {{8}, {"ENU_TJ.xml"}},
    {{10}, {"ENU_OX.xml"}},
    {{11}, {"RUS_YV.xml", "ENU.xml"}},
    {{12}, {"ENU_KF.xml"}},
    {{13, 22, 36}, {"CHS.xml", "ENU.xml"}},
    {{14}, {"ENU_UJ.xml"}},
    {{15}, {"RUS_ZO.xml"}},
    {{16}, {"ENU_QE.xml"}},
    {{17}, {"ENU_BEK.xml"}},
    {{18}, {"KOR_U_LI.xml", "ENU.xml"}},
    {{19}, {"KR_7501.xml"}},
    {{20, 37, 38, 39}, {"ENU_MORV.xml", "KOR_MORV.xml", "JAPAN_MORV.xml"}},
    {{23}, {"TUR_MELQAR.xml"}},
    {{29}, {"RUS_HU.xml", "ENU.xml"}},
    {{30}, {"CHS.xml"}},
    {{32}, {"RUS_NE.xml"}},
    {{33}, {"ENU.xml"}},
    {{34}, {"ENU_PERUNO.xml", "KOR_PERUNO.xml"}},
    {{35}, {"PORT_TALBRISSO.xml", "ENU_TALBRISSO.xml"}},
    {{40}, {"ENU.xml"}},
    {{42}, {"KOR_MORV.xml", "ENU_MORV.xml"}},
    {{45}, {"PORT_BROK.xml"}},
    {{50}, {"RUS_TORBEL.xml", "ENU.xml"}},
    {{53}, {"ENU_PERUNO_NB.xml", "KOR_PERUNO_NB.xml", "CHS.xml"}},
    {{54}, {"ENU.xml", "FRENCH_PYT.xml", "ITALIAN_PYT.xml"}},
    {{55}, {"RUS_GILVET.xml", "ENU_GILVET.xml"}},
    {{56}, {"RUS_KASTUN.xml", "ENU.xml"}},
    {{57}, {"ENU_FENLO.xml"}},
    {{60}, {"ENU_oBRAN.xml"}},
    {{61}, {"GER_VELMORA.xml", "ENU.xml"}},
};
// Taken by editions named in no row, such as 3 or 9.
const std::initializer_list<const char*> kDefaultLanguages = {"ENU.xml"};

// The protocol values an edition offers, in menu order, and the one that is current before
// config.xml's curpro is applied.
struct EditionProtocols {
    std::initializer_list<int> editions;
    std::initializer_list<int> protocols;
    int current;
};

// Edition 47 offers only protocol 0, editions 20 and 22 only protocol 1, and editions 6, 11, 15,
// 29 and 50 offer both and start on 1.
const EditionProtocols kEditionProtocols[] = {
    {{20, 22}, {1}, 1},
    {{47}, {0}, 0},
    {{6, 11, 15, 29, 50}, {0, 1}, 1},
};
// Every edition in no row offers 0 and 1 and starts on 0.
const EditionProtocols kDefaultProtocols = {{}, {0, 1}, 0};

// Language text number that names a language file in the language menu.
struct FileTextId {
    std::initializer_list<const char*> files;
    int textId;
};

// A file in no row, such as ENU.xml or ENU_MORV.xml, gets kDefaultLanguageTextId, 89.
const FileTextId kLanguageTextIds[] = {
    {{"CHT.xml"}, 92},
    {{"CHS.xml"}, 93},
    {{"GER.xml", "GER_VELMORA.xml"}, 90},
    {{"RUS_GY.xml", "RUS_WQ.xml", "RUS_XU.xml", "RUS_YV.xml", "RUS_ZO.xml", "RUS_HU.xml",
      "RUS_NE.xml", "RUS_TORBEL.xml", "RUS_GILVET.xml", "RUS_KASTUN.xml"}, 91},
    {{"KOR_U_LI.xml", "KOR_DWEN.xml", "KR_7501.xml", "KOR_MORV.xml", "KOR_PERUNO.xml",
      "KOR_PERUNO_NB.xml"}, 94},
    {{"TUR_MELQAR.xml"}, 135},
    {{"JAPAN_MORV.xml"}, 157},
    {{"PORT_TALBRISSO.xml", "PORT_BROK.xml"}, 170},
    {{"FRENCH_PYT.xml"}, 286},
    {{"ITALIAN_PYT.xml"}, 287},
};
const int kDefaultLanguageTextId = 89;

// Qt's own translation file for the current language file.
struct FileQtTranslation {
    std::initializer_list<const char*> files;
    const char* qtFile;
};

// A file in no row, such as ENU.xml or ENU_MORV.xml, gets kDefaultQtTranslation.
const FileQtTranslation kQtTranslations[] = {
    {{"CHS.xml"}, "qt_zh_CN.qm"},
    {{"CHT.xml"}, "qt_zh_TW.qm"},
    {{"GER.xml"}, "qt_de.qm"},
    {{"RUS_GY.xml", "RUS_WQ.xml", "RUS_XU.xml", "RUS_YV.xml", "RUS_ZO.xml", "RUS_HU.xml",
      "RUS_NE.xml", "RUS_TORBEL.xml", "RUS_GILVET.xml", "RUS_KASTUN.xml"}, "qt_ru.qm"},
    {{"KOR_U_LI.xml", "KOR_DWEN.xml", "KR_7501.xml", "KOR_MORV.xml", "KOR_PERUNO.xml"}, "qt_ko.qm"},
    {{"JAPAN_MORV.xml"}, "qt_ja.qm"},
    {{"FRENCH_PYT.xml"}, "qt_fr.qm"},
    {{"ITALIAN_PYT.xml"}, "qt_it.qm"},
};
const char kDefaultQtTranslation[] = "qt_en.qm";

bool listHas(std::initializer_list<int> list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// QString compared with QLatin1String is case-sensitive, so file names must match exactly as
// written in config.xml.
bool listHas(std::initializer_list<const char*> list, const QString& value)
{
    for (const char* item : list) {
        if (value == QLatin1String(item))
            return true;
    }
    return false;
}

std::initializer_list<const char*> offeredLanguages(int edition)
{
    for (const EditionLanguages& row : kEditionLanguages) {
        if (listHas(row.editions, edition))
            return row.files;
    }
    return kDefaultLanguages;
}

// Returns a reference into the namespace-scope tables, so the result stays valid after the call.
const EditionProtocols& editionProtocols(int edition)
{
    for (const EditionProtocols& row : kEditionProtocols) {
        if (listHas(row.editions, edition))
            return row;
    }
    return kDefaultProtocols;
}

// Called for every name attribute read from config.xml, which keeps m_vecLanguageTextIds parallel
// to m_listLanguageFiles.
int languageTextId(const QString& file)
{
    for (const FileTextId& row : kLanguageTextIds) {
        if (listHas(row.files, file))
            return row.textId;
    }
    return kDefaultLanguageTextId;
}

QString qtTranslationFor(const QString& file)
{
    for (const FileQtTranslation& row : kQtTranslations) {
        if (listHas(row.files, file))
            return QLatin1String(row.qtFile);
    }
    return QLatin1String(kDefaultQtTranslation);
}

// Replaces the bytes between the first double quote at or after the first
// occurrence of word and the next double quote. False when not found.
bool replaceQuotedValue(QByteArray* data, const char* word, const QByteArray& value)
{
    // The word is matched as raw bytes anywhere in the file, also inside another word or a text
    // node, and only its first occurrence counts. Example: in <L cursel="1"/> with word cursel,
    // open is the quote after the equals sign, close the next quote, and 1 becomes the new value.
    const int at = data->indexOf(word);
    if (at < 0)
        return false;
    const int open = data->indexOf('"', at);
    if (open < 0)
        return false;
    const int close = data->indexOf('"', open + 1);
    if (close < 0)
        return false;
    // The length close - open - 1 is the old value's length; for an empty "" it is 0 and the value
    // is simply inserted.
    data->replace(open + 1, close - open - 1, value);
    return true;
}

} // namespace

// Fast path: the acquire load pairs with the release store below, so a caller that sees the
// pointer also sees the fully built object.
ZNAppSetting* ZNAppSetting::GetInstance()
{
    if (ZNAppSetting* instance = g_instance.load(std::memory_order_acquire))
        return instance;
    std::lock_guard<std::mutex> locker(g_instanceMutex);
    if (!g_instance.load(std::memory_order_acquire)) {
        g_instance.store(new ZNAppSetting, std::memory_order_release);
        // Registered only by the call that creates the instance, so the instance is deleted at
        // normal exit.
        std::atexit(&ZNAppSetting::DestroyInstance);
    }
    return g_instance.load(std::memory_order_acquire);
}

void ZNAppSetting::DestroyInstance()
{
    // exchange clears the pointer before the delete, and a second call deletes a null pointer,
    // which does nothing.
    delete g_instance.exchange(nullptr);
}

ZNAppSetting::ZNAppSetting()
{
    // The timer is parented to this object; the destructor stops and deletes it itself and clears
    // the pointer.
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &ZNAppSetting::HandleTimer);
}

ZNAppSetting::~ZNAppSetting()
{
    if (m_pTimer) {
        m_pTimer->stop();
        delete m_pTimer;
        m_pTimer = nullptr;
    }
}

QString ZNAppSetting::ConfigFolder()
{
    // mkpath runs on every call, so the folder exists before config.xml is written there; a failed
    // mkpath is not reported.
    const QString path = QDir(platform::appDataDir()).absoluteFilePath(QLatin1String(kSettingsFolder));
    QDir().mkpath(path);
    return path;
}

QString ZNAppSetting::ConfigFilePath()
{
    return QDir(ConfigFolder()).absoluteFilePath(QStringLiteral("config.xml"));
}

// Called first by both loaders, so a reload keeps nothing from an older file; m_nConfigProtocol -1
// means no curpro attribute was read.
void ZNAppSetting::ResetConfig()
{
    m_strVersion.clear();
    m_nCompany = 0;
    m_vecLanguages.clear();
    m_vecLanguageTextIds.clear();
    m_vecProtocols.clear();
    m_nCurLanguage = 0;
    m_nCurProtocol = 0;
    m_nSearchProtocol = 0;
    m_nConfigProtocol = -1;
    m_bConfigProtocolSeen = false;
    m_strQtTranslation.clear();
    m_strDefaultUser.clear();
    m_strDefaultPassword.clear();
    m_strPresetPassword.clear();
    m_listLanguageFiles.clear();
}

void ZNAppSetting::LoadConfig()
{
    ResetConfig();

    const QString path = ConfigFilePath();
    // First run: the config.xml beside the executable is copied into the per-user folder with
    // PrivateFile::write; when neither file exists, nothing is written and the defaults stay.
    if (!QFile::exists(path)) {
        // The user's copy holds the site's default password: the user's alone.
        const QString shipped = QDir(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath())
                                    .absoluteFilePath(QStringLiteral("config.xml"));
        QFile source(shipped);
        if (source.open(QIODevice::ReadOnly))
            PrivateFile::write(path, source.readAll());
    } else {
        PrivateFile::restrict(path);
    }

    // A missing or unreadable file leaves the ResetConfig values: edition 0, no language files,
    // protocol 0.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        LoadConfigFrom(&file);
}

void ZNAppSetting::LoadConfigFrom(QIODevice* device)
{
    ResetConfig();

    // cursel is an index into the file's own list of name entries, not a menu position; it is only
    // applied once the menu is built below.
    bool curselSeen = false;
    int cursel = 0;
    QXmlStreamReader reader(device);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // The attribute checks exclude each other per element: an element carrying both cursel and
        // name counts only for cursel.
        if (attributes.hasAttribute(QLatin1String("cursel"))) {
            cursel = attributes.value(QLatin1String("cursel")).toInt();
            curselSeen = true;
        } else if (attributes.hasAttribute(QLatin1String("name"))) {
            const QString name = attributes.value(QLatin1String("name")).toString();
            // Every element with a name attribute is a language file, kept in document order;
            // cursel and m_vecLanguages refer to indexes in this list.
            m_listLanguageFiles.append(name);
            m_vecLanguageTextIds.append(languageTextId(name));
        } else if (attributes.hasAttribute(QLatin1String("curpro"))) {
            // Any curpro value other than "1" reads as 0.
            m_nConfigProtocol = attributes.value(QLatin1String("curpro")) == QLatin1String("1") ? 1 : 0;
            m_bConfigProtocolSeen = true;
        }

        // The element name is tested after its attributes; readElementText moves the reader to the
        // end of that element.
        const QStringRef name = reader.name();
        if (name == QLatin1String("Company"))
            m_nCompany = reader.readElementText().toInt();
        else if (name == QLatin1String("Version"))
            m_strVersion = reader.readElementText();
        else if (name == QLatin1String("DefaultUser"))
            m_strDefaultUser = reader.readElementText();
        else if (name == QLatin1String("DefaultPassword"))
            m_strDefaultPassword = reader.readElementText();
        else if (name == QLatin1String("PresetPassword"))
            m_strPresetPassword = reader.readElementText();
    }

    // The protocol list comes from the edition table, not from the file; the file only picks among
    // these values.
    const EditionProtocols& protocols = editionProtocols(m_nCompany);
    m_vecProtocols = QVector<int>(protocols.protocols);
    m_nCurProtocol = protocols.current;
    // Edition 42 alone keeps the search protocol in step with the file's choice.
    if (m_nCompany == 42)
        m_nSearchProtocol = 0;

    // curpro counts only if the edition offers that value. Example: edition 20 offers {1}, so
    // curpro "0" leaves m_nCurProtocol at 1.
    if (m_bConfigProtocolSeen && m_nConfigProtocol != -1) {
        for (int protocol : qAsConst(m_vecProtocols)) {
            if (protocol != m_nConfigProtocol)
                continue;
            m_nCurProtocol = protocol;
            if (m_nCompany == 42)
                m_nSearchProtocol = protocol;
        }
    }

    // m_vecLanguages maps menu position to file index, with -1 for an offered file absent from
    // config.xml. Example: names ENU.xml then CHS.xml and edition 13 give {1, 0}.
    for (const char* offered : offeredLanguages(m_nCompany))
        m_vecLanguages.append(m_listLanguageFiles.indexOf(QLatin1String(offered)));

    // cursel selects the menu position holding that file index, else position 0. With {1, 0},
    // cursel 0 selects position 1, ENU.xml.
    m_nCurLanguage = 0;
    if (curselSeen) {
        for (int i = 0; i < m_vecLanguages.size(); ++i) {
            if (m_vecLanguages.at(i) == cursel)
                m_nCurLanguage = i;
        }
    }

    // With no readable current file, m_strQtTranslation stays empty.
    const QString current = GetCurLanguageFile();
    if (!current.isEmpty())
        m_strQtTranslation = qtTranslationFor(current);
}

// Both replacements are tried even when the first fails; the result is true when either value was
// found.
bool ZNAppSetting::ReplaceChoices(QByteArray* data, int languageFileIndex, int protocol)
{
    bool changed = replaceQuotedValue(data, "cursel", QByteArray::number(languageFileIndex));
    changed = replaceQuotedValue(data, "curpro", QByteArray::number(protocol)) || changed;
    return changed;
}

void ZNAppSetting::SaveConfig()
{
    const QString path = ConfigFilePath();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QByteArray data = in.readAll();
    in.close();

    // A current position without a file is saved as cursel -1; when neither attribute is in the
    // file, nothing is written.
    if (!ReplaceChoices(&data, m_vecLanguages.value(m_nCurLanguage, -1), m_nCurProtocol))
        return;

    // Written aside and renamed over the old file, so that a crash or a full
    // disk mid-write cannot leave a cut config.xml.
    PrivateFile::write(path, data);
}

// position is a menu position; an empty string comes back when it is out of range or its file is
// not listed in config.xml.
QString ZNAppSetting::LanguageFilePath(int position) const
{
    const int index = m_vecLanguages.value(position, -1);
    if (index < 0 || index >= m_listLanguageFiles.size())
        return QString();
    return LanguageFolder() + QLatin1Char('/') + m_listLanguageFiles.at(index);
}

QString ZNAppSetting::LanguageFolder()
{
    // Only tests set this, through SetLanguageFolder.
    if (!g_languageFolder.isEmpty())
        return g_languageFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Language");
}

void ZNAppSetting::SetLanguageFolder(const QString& folder)
{
    g_languageFolder = folder;
}

void ZNAppSetting::LoadLanguage()
{
    LanguageTable::Create(QString());
    // Tried in order: the current file read whole, then the fallback file read whole (skipped when
    // it is the same path, so it is not read twice), then a partial read of the current file.
    const QString path = LanguageFilePath(m_nCurLanguage);
    if (!path.isEmpty() && LanguageTable::ReloadWhole(path))
        return;
    const QString fallback = LanguageFolder() + QLatin1Char('/') + QLatin1String(kFallbackLanguage);
    if (path != fallback && LanguageTable::ReloadWhole(fallback))
        return;
    // Neither reads whole: the texts before the current file's first error
    // are still better than none.
    if (!path.isEmpty())
        LanguageTable::Reload(path);
}

void ZNAppSetting::FreeLanguageTable()
{
    LanguageTable::Destroy();
}

// -1 for a position out of range or whose file is not listed in config.xml.
int ZNAppSetting::GetLanguageTextId(int position) const
{
    const int index = m_vecLanguages.value(position, -1);
    if (index < 0 || index >= m_vecLanguageTextIds.size())
        return -1;
    return m_vecLanguageTextIds.at(index);
}

QString ZNAppSetting::GetCurLanguageFile() const
{
    const int index = m_vecLanguages.value(m_nCurLanguage, -1);
    if (index < 0 || index >= m_listLanguageFiles.size())
        return QString();
    return m_listLanguageFiles.at(index);
}

// The event is posted even when nothing changed, so receivers redraw their texts either way.
void ZNAppSetting::SetLanguage(int position)
{
    if (position >= 0 && position < m_vecLanguages.size() && position != m_nCurLanguage) {
        // A language whose file cannot be read, or does not read whole, is
        // not switched to: the old texts stay, and so does the saved choice.
        const QString path = LanguageFilePath(position);
        if (!path.isEmpty() && LanguageTable::ReloadWhole(path)) {
            m_nCurLanguage = position;
            SaveConfig();
        }
    }
    Broadcast(EventLanguageChanged);
}

void ZNAppSetting::SetProtocol(int position)
{
    // The position is compared with the current value, as the menus have
    // always done: in editions 20 and 22 (only protocol 1, at position 0)
    // picking it rewrites the file with the same value.
    if (position >= 0 && position < m_vecProtocols.size() && position != m_nCurProtocol) {
        // Stores the protocol value, not the position: in edition 6 ({0, 1}, current 1), position
        // 0 sets protocol 0 and saves it.
        m_nCurProtocol = m_vecProtocols.at(position);
        SaveConfig();
    }
    Broadcast(EventProtocolChanged);
}

// The search protocol keeps the position itself, while SetProtocol turns the position into a
// protocol value.
void ZNAppSetting::SetSearchProtocol(int position)
{
    m_nSearchProtocol = position;
    SetProtocol(position);
}

// Null is ignored and a receiver is stored once, so each one gets one event per broadcast.
void ZNAppSetting::RegisterReceiver(QObject* receiver)
{
    if (!receiver)
        return;
    std::lock_guard<std::mutex> locker(m_mutexReceivers);
    if (!m_vecReceivers.contains(receiver))
        m_vecReceivers.append(receiver);
}

void ZNAppSetting::UnregisterReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> locker(m_mutexReceivers);
    m_vecReceivers.removeAll(receiver);
}

QVector<QObject*> ZNAppSetting::Receivers() const
{
    // A copy of its own, not a shared one: registrations go on meanwhile.
    std::lock_guard<std::mutex> locker(m_mutexReceivers);
    QVector<QObject*> copy;
    copy.reserve(m_vecReceivers.size());
    for (QObject* receiver : m_vecReceivers)
        copy.append(receiver);
    return copy;
}

// Posting hands ownership of each QEvent to Qt; each receiver handles it in its own thread's event
// loop.
void ZNAppSetting::Broadcast(int type)
{
    // Posted outside the lock: a receiver may register from another thread.
    const QVector<QObject*> receivers = Receivers();
    for (QObject* receiver : receivers)
        QCoreApplication::postEvent(receiver, new QEvent(static_cast<QEvent::Type>(type)));
}

void ZNAppSetting::StartAutoRefresh()
{
    // Only edition 47 auto-refreshes; a running timer is not restarted, so its 5-second rhythm is
    // kept.
    if (m_nCompany != 47 || m_pTimer->isActive())
        return;
    m_pTimer->start(kAutoRefreshMs);
}

void ZNAppSetting::StopAutoRefresh()
{
    if (m_pTimer->isActive())
        m_pTimer->stop();
}

bool ZNAppSetting::IsAutoRefreshActive() const
{
    return m_pTimer->isActive();
}

void ZNAppSetting::HandleTimer()
{
    Broadcast(EventAutoRefresh);
}

// The lock and its unlock must come from the same thread (a std::mutex rule); IsClosing and
// SetClosing do not take it themselves.
void ZNAppSetting::LockClosingFlag()
{
    m_mutexClosing.lock();
}

void ZNAppSetting::UnlockClosingFlag()
{
    m_mutexClosing.unlock();
}

bool ZNAppSetting::IsClosing() const
{
    return m_bClosing;
}

void ZNAppSetting::SetClosing(bool closing)
{
    m_bClosing = closing;
}
