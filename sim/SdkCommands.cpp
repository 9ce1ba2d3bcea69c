#include "SdkCommands.h"

#include <map>
#include <mutex>
#include <utility>

namespace sim {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::pair<int, int>, SdkHandler> commands;
    std::map<int, WrapperHandler> multi;
};

Registry& registry()
{
    // Built on first use, so registrars in any translation unit can reach it whatever the order of
    // static initialization.
    static Registry* r = new Registry;   // never destroyed: used until the process ends
    return *r;
}

} // namespace

void registerSdkCommand(SdkCall call, int command, SdkHandler handler)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.commands[{int(call), command}] = std::move(handler);
}

SdkHandler findSdkCommand(SdkCall call, int command)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.commands.find({int(call), command});
    // No handler of its own: fall back to the call kind's -1 handler, if any.
    if (it == r.commands.end())
        it = r.commands.find({int(call), -1});
    // A copy is returned, so the caller runs it after the lock is released.
    return it == r.commands.end() ? SdkHandler() : it->second;
}

void registerWrapperMulti(WrapperMulti kind, WrapperHandler handler)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.multi[int(kind)] = std::move(handler);
}

WrapperHandler findWrapperMulti(WrapperMulti kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.multi.find(int(kind));
    return it == r.multi.end() ? WrapperHandler() : it->second;
}

} // namespace sim
