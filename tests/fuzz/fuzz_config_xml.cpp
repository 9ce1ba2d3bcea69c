// config.xml: the settings object's reading of the file (edition, version,
// language list and choice, protocol choice, default credentials) and the
// byte edit that writes the language and protocol choices back into it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray xml(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    ZNAppSetting* settings = ZNAppSetting::GetInstance();
    settings->LoadConfigFrom(&buffer);

    // Everything the program derives from what it read, as the menus and
    // the start-up use it.
    const QVector<int> languages = settings->GetLanguages();
    for (int position = -1; position <= languages.size(); ++position) {
        settings->GetLanguageTextId(position);
        settings->LanguageFilePath(position);
    }
    settings->GetCurLanguageFile();
    settings->GetQtTranslation();
    settings->GetProtocols();

    QByteArray rewritten = xml;
    ZNAppSetting::ReplaceChoices(&rewritten, languages.value(settings->GetCurLanguage(), -1),
                                 settings->GetCurProtocol());
    return 0;
}
