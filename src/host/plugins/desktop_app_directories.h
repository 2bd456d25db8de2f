#pragma once

#include "platform/app_directories.h"

class PluginRegistrar;

// The per-user data folder, the user's Documents, and a private (0700) folder for temporary files.
class DesktopAppDirectories : public AppDirectories
{
public:
    // `temporaryParent` holds the private folder; the system's temporary folder by default.
    DesktopAppDirectories();
    explicit DesktopAppDirectories(QString temporaryParent);

    static void registerWith(PluginRegistrar &registrar);
    // The per-user data folder, which holds the documents; it may not exist yet.
    static QString dataFolder();

    QString documentsDir() const override;
    QString userDocumentsDir() const override;
    QString temporaryDir() const override;

private:
    QString m_temporaryParent;
    // Set when the usual private folder could not be trusted and a fresh one replaced it.
    mutable QString m_replacement;
};
