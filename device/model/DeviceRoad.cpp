/*
 * Maps an edition number and a protocol setting to what each device road needs, by linear scans
 * over small constant tables. isHttpRoad is the rule that the road choice, the renaming choice and
 * the current-setting helpers build on. The current* functions read both inputs from the
 * ZNAppSetting singleton.
 */
#include "DeviceRoad.h"

#include "DeviceDefs.h"
#include "ZNAppSetting.h"

namespace {

struct EditionByte {
    int edition;
    unsigned char value;
};

const EditionByte kProtocolTypeBytes[] = {
    {24, 1}, {8, 2}, {1, 3}, {9, 4}, {21, 4}, {25, 5}, {11, 6}, {20, 7}, {42, 7}, {28, 8}, {53, 15},
};

const EditionByte kUpgradeSearchTypeCodes[] = {
    {1, 3}, {8, 2}, {9, 4}, {21, 4}, {11, 6}, {20, 7}, {42, 7}, {24, 1}, {28, 8}, {43, 11}, {44, 11}, {53, 15},
};

// Editions whose renaming always takes the JSON API.
const int kHttpRenamingEditions[] = {0, 29, 40, 60, 61};

struct EditionText {
    int edition;
    const char* text;
};

const EditionText kOemTypes[] = {
    {43, "B52"}, {44, "B52"}, {8, "B09"}, {11, "B25"}, {42, "B07"}, {53, "B06"},
};

// The first matching row wins, and an edition absent from the table yields 0: edition 43 gives 0
// as a protocol byte but 11 as a search code.
template <typename T, size_t N>
unsigned char lookupByte(const T (&table)[N], int edition)
{
    for (const T& row : table) {
        if (row.edition == edition)
            return row.value;
    }
    return 0;
}

} // namespace

bool isHttpRoad(int edition, int protocol)
{
    return edition == 43 || edition == 44 || protocol == 0;
}

int deviceRoadFor(bool foundByOnvif, int edition, int protocol)
{
    // ONVIF discovery decides before edition or protocol are looked at.
    if (foundByOnvif)
        return RoadOnvif;
    return isHttpRoad(edition, protocol) ? RoadWrapper : RoadNetSdk;
}

bool renamingUsesHttp(int edition, int protocol)
{
    // Listed editions take HTTP whatever the protocol: edition 29 with protocol 1 gives true,
    // although isHttpRoad(29, 1) is false.
    for (int listed : kHttpRenamingEditions) {
        if (listed == edition)
            return true;
    }
    return isHttpRoad(edition, protocol);
}

unsigned char protocolTypeByte(int edition)
{
    return lookupByte(kProtocolTypeBytes, edition);
}

unsigned char upgradeSearchTypeCode(int edition)
{
    return lookupByte(kUpgradeSearchTypeCodes, edition);
}

QString oemTypeCode(int edition)
{
    for (const EditionText& row : kOemTypes) {
        if (row.edition == edition)
            return QString::fromLatin1(row.text);
    }
    return QStringLiteral("default");
}

int currentEdition()
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

int currentProtocol()
{
    return ZNAppSetting::GetInstance()->GetCurProtocol();
}

bool currentRoadIsHttp()
{
    return isHttpRoad(currentEdition(), currentProtocol());
}
