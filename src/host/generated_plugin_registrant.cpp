/*
 * Binds each desktop plug-in class to the name its registrar is obtained under, and lets the class
 * publish itself through that registrar. Both public functions go through one template, so a
 * plug-in needs only a static registerWith that accepts a PluginRegistrar. The main window's
 * constructor calls both, ahead of loading the application library.
 */
#include "generated_plugin_registrant.h"

#include "platform/platform_registry.h"
#include "plugins/desktop_app_directories.h"
#include "plugins/desktop_audio_recorder.h"
#include "plugins/desktop_brightness.h"
#include "plugins/desktop_clipboard.h"
#include "plugins/desktop_file_opener.h"
#include "plugins/desktop_file_picker.h"
#include "plugins/desktop_package_info.h"
#include "plugins/desktop_preferences.h"
#include "plugins/desktop_printing.h"
#include "plugins/desktop_secure_storage.h"
#include "plugins/desktop_share_sheet.h"
#include "plugins/desktop_url_launcher.h"

namespace {

template<class Plugin>
void registerPlugin(PlatformRegistry &registry, const char *name)
{
    // Names are read as Latin-1, one character per byte, so keep them ASCII.
    PluginRegistrar registrar = registry.registrarFor(QString::fromLatin1(name));
    // The registrar is a local that dies when this function returns, so registerWith must not keep
    // a reference to it.
    Plugin::registerWith(registrar);
}

} // namespace

void RegisterGeneratedPlugins(PlatformRegistry &registry)
{
    registerPlugin<DesktopFilePicker>(registry, "file_picker");
    registerPlugin<DesktopSecureStorage>(registry, "secure_storage");
    registerPlugin<DesktopFileOpener>(registry, "open_file");
    registerPlugin<DesktopPackageInfo>(registry, "package_info");
    registerPlugin<DesktopPrinting>(registry, "printing");
    registerPlugin<DesktopAudioRecorder>(registry, "audio_recorder");
    registerPlugin<DesktopShareSheet>(registry, "share_sheet");
    registerPlugin<DesktopPreferences>(registry, "preferences");
    registerPlugin<DesktopUrlLauncher>(registry, "url_launcher");
}

void RegisterDesktopServices(PlatformRegistry &registry)
{
    registerPlugin<DesktopClipboard>(registry, "clipboard");
    registerPlugin<DesktopAppDirectories>(registry, "directories");
    registerPlugin<DesktopBrightness>(registry, "brightness");
}
