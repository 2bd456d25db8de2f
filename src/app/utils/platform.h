#pragma once

#include "platform/platform_registry.h"

#include <stdexcept>
#include <string>

// The application's way to a platform plug-in. The host registers every plug-in before the
// application starts, so a missing one is a packaging fault and fails loudly.
namespace Platform {

class MissingPlugin : public std::runtime_error
{
public:
    explicit MissingPlugin(const char *name)
        : std::runtime_error(std::string("platform plug-in not registered: ") + name)
    {
    }
};

template<class T>
T &plugin()
{
    if (T *found = PlatformRegistry::instance().get<T>())
        return *found;
    throw MissingPlugin(T::pluginName);
}

} // namespace Platform
