#pragma once

#include <QString>

// Base of every platform plug-in: a native service looked up by its name.
class PlatformPlugin
{
public:
    virtual ~PlatformPlugin() = default;
};
