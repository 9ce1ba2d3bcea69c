#include "AppFont.h"

#include <QAtomicPointer>
#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdlib>

#include "ZNAppSetting.h"

namespace {

QMutex g_fontMutex;
QAtomicPointer<AppFont> g_font;

// First family that registering a font resource reports; empty when none.
QString registerFace(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList found = QFontDatabase::applicationFontFamilies(id);
    return found.isEmpty() ? QString() : found.first();
}

} // namespace

AppFont* AppFont::GetInstance()
{
    if (AppFont* instance = g_font.loadAcquire())
        return instance;
    QMutexLocker locker(&g_fontMutex);
    if (!g_font.loadAcquire()) {
        g_font.storeRelease(new AppFont);
        std::atexit(&AppFont::DestroyInstance);
    }
    return g_font.loadAcquire();
}

void AppFont::DestroyInstance()
{
    delete g_font.fetchAndStoreOrdered(nullptr);
}

AppFont::AppFont()
{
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
