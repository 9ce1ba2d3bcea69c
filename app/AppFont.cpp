#include "AppFont.h"

#include <QFontDatabase>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ZNAppSetting.h"

namespace {

std::mutex g_fontMutex;
std::atomic<AppFont*> g_font{nullptr};

// First family that registering a font resource reports; empty when none.
QString registerFace(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList found = QFontDatabase::applicationFontFamilies(id);
    return found.isEmpty() ? QString() : found.first();
}

// Arial, which the style sheet and most editions name, is a Windows font.
// Where it is missing, the compiled-in Open Sans, close to its metrics,
// stands in for it: the texts then take the same room on every machine
// rather than that of whatever face the system would pick (often a much
// wider one).
void standInForArial()
{
    if (QFontDatabase().families().contains(QStringLiteral("Arial"), Qt::CaseInsensitive))
        return;
    const QString family = registerFace(QStringLiteral(":/font/Resource/font/OpenSans-Regular.ttf"));
    registerFace(QStringLiteral(":/font/Resource/font/OpenSans-Bold.ttf"));
    if (!family.isEmpty())
        QFont::insertSubstitution(QStringLiteral("Arial"), family);
}

} // namespace

AppFont* AppFont::GetInstance()
{
    if (AppFont* instance = g_font.load(std::memory_order_acquire))
        return instance;
    std::lock_guard<std::mutex> locker(g_fontMutex);
    if (!g_font.load(std::memory_order_acquire)) {
        g_font.store(new AppFont, std::memory_order_release);
        std::atexit(&AppFont::DestroyInstance);
    }
    return g_font.load(std::memory_order_acquire);
}

void AppFont::DestroyInstance()
{
    delete g_font.exchange(nullptr);
}

AppFont::AppFont()
{
    standInForArial();
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    if (settings->GetCompany() == 57) {
        families.insert(57, registerFace(QStringLiteral(":/font/Resource/font/OpenSans-Medium.ttf")));
        families.insert(50, registerFace(QStringLiteral(":/font/Resource/font/OpenSans-Regular.ttf")));
        families.insert(75, registerFace(QStringLiteral(":/font/Resource/font/OpenSans-Bold.ttf")));
    } else {
        families.insert(50, QStringLiteral("Arial"));
    }
    font.setFamily(families.value(50));
    font.setHintingPreference(QFont::PreferNoHinting);
}
