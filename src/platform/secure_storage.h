#pragma once

#include "platform/platform_plugin.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The system keychain: a few strings kept for this device only, never in the clear on disk.
class SecureStorage : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "secure_storage";

    // The value under `key`, or nothing when none is stored.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};
